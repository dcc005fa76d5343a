// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/bytes.h"
#include "base/file_bytes.h"
#include "firmware/selection.h"

namespace sysmender {

class UpdateProfiles;

// What reading a recovery copy now tells about it, for listing the copies and for asking
// before one is put back. A copy that cannot be read at this moment may be a good one:
// it is never taken for one that was read and holds no supported system. The window, the
// command and the page decide it alike: each reads the copy its own way and hands what
// the read gave to the functions below.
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

  // Whether the copy can be put back: it was read and holds bytes.
  bool recoverable() const { return kind == Kind::system || kind == Kind::unsupported; }
};

// What a copy holds, from every byte a read of it gave, identified exactly as its target
// would be (a copy of an IMG as an image, by `image`): empty, larger than any supported
// system, a supported system, or read but unsupported with the reason.
CopyContents copyContentsOf(const UpdateProfiles& profiles, FileBytes&& bytes, bool image);
CopyContents copyContentsOf(const UpdateProfiles& profiles, ByteView bytes, bool image);

// A copy of `size` bytes, known before a byte of it is read to be empty or larger than any
// supported system; nullopt when its bytes decide.
std::optional<CopyContents> copyContentsBySize(std::uintmax_t size);

// A copy whose bytes could not be read now, for `reason`, a sentence.
CopyContents unreadableCopy(std::string reason);

// The sentence that tells the user what a copy that holds no identified system is, in
// the user's language: "It is not a supported system: REASON", "It cannot be read now:
// REASON", or for an empty copy its reason itself. REQUIRES: contents.kind is not system.
std::string copyProblem(const CopyContents& contents);

}  // namespace sysmender
