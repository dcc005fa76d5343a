// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <signal.h>

#include <cstddef>
#include <string>
#include <vector>

namespace sysmender::cli {

// How SIGINT, SIGTERM and SIGHUP end the command: never silently. A last line on standard
// error says that the command was interrupted and how many of the given paths were not
// handled, and with --json every path not handled gets its failure object (failure
// "interrupted") on standard output, so that a script sees each path it gave. Then the
// signal's default action ends the process, so the caller sees 128 + its number, and a
// shell script running the command stops as it would for any program ended by Ctrl+C.
//
// Between writes the signals end the command at once: a handler writes the texts
// prepared in advance (nothing else is safe inside it) and ends the process. During a
// write they are held (HeldSignals) and end() does the same once the result is out.
//
// One per process, alive while the paths are handled; the handlers are installed by the
// constructor and the default actions put back by the destructor.
class Interruption {
 public:
  Interruption(const std::vector<std::string>& paths, bool json);
  ~Interruption();
  Interruption(const Interruption&) = delete;
  Interruption& operator=(const Interruption&) = delete;

  // The results of the first `count` paths are out: those paths are handled.
  void handled(std::size_t count);

  // Ends the command by `signal`, held during a write, after its result. Flushes what is
  // printed first. Never returns.
  [[noreturn]] void end(int signal);

 private:
  // What to print when interrupted at one moment: the line for each of the three signals,
  // and where the JSON objects of the paths not handled begin.
  struct Prepared {
    std::string lines[3];
    std::size_t jsonFrom = 0;
  };

  static void onSignal(int signal, siginfo_t* info, void*);
  void prepare(std::size_t handled);
  // Writes the acknowledgement with write(2) only, so that the handler may call it.
  void acknowledge(int signal) const;

  std::size_t total_;
  bool json_;
  bool terminal_;           // standard error is a terminal
  std::string jsonLines_;   // one object per path, in order
  std::vector<std::size_t> jsonOffsets_;  // where each path's object begins; the last is the end
  Prepared prepared_[2];    // the one in use, and the next one being made
  volatile sig_atomic_t inUse_ = 0;
};

}  // namespace sysmender::cli
