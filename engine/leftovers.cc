// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/leftovers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "engine/recovery_copies.h"
#include "firmware/copy_names.h"

namespace sysmender {
namespace {

namespace fs = std::filesystem;

bool isRegularFile(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The UUID of each recovery copy in a folder, with the names of the targets whose copies
// carry it: usually one, unless a copy was duplicated and renamed by hand.
using CopyOwners = std::map<std::string, std::set<std::string>, std::less<>>;

// The kind of leftover of `targetName` that `name` is, if it is one, judged by its name
// alone: a temporary file of a copy's UUID counts only while that UUID is the copies of
// this target's and no other's.
std::optional<Leftover::Kind> leftoverKind(const std::string& targetName, std::string_view name,
                                           const CopyOwners& owners) {
  if (isUnfinishedCopyName(targetName, name)) return Leftover::Kind::unfinishedCopy;
  if (isOwnTemporaryName(targetName, name)) return Leftover::Kind::temporaryFile;
  if (const auto token = temporaryFileToken(name)) {
    const auto found = owners.find(*token);
    if (found != owners.end() && found->second == std::set<std::string>{targetName}) {
      return Leftover::Kind::temporaryFile;
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<Leftover> leftovers(const fs::path& target) {
  const fs::path absolute = fs::absolute(target);
  const fs::path folder = absolute.parent_path();
  const std::string targetName = absolute.filename().string();
  std::vector<std::string> names;
  CopyOwners owners;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
    if (const auto owner = copiedFileName(names.back()); owner && isRegularFile(entry.path())) {
      owners[std::string(copyToken(names.back()))].insert(*owner);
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

}  // namespace sysmender
