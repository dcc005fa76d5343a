// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

#include "engine/selection.h"

namespace sysmender {

// What reading a recovery copy now tells about it, for listing the copies and for asking
// before one is put back. A copy that cannot be read at this moment may be a good one:
// it is never taken for one that was read and holds no supported system.
struct CopyContents {
  enum class Kind {
    system,       // a supported system, identified as its target would be
    unsupported,  // read whole, but no system the profiles know; it can still be put back
    empty,        // 0 bytes: nothing to put back
    unreadable,   // not read now: another program holds it locked, this user may not read it, a read error
  };
  Kind kind = Kind::unsupported;
  std::optional<Selection> selection;  // exactly for system
  std::string reason;                  // for the other kinds: a sentence saying what is wrong
};

// The sentence that tells the user what a copy that holds no identified system is, in
// the user's language: "It is not a supported system: REASON", "It cannot be read now:
// REASON", or for an empty copy its reason itself. REQUIRES: contents.kind is not system.
std::string copyProblem(const CopyContents& contents);

}  // namespace sysmender
