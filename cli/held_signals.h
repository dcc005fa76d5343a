// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <signal.h>

namespace sysmender::cli {

// SIGINT, SIGTERM and SIGHUP: a Ctrl+C, a kill and a closed terminal.
sigset_t endingSignals();

// Holds SIGINT, SIGTERM and SIGHUP for as long as it lives. An update, once begun, ends
// by itself within moments: it completes with its read-back, or fails and removes its
// temporary file. Killed halfway it would leave that file behind, so a Ctrl+C, a kill or
// a closed terminal is held until the guard ends, taken from the queue there, and kept
// for the command to act on once it has printed the result. Outside a guard they end the
// command at once (Interruption).
class HeldSignals {
 public:
  HeldSignals();
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

  // The first of those signals that came while a guard was held, or 0.
  static int received();

 private:
  sigset_t previous_;
};

}  // namespace sysmender::cli
