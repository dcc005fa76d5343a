// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include "firmware/selection.h"

namespace sysmender {

// What the window or the page knows when it decides which gestures to offer.
struct Situation {
  bool ready = false;                  // the update data is loaded
  bool busy = false;                   // a check or a write is running
  bool fileChosen = false;             // a file is selected, identified or not
  std::optional<FirmwareState> state;  // what the selected file holds, once identified
  int copies = 0;                      // its recovery copies, as last counted
  bool readOnly = false;               // whoever runs the program may not write it
};

// The gestures on offer: choosing a location, "Apply Update", "Restore Original" and
// "Recover from a Copy…".
struct Actions {
  bool choose = false;
  bool apply = false;
  bool restore = false;
  bool recover = false;
};

// Nothing is offered without the update data or while work runs; a write only from the
// state it starts from, and never to a file the system would refuse it for; a recovery whenever the selected file has copies, identified or
// not, since a file that cannot be identified is just when one matters.
Actions actionsFor(const Situation& situation);

}  // namespace sysmender
