// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QSocketNotifier>

namespace sysmender {
namespace {

constexpr int kHandled[] = {SIGTERM, SIGINT};

// The pipe's ends, for the handler, which may use nothing but async-signal-safe calls.
int pipeFds[2] = {-1, -1};
struct sigaction previous[sizeof kHandled / sizeof kHandled[0]];

extern "C" void onSignal(int number) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(number);
  // A full pipe means the event loop already has plenty to read; losing this one byte
  // loses nothing the application acts on.
  [[maybe_unused]] const ssize_t written = ::write(pipeFds[1], &byte, 1);
  errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
  if (::pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0) {
    qFatal("cannot create the signal pipe: %s", std::strerror(errno));
  }
  notifier_ = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::drain);

  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  // Restarted calls keep the rest of the program free of EINTR handling.
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kHandled); ++i) ::sigaction(kHandled[i], &action, &previous[i]);
}

TerminationSignals::~TerminationSignals() {
  for (std::size_t i = 0; i < std::size(kHandled); ++i) ::sigaction(kHandled[i], &previous[i], nullptr);
  delete notifier_;
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  pipeFds[0] = pipeFds[1] = -1;
}

void TerminationSignals::drain() {
  unsigned char numbers[64];
  ssize_t count;
  // Non-blocking: read until the pipe is empty; EINTR cannot occur with SA_RESTART, but a
  // read cut short by it would simply be repeated on the next notification.
  while ((count = ::read(pipeFds[0], numbers, sizeof numbers)) > 0) {
    for (ssize_t i = 0; i < count; ++i) emit received(numbers[i]);
  }
}

}  // namespace sysmender
