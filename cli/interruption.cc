// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/interruption.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "base/translation.h"
#include "cli/held_signals.h"
#include "cli/output.h"

namespace sysmender::cli {
namespace {

Interruption* current = nullptr;

const int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
const char* const kSignalNames[3] = {"SIGINT", "SIGTERM", "SIGHUP"};

std::size_t slotOf(int signal) {
  for (std::size_t i = 0; i < 3; ++i) {
    if (kSignals[i] == signal) return i;
  }
  return 0;
}

// The command's last line when a signal ends it, in the user's language: looked up here,
// ahead of time, because the handler may only write what is ready.
std::string interruptedLine(const char* signalName, std::size_t notHandled, std::size_t total) {
  // TRANSLATORS: %1$s is the signal's name (SIGINT, SIGTERM or SIGHUP), kept as it is;
  // %2$s of %3$s paths given on the command line were not handled.
  const char* pattern = P_("interrupted by %1$s; %2$s of %3$s paths was not handled.",
                           "interrupted by %1$s; %2$s of %3$s paths were not handled.", notHandled);
  return "sysmender-cli: " +
         fill(pattern, {signalName, std::to_string(notHandled), std::to_string(total)}) + "\n";
}

// Everything, or as much as the descriptor takes: EINTR wrote nothing and is asked again,
// a short count continues, and any other failure gives up, as there is nobody left to tell.
void writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Lets the signal do what it would have done without us: end the process with it.
[[noreturn]] void endBy(int signal) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  ::sigaction(signal, &byDefault, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

}  // namespace

Interruption::Interruption(const std::vector<std::string>& paths, bool json)
    : total_(paths.size()), json_(json), terminal_(::isatty(STDERR_FILENO) != 0) {
  const std::string notHandled = _("The command was interrupted before this path was handled. Nothing was written.");
  for (const std::string& given : paths) {
    jsonOffsets_.push_back(jsonLines_.size());
    jsonLines_ += jsonLine(failureObject(given, {notHandled, FailureKind::interrupted, {}}));
    jsonLines_ += '\n';
  }
  jsonOffsets_.push_back(jsonLines_.size());
  prepare(0);

  current = this;
  struct sigaction action {};
  action.sa_sigaction = onSignal;
  action.sa_flags = SA_SIGINFO;
  // A second signal while the first is being acknowledged would print it all twice.
  action.sa_mask = endingSignals();
  for (const int signal : kSignals) ::sigaction(signal, &action, nullptr);
}

Interruption::~Interruption() {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  for (const int signal : kSignals) ::sigaction(signal, &byDefault, nullptr);
  current = nullptr;
}

void Interruption::handled(std::size_t count) { prepare(count); }

void Interruption::prepare(std::size_t handled) {
  // The handler reads only the texts in use; the others are made meanwhile and then
  // switched to with one store.
  const sig_atomic_t next = 1 - inUse_;
  Prepared& texts = prepared_[next];
  for (std::size_t i = 0; i < 3; ++i) texts.lines[i] = interruptedLine(kSignalNames[i], total_ - handled, total_);
  texts.jsonFrom = jsonOffsets_[handled];
  inUse_ = next;
}

void Interruption::acknowledge(int signal) const {
  const Prepared& texts = prepared_[inUse_];
  if (json_) writeAll(STDOUT_FILENO, jsonLines_.data() + texts.jsonFrom, jsonLines_.size() - texts.jsonFrom);
  // On a terminal the ^C echoed there, or a progress bar, may hold the cursor's line:
  // the acknowledgement begins on a line of its own.
  if (terminal_) writeAll(STDERR_FILENO, "\n", 1);
  const std::string& line = texts.lines[slotOf(signal)];
  writeAll(STDERR_FILENO, line.data(), line.size());
}

void Interruption::end(int signal) {
  std::fflush(stdout);
  std::fflush(stderr);
  acknowledge(signal);
  endBy(signal);
}

void Interruption::onSignal(int signal, siginfo_t*, void*) {
  if (current != nullptr) current->acknowledge(signal);
  endBy(signal);
}

}  // namespace sysmender::cli
