// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/recovery_copies.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <map>
#include <set>
#include <utility>

#include "base/translation.h"
#include "base/update_failure.h"
#include "engine/failure_sentence.h"
#include "engine/firmware_engine.h"

namespace sysmender {
namespace {

namespace fs = std::filesystem;

// The token of a write: hexadecimal digits in upper case, grouped 8-4-4-4-12.
bool isToken(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

std::chrono::system_clock::time_point toTimePoint(const struct timespec& time) {
  using namespace std::chrono;
  return system_clock::time_point(duration_cast<system_clock::duration>(seconds(time.tv_sec) + nanoseconds(time.tv_nsec)));
}

// Where a path's entry lives: its parent, or the working folder for a bare name.
fs::path folderOf(const fs::path& path) { return path.has_parent_path() ? path.parent_path() : fs::path("."); }

std::string asciiUpper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

constexpr std::string_view kBackup = ".backup-";
constexpr std::string_view kTemporaryPrefix = ".mpc-update-";
constexpr std::string_view kPartial = ".partial";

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
      isToken(name.substr(own.size(), 36))) {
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

// The lower-cased extension without its dot: "img" for DISK.IMG.
std::string lowerExtension(const fs::path& path) {
  std::string extension = path.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

bool hasCopies(const fs::path& target) {
  try {
    return !recoveryCopies(target).empty();
  } catch (const fs::filesystem_error&) {
    return false;
  }
}

constexpr std::string_view kSystem = "MPC2000.SYS";

// Newest first by modification time; equal times by name, so the order is the same on
// every listing.
bool newerCopy(const RecoveryCopy& a, const RecoveryCopy& b) {
  return a.modified != b.modified ? a.modified > b.modified : a.path < b.path;
}

// The target in `folder` from one listing of it: its one system file as it is there now,
// or, when there is none, the system its copies were made of, named as the newest copy
// names it (the file may have been renamed between writes, leaving copies in two letter
// cases). One listing, so that a system file appearing meanwhile cannot make two
// listings disagree.
fs::path folderTarget(const fs::path& folder) {
  std::vector<fs::path> systems;
  std::optional<RecoveryCopy> newest;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (asciiUpper(name) == kSystem) {
      systems.push_back(entry.path());
    } else if (isRecoveryCopyOf(kSystem, name)) {
      if (auto copy = recoveryCopyAt(entry.path()); copy && (!newest || newerCopy(*copy, *newest))) newest = copy;
    }
  }
  if (systems.size() == 1) return systems.front();
  // Two system files are refused for a reason that copies cannot settle.
  if (systems.empty() && newest) return folder / newest->path.filename().string().substr(0, kSystem.size());
  throw UpdateFailure(_("The selected folder must contain exactly one MPC2000.SYS."));
}

bool sameFolder(const fs::path& a, const fs::path& b) {
  struct stat first {}, second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

}  // namespace

bool isRecoveryCopyName(std::string_view targetName, std::string_view name) {
  return !targetName.empty() && name.size() == targetName.size() + kBackup.size() + 36 &&
         name.substr(0, targetName.size()) == targetName &&
         name.substr(targetName.size(), kBackup.size()) == kBackup &&
         isToken(name.substr(targetName.size() + kBackup.size()));
}

bool isRecoveryCopyOf(std::string_view targetName, std::string_view name) {
  if (isRecoveryCopyName(targetName, name)) return true;
  // A folder has one system file at most, so every copy of a system file in it, in
  // whatever letter case it was named when it was made, belongs to that one.
  if (asciiUpper(std::string(targetName)) != kSystem || name.size() < kSystem.size()) return false;
  const std::string_view copyOf = name.substr(0, kSystem.size());
  return asciiUpper(std::string(copyOf)) == kSystem && isRecoveryCopyName(copyOf, name);
}

std::string unfinishedCopyName(std::string_view copyName) {
  return "." + std::string(copyName) + std::string(kPartial);
}

std::string temporaryFileName(std::string_view token) {
  return std::string(kTemporaryPrefix) + std::string(token) + std::string(kPartial);
}

std::string ownTemporaryName(std::string_view targetName, std::string_view token) {
  return "." + std::string(targetName) + std::string(kTemporaryPrefix) + std::string(token) + std::string(kPartial);
}

std::string_view copyToken(std::string_view copyName) { return copyName.substr(copyName.size() - 36); }

fs::path recoveryCopyOf(const fs::path& target, const fs::path& backup) {
  const std::string targetName = target.filename().string();
  if (!isRecoveryCopyOf(targetName, backup.filename().string()) ||
      !sameFolder(folderOf(target), folderOf(backup))) {
    throw UpdateFailure(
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

fs::path recoveryTarget(const fs::path& location) {
  struct stat status {};
  if (::lstat(location.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) return folderTarget(location);
  } else if (errno == ENOENT) {
    // An image that is gone is named by the path itself; its copies say it was there.
    const std::string extension = lowerExtension(location);
    if ((extension == "img" || extension == "hfe") && hasCopies(location)) return location;
  }
  return FirmwareEngine::resolve(location);
}

std::string unidentifiedCopyReason(const std::exception& error) {
  std::string reason = failureSentence(error);
  // The closings as the failure sentences end in English and in the user's language; a
  // catalogue test holds every translated sentence to its language's closing.
  const std::string_view closings[] = {
      " Nothing was written.", " The source is unchanged.",
      // TRANSLATORS: the exact closing, leading space included, with which every
      // translated failure sentence that ends "Nothing was written." ends. It is cut off
      // when a recovery copy is described, since describing writes nothing.
      _(" Nothing was written."),
      // TRANSLATORS: the same for the sentences that end "The source is unchanged.".
      _(" The source is unchanged.")};
  for (const std::string_view closing : closings) {
    if (!closing.empty() && endsWith(reason, closing)) {
      reason.erase(reason.size() - closing.size());
      break;
    }
  }
  return reason;
}

}  // namespace sysmender
