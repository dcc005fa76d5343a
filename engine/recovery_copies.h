// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "firmware/copy_names.h"
#include "firmware/failure_sentence.h"

namespace sysmender {

// A recovery copy found beside its target, as the folder listed it.
struct RecoveryCopy {
  std::filesystem::path path;  // absolute
  std::uintmax_t size = 0;
  std::chrono::system_clock::time_point modified;
};

// What a write of a target leaves behind when it is stopped (a kill, a power cut) before
// it could clean up: the recovery copy still under its hidden name, or the temporary file
// that would have replaced the target.
struct Leftover {
  enum class Kind { unfinishedCopy, temporaryFile };
  std::filesystem::path path;  // absolute
  Kind kind = Kind::temporaryFile;
  std::uintmax_t size = 0;
  std::chrono::system_clock::time_point modified;
};

// `backup` as a name in target's own folder, so that what was checked is what gets read.
// Throws UpdateFailure, naming target and saying nothing was written, unless `backup` is
// a recovery copy of `target`: a name passing isRecoveryCopyOf in the same folder (the
// same folder on disk, however either path spells it). Touches no file content.
std::filesystem::path recoveryCopyOf(const std::filesystem::path& target, const std::filesystem::path& backup);

// The file at `path` as a listing of recovery copies reports it, or nullopt when no
// regular file is there. Does not check the name. Touches no file content.
std::optional<RecoveryCopy> recoveryCopyAt(const std::filesystem::path& path);

// The recovery copies of `target`: regular files in target's own folder whose names pass
// isRecoveryCopyOf, newest first by modification time (equal times by name). Symbolic
// links and folders are not copies and are left out. Touches no file content. Throws
// std::filesystem::filesystem_error when the folder cannot be listed.
std::vector<RecoveryCopy> recoveryCopies(const std::filesystem::path& target);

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

// The file that `backups` and a recovery work on for a chosen location: what
// FirmwareEngine::resolve gives, and also a target that is gone but whose recovery copies
// are still there. A folder is listed once, and that one listing decides: its one
// MPC2000.SYS as it is there now; with none, the name of the newest of its system copies
// (in that copy's letter case), or, when `chosen` names a copy of such a system, the
// name in the chosen copy's letter case: what the user picked decides, not what happens
// to be newest; with two, or with neither a system nor a copy, resolve's refusal. For an
// IMG or HFE path that does not exist but has copies, the path itself. Otherwise throws
// what resolve throws. Only the name of `chosen` is looked at.
std::filesystem::path recoveryTarget(const std::filesystem::path& location,
                                     const std::filesystem::path& chosen = {});

}  // namespace sysmender
