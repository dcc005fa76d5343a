// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/recovery_copies.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
// or, when there is none, the system its copies were made of, named as goneSystemName
// names it for the page too: as the newest copy spells it (the file may have been renamed
// between writes, leaving copies in two letter cases), unless the user chose the copy to
// put back: then as that copy names it. One listing, so that a system file appearing
// meanwhile cannot make two listings disagree.
fs::path folderTarget(const fs::path& folder, const fs::path& chosen) {
  std::vector<fs::path> systems;
  std::vector<std::string> names;
  std::vector<ListedFile> copies;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    names.push_back(name);
    if (isSystemFileName(name)) {
      systems.push_back(entry.path());
    } else if (copiedSystemName(name)) {
      // Whole microseconds: exact in a double for any date a file system keeps.
      if (auto copy = recoveryCopyAt(entry.path())) {
        const auto micro =
            std::chrono::duration_cast<std::chrono::microseconds>(copy->modified.time_since_epoch()).count();
        copies.push_back({name, static_cast<double>(micro)});
      }
    }
  }
  if (systems.size() == 1) return systems.front();
  // Two system files are refused for a reason that copies cannot settle.
  if (systems.empty() && !copies.empty()) {
    if (const auto chosenSystem = copiedSystemName(chosen.filename().string())) return folder / *chosenSystem;
    if (const auto gone = goneSystemName(names, copies)) return folder / *gone;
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
