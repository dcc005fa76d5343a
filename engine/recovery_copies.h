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
