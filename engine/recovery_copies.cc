// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/recovery_copies.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <utility>

#include "base/translation.h"
#include "base/update_failure.h"
#include "engine/firmware_engine.h"
#include "firmware/location_names.h"

namespace sysmender {
namespace {

namespace fs = std::filesystem;

std::chrono::system_clock::time_point toTimePoint(const struct timespec& time) {
  using namespace std::chrono;
  return system_clock::time_point(duration_cast<system_clock::duration>(seconds(time.tv_sec) + nanoseconds(time.tv_nsec)));
}

// Where a path's entry lives: its parent, or the working folder for a bare name.
fs::path folderOf(const fs::path& path) { return path.has_parent_path() ? path.parent_path() : fs::path("."); }

constexpr std::string_view kBackup = ".backup-";
constexpr std::string_view kTemporaryPrefix = ".mpc-update-";
constexpr std::string_view kPartial = ".partial";
constexpr std::string_view kSystem = "MPC2000.SYS";

bool endsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool isRegularFile(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The UUID of each recovery copy in a folder, with the names of the targets whose copies
// carry it: usually one, unless a copy was duplicated and renamed by hand.
using CopyOwners = std::map<std::string, std::set<std::string>, std::less<>>;

// The target a recovery copy called `name` belongs to and its UUID, if it is one.
std::optional<std::pair<std::string, std::string>> copyOwner(std::string_view name) {
  if (name.size() <= kBackup.size() + 36) return std::nullopt;
  const std::string targetName(name.substr(0, name.size() - kBackup.size() - 36));
  if (!isRecoveryCopyName(targetName, name)) return std::nullopt;
  return std::make_pair(targetName, std::string(copyToken(name)));
}

// The kind of leftover of `targetName` that `name` is, if it is one, judged by its name
// alone: a temporary file of a copy's UUID counts only while that UUID is the copies of
// this target's and no other's.
std::optional<Leftover::Kind> leftoverKind(const std::string& targetName, std::string_view name,
                                           const CopyOwners& owners) {
  if (name.size() <= 1 + kPartial.size() || name.front() != '.' || !endsWith(name, kPartial)) return std::nullopt;
  const std::string_view inner = name.substr(1, name.size() - 1 - kPartial.size());
  if (isRecoveryCopyName(targetName, inner)) return Leftover::Kind::unfinishedCopy;
  const std::string own = std::string(".") + targetName + std::string(kTemporaryPrefix);
  if (name.size() == own.size() + 36 + kPartial.size() && name.substr(0, own.size()) == own &&
      isCopyToken(name.substr(own.size(), 36))) {
    return Leftover::Kind::temporaryFile;
  }
  if (name.size() == kTemporaryPrefix.size() + 36 + kPartial.size() && name.substr(0, kTemporaryPrefix.size()) == kTemporaryPrefix) {
    const auto found = owners.find(name.substr(kTemporaryPrefix.size(), 36));
    if (found != owners.end() && found->second == std::set<std::string>{targetName}) {
      return Leftover::Kind::temporaryFile;
    }
  }
  return std::nullopt;
}

bool hasCopies(const fs::path& target) {
  try {
    return !recoveryCopies(target).empty();
  } catch (const fs::filesystem_error&) {
    return false;
  }
}

// Newest first by modification time; equal times by name, so the order is the same on
// every listing.
bool newerCopy(const RecoveryCopy& a, const RecoveryCopy& b) {
  return a.modified != b.modified ? a.modified > b.modified : a.path < b.path;
}

// The target in `folder` from one listing of it: its one system file as it is there now,
// or, when there is none, the system its copies were made of, named as the newest copy
// names it (the file may have been renamed between writes, leaving copies in two letter
// cases), unless the user chose the copy to put back: then as that copy names it. One
// listing, so that a system file appearing meanwhile cannot make two listings disagree.
fs::path folderTarget(const fs::path& folder, const fs::path& chosen) {
  std::vector<fs::path> systems;
  std::optional<RecoveryCopy> newest;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (isSystemFileName(name)) {
      systems.push_back(entry.path());
    } else if (isRecoveryCopyOf(kSystem, name)) {
      if (auto copy = recoveryCopyAt(entry.path()); copy && (!newest || newerCopy(*copy, *newest))) newest = copy;
    }
  }
  if (systems.size() == 1) return systems.front();
  // Two system files are refused for a reason that copies cannot settle.
  if (systems.empty() && newest) {
    const std::string chosenName = chosen.filename().string();
    const std::string& named = isRecoveryCopyOf(kSystem, chosenName) ? chosenName : newest->path.filename().string();
    return folder / named.substr(0, kSystem.size());
  }
  throw UpdateFailure(FailureKind::notALocation, _("The selected folder must contain exactly one MPC2000.SYS."));
}

bool sameFolder(const fs::path& a, const fs::path& b) {
  struct stat first {}, second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

}  // namespace

fs::path recoveryCopyOf(const fs::path& target, const fs::path& backup) {
  const std::string targetName = target.filename().string();
  if (!isRecoveryCopyOf(targetName, backup.filename().string()) ||
      !sameFolder(folderOf(target), folderOf(backup))) {
    throw UpdateFailure(FailureKind::notACopy,
        fill(_("The chosen file is not a recovery copy of %1$s in its folder. Nothing was written."), {targetName}));
  }
  return folderOf(target) / backup.filename();
}

std::optional<RecoveryCopy> recoveryCopyAt(const fs::path& path) {
  // One lstat gives type, size and time together; a link is not followed.
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return RecoveryCopy{fs::absolute(path), static_cast<std::uintmax_t>(status.st_size), toTimePoint(status.st_mtim)};
}

std::vector<RecoveryCopy> recoveryCopies(const fs::path& target) {
  const fs::path absolute = fs::absolute(target);
  const std::string targetName = absolute.filename().string();
  std::vector<RecoveryCopy> copies;
  for (const fs::directory_entry& entry : fs::directory_iterator(absolute.parent_path())) {
    if (!isRecoveryCopyOf(targetName, entry.path().filename().string())) continue;
    // A name that vanished since the listing is no longer a copy anyone can put back.
    if (auto copy = recoveryCopyAt(entry.path())) copies.push_back(std::move(*copy));
  }
  std::sort(copies.begin(), copies.end(), newerCopy);
  return copies;
}

std::vector<Leftover> leftovers(const fs::path& target) {
  const fs::path absolute = fs::absolute(target);
  const fs::path folder = absolute.parent_path();
  const std::string targetName = absolute.filename().string();
  std::vector<std::string> names;
  CopyOwners owners;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
    if (const auto owner = copyOwner(names.back()); owner && isRegularFile(entry.path())) {
      owners[owner->second].insert(owner->first);
    }
  }
  std::vector<Leftover> found;
  for (const std::string& name : names) {
    const auto kind = leftoverKind(targetName, name, owners);
    if (!kind) continue;
    // recoveryCopyAt takes regular files only: a link, a FIFO or a folder under such a
    // name was not made by a write and is left alone.
    if (auto file = recoveryCopyAt(folder / name)) found.push_back({file->path, *kind, file->size, file->modified});
  }
  std::sort(found.begin(), found.end(), [](const Leftover& a, const Leftover& b) {
    return a.modified != b.modified ? a.modified > b.modified : a.path < b.path;
  });
  return found;
}

void removeLeftovers(const fs::path& target) {
  try {
    for (const Leftover& leftover : leftovers(target)) {
      // Checked again right before: only a regular file is ever removed.
      if (isRegularFile(leftover.path)) ::unlink(leftover.path.c_str());
    }
  } catch (const fs::filesystem_error&) {
    // A folder that cannot be listed keeps its leftovers; the write itself goes on.
  }
}

fs::path recoveryTarget(const fs::path& location, const fs::path& chosen) {
  struct stat status {};
  if (::lstat(location.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) return folderTarget(location, chosen);
  } else if (errno == ENOENT) {
    // An image that is gone is named by the path itself; its copies say it was there.
    const std::string extension = lowerExtension(location.filename().string());
    if ((extension == "img" || extension == "hfe") && hasCopies(location)) return location;
  }
  return FirmwareEngine::resolve(location);
}

}  // namespace sysmender
