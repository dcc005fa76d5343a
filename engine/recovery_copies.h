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

// True when `name` is exactly what a write names the recovery copy of a file called
// `targetName`: that name, ".backup-" and a UUID in its 36-character upper-case form.
bool isRecoveryCopyName(std::string_view targetName, std::string_view name);

// True when `name` is the name of a recovery copy that belongs to a file called
// `targetName`: isRecoveryCopyName holds, or, for the system file MPC2000.SYS, it holds
// for the same name in another letter case. A folder holds one system file at most, and
// one that was renamed between writes (MPC2000.SYS, later mpc2000.sys) left copies under
// each name; they are all copies of it. An image's name is matched exactly.
bool isRecoveryCopyOf(std::string_view targetName, std::string_view name);

// The hidden name a recovery copy is written and verified under before it takes its own
// name `copyName`: a dot, that name, and ".partial".
std::string unfinishedCopyName(std::string_view copyName);

// The temporary file of a write that keeps a recovery copy: ".mpc-update-", the UUID that
// names that copy too, and ".partial". The copy ties it to its one target.
std::string temporaryFileName(std::string_view token);

// The temporary file of a write that keeps no recovery copy (a recovery over a missing or
// empty target), which has no copy of its UUID to tie it to its target: a dot, the
// target's name, ".mpc-update-", the UUID and ".partial". No write of another target
// produces this name, however the UUIDs of copies were duplicated by hand.
std::string ownTemporaryName(std::string_view targetName, std::string_view token);

// The UUID at the end of a recovery copy's name. REQUIRES: isRecoveryCopyName holds.
std::string_view copyToken(std::string_view copyName);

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
// (in that copy's letter case); with two, or with neither a system nor a copy, resolve's
// refusal. For an IMG or HFE path that does not exist but has copies, the path itself.
// Otherwise throws what resolve throws.
std::filesystem::path recoveryTarget(const std::filesystem::path& location);

// Why a recovery copy cannot be identified: the failure's sentence without its closing
// "Nothing was written." or "The source is unchanged.", which speak of a write that
// describing a copy never attempts.
std::string unidentifiedCopyReason(const std::exception& error);

}  // namespace sysmender
