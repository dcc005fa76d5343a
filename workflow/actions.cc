// SPDX-License-Identifier: GPL-3.0-or-later
#include "workflow/actions.h"

namespace sysmender {

Actions actionsFor(const Situation& s) {
  const bool free = s.ready && !s.busy;
  const bool writable = free && !s.readOnly;
  // Fields fill choose, apply, restore, recover in order; for example ready, idle, writable,
  // updated, no copies gives choose and restore only.
  return {free, writable && s.state == FirmwareState::original, writable && s.state == FirmwareState::updated,
          free && s.fileChosen && s.copies > 0};
}

}  // namespace sysmender
