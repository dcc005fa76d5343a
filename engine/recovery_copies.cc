// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/recovery_copies.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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

constexpr std::string_view kTemporaryPrefix = ".mpc-update-";
constexpr std::string_view kPartial = ".partial";

bool endsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool isRegularFile(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The kind of leftover of `targetName` that `name` is, if it is one. `folder` is where
// both live: a temporary file counts only while the recovery copy of its UUID is there.
std::optional<Leftover::Kind> leftoverKind(const fs::path& folder, const std::string& targetName, std::string_view name) {
  if (name.size() <= 1 + kPartial.size() || name.front() != '.' || !endsWith(name, kPartial)) return std::nullopt;
  if (isRecoveryCopyName(targetName, name.substr(1, name.size() - 1 - kPartial.size()))) {
    return Leftover::Kind::unfinishedCopy;
  }
  if (name.size() == kTemporaryPrefix.size() + 36 + kPartial.size() && name.substr(0, kTemporaryPrefix.size()) == kTemporaryPrefix) {
    const std::string token(name.substr(kTemporaryPrefix.size(), 36));
    if (isCopyToken(token) && isRegularFile(folder / recoveryCopyName(targetName, token))) {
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

// A target that no longer exists but left recovery copies behind, for `location` that
// resolve refused; nullopt when there is none.
std::optional<fs::path> goneTarget(const fs::path& location) {
  struct stat status {};
  if (::lstat(location.c_str(), &status) != 0) {
    if (errno != ENOENT) return std::nullopt;
    const std::string extension = lowerExtension(location.filename().string());
    if ((extension == "img" || extension == "hfe") && hasCopies(location)) return location;
    return std::nullopt;
  }
  if (!S_ISDIR(status.st_mode)) return std::nullopt;
  // The copies' own letter case names the file that was there.
  std::vector<std::string> entries;
  std::vector<std::string> files;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(location, error)) {
    entries.push_back(entry.path().filename().string());
    if (isRegularFile(entry.path())) files.push_back(entries.back());
  }
  if (error) return std::nullopt;
  const std::optional<std::string> name = goneSystemName(entries, files);
  if (!name) return std::nullopt;
  return location / *name;
}

bool sameFolder(const fs::path& a, const fs::path& b) {
  struct stat first {}, second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

}  // namespace

fs::path recoveryCopyOf(const fs::path& target, const fs::path& backup) {
  const std::string targetName = target.filename().string();
  if (!isRecoveryCopyName(targetName, backup.filename().string()) ||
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
    if (!isRecoveryCopyName(targetName, entry.path().filename().string())) continue;
    // A name that vanished since the listing is no longer a copy anyone can put back.
    if (auto copy = recoveryCopyAt(entry.path())) copies.push_back(std::move(*copy));
  }
  std::sort(copies.begin(), copies.end(), [](const RecoveryCopy& a, const RecoveryCopy& b) {
    return a.modified != b.modified ? a.modified > b.modified : a.path < b.path;
  });
  return copies;
}

std::vector<Leftover> leftovers(const fs::path& target) {
  const fs::path absolute = fs::absolute(target);
  const fs::path folder = absolute.parent_path();
  const std::string targetName = absolute.filename().string();
  std::vector<Leftover> found;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const auto kind = leftoverKind(folder, targetName, entry.path().filename().string());
    if (!kind) continue;
    if (auto file = recoveryCopyAt(entry.path())) found.push_back({file->path, *kind, file->size, file->modified});
  }
  std::sort(found.begin(), found.end(), [](const Leftover& a, const Leftover& b) {
    return a.modified != b.modified ? a.modified > b.modified : a.path < b.path;
  });
  return found;
}

void removeLeftovers(const fs::path& target) {
  try {
    for (const Leftover& leftover : leftovers(target)) ::unlink(leftover.path.c_str());
  } catch (const fs::filesystem_error&) {
    // A folder that cannot be listed keeps its leftovers; the write itself goes on.
  }
}

fs::path recoveryTarget(const fs::path& location) {
  try {
    return FirmwareEngine::resolve(location);
  } catch (const std::exception&) {
    if (auto gone = goneTarget(location)) return *gone;
    throw;
  }
}

}  // namespace sysmender
