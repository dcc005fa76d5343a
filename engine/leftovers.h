// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace sysmender {

// What a write of a target leaves behind when it is stopped (a kill, a power cut) before
// it could clean up: the recovery copy still under its hidden name, or the temporary file
// that would have replaced the target. The page's own rule, for what a browser leaves, is
// firmware/page_leftovers.h.
struct Leftover {
  enum class Kind { unfinishedCopy, temporaryFile };
  std::filesystem::path path;  // absolute
  Kind kind = Kind::temporaryFile;
  std::uintmax_t size = 0;
  std::chrono::system_clock::time_point modified;
};

// The leftovers of interrupted writes of `target` in its folder, newest first: regular
// files (by lstat: never a link, a FIFO or a folder) named unfinishedCopyName of a
// recovery copy name of target, named ownTemporaryName of target, or named
// temporaryFileName of a UUID that a recovery copy of target carries and no copy of
// another target does (a write names both with one UUID; a UUID that copies of two
// targets share ties its temporary file to neither). Touches no file content. Throws
// std::filesystem::filesystem_error when the folder cannot be listed.
std::vector<Leftover> leftovers(const std::filesystem::path& target);

// Removes every leftover of `target`, ignoring failures; a recovery copy is never one,
// and a name that is no longer a regular file when its turn comes stays. REQUIRES: the
// caller holds target's exclusive lock, which proves that no write of it is running and
// so that nothing listed is still being written.
void removeLeftovers(const std::filesystem::path& target);

}  // namespace sysmender
