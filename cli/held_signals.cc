// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/held_signals.h"

#include <cerrno>
#include <ctime>

namespace sysmender::cli {
namespace {

int firstReceived = 0;

}  // namespace

sigset_t endingSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

HeldSignals::HeldSignals() {
  const sigset_t held = endingSignals();
  pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

HeldSignals::~HeldSignals() {
  // Take what came before unblocking, or its default action would end us right here,
  // before the result is printed.
  const sigset_t held = endingSignals();
  const timespec now{};
  for (;;) {
    const int signal = sigtimedwait(&held, nullptr, &now);
    if (signal < 0 && errno == EINTR) continue;
    if (signal <= 0) break;
    if (firstReceived == 0) firstReceived = signal;
  }
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

int HeldSignals::received() { return firstReceived; }

}  // namespace sysmender::cli
