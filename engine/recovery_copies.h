// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace sysmender {

// A recovery copy found beside its target, as the folder listed it.
struct RecoveryCopy {
  std::filesystem::path path;  // absolute
  std::uintmax_t size = 0;
  std::chrono::system_clock::time_point modified;
};

// True when `name` is exactly what a write names the recovery copy of a file called
// `targetName`: that name, ".backup-" and a UUID in its 36-character upper-case form.
bool isRecoveryCopyName(std::string_view targetName, std::string_view name);

// `backup` as a name in target's own folder, so that what was checked is what gets read.
// Throws UpdateFailure, naming target and saying nothing was written, unless `backup` is
// a recovery copy of `target`: a name passing isRecoveryCopyName in the same folder (the
// same folder on disk, however either path spells it). Touches no file content.
std::filesystem::path recoveryCopyOf(const std::filesystem::path& target, const std::filesystem::path& backup);

// The file at `path` as a listing of recovery copies reports it, or nullopt when no
// regular file is there. Does not check the name. Touches no file content.
std::optional<RecoveryCopy> recoveryCopyAt(const std::filesystem::path& path);

// The recovery copies of `target`: regular files in target's own folder whose names pass
// isRecoveryCopyName, newest first by modification time (equal times by name). Symbolic
// links and folders are not copies and are left out. Touches no file content. Throws
// std::filesystem::filesystem_error when the folder cannot be listed.
std::vector<RecoveryCopy> recoveryCopies(const std::filesystem::path& target);

}  // namespace sysmender
