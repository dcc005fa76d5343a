// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sysmender {

// The names a write gives the recovery copy of a file, from names alone, so that the
// desktop engine and the page name and recognise copies alike.

// Whether `text` is the token of a write: a UUID in its 36-character upper-case form.
bool isCopyToken(std::string_view text);

// The name of the recovery copy of a file called `targetName` made by the write whose
// token is `token`: "MPC2000.SYS.backup-" and the token. REQUIRES: isCopyToken(token).
std::string recoveryCopyName(std::string_view targetName, std::string_view token);

// True when `name` is exactly what a write names the recovery copy of a file called
// `targetName`: that name, ".backup-" and a UUID in its 36-character upper-case form.
bool isRecoveryCopyName(std::string_view targetName, std::string_view name);

// True when `name` is the name of a recovery copy that belongs to a file called
// `targetName`: isRecoveryCopyName holds, or, for the system file MPC2000.SYS, it holds
// for the same name in another letter case. A folder holds one system file at most, and
// one that was renamed between writes (MPC2000.SYS, later mpc2000.sys) left copies under
// each name; they are all copies of it. An image's name is matched exactly.
bool isRecoveryCopyOf(std::string_view targetName, std::string_view name);

// The temporary file of a write that keeps a recovery copy: ".mpc-update-", the UUID that
// names that copy too, and ".partial". The copy ties it to its one target.
std::string temporaryFileName(std::string_view token);

// The temporary file of a write that keeps no recovery copy (a recovery over a missing or
// empty target), which has no copy of its UUID to tie it to its target: a dot, the
// target's name, ".mpc-update-", the UUID and ".partial". No write of another target
// produces this name, however the UUIDs of copies were duplicated by hand.
std::string ownTemporaryName(std::string_view targetName, std::string_view token);

// The hidden name a recovery copy is written and verified under before it takes its own
// name `copyName`: a dot, that name, and ".partial".
std::string unfinishedCopyName(std::string_view copyName);

// The UUID at the end of a recovery copy's name. REQUIRES: isRecoveryCopyName holds.
std::string_view copyToken(std::string_view copyName);

// The names above read back, for what a write leaves in a folder.

// The name of the file that `name` is a recovery copy of: "DISK.IMG" for
// "DISK.IMG.backup-" and a UUID. nullopt for a name that is no copy's.
std::optional<std::string> copiedFileName(std::string_view name);
// copiedFileName() for a copy of a system file in any letter case: "mpc2000.sys" for
// "mpc2000.sys.backup-" and a UUID. nullopt for any other name.
std::optional<std::string> copiedSystemName(std::string_view name);
// Whether `name` is unfinishedCopyName() of a recovery copy name of `targetName`.
bool isUnfinishedCopyName(std::string_view targetName, std::string_view name);
// Whether `name` is ownTemporaryName() of `targetName` and some UUID.
bool isOwnTemporaryName(std::string_view targetName, std::string_view name);
// The UUID of `name` when it is temporaryFileName() of one; nullopt otherwise.
std::optional<std::string_view> temporaryFileToken(std::string_view name);

// A file at the top of a listed folder, with the time it was last changed, in any unit
// in which a later time is the larger number.
struct ListedFile {
  std::string name;
  double modified = 0;
};

// The name of the system file that a folder's recovery copies were made of, when the
// folder holds no system file any more: as the newest copy of an MPC2000.SYS there spells
// it, equal times decided by the name that sorts first. A file renamed between writes
// (MPC2000.SYS, later mpc2000.sys) left copies under each spelling; the newest is how it
// was last called. nullopt when the folder still holds a system file (of any kind) or no
// such copy. `entries` are every name at the top of the folder; `files` its regular
// files, the only entries that count as copies.
std::optional<std::string> goneSystemName(const std::vector<std::string>& entries,
                                          const std::vector<ListedFile>& files);

// What putting a recovery copy back did.
enum class RecoveryOutcome {
  written,             // the copy is back, and what the target held is a new recovery copy
  writtenWithoutCopy,  // the copy is back; the target was missing or empty, nothing to keep
  alreadyHeld,         // the target already held the copy's bytes, or is the copy's very
                       // file (a hard link); nothing was written
};

}  // namespace sysmender
