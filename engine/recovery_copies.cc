#include "engine/recovery_copies.h"

#include <sys/stat.h>

#include <algorithm>

#include "base/translation.h"
#include "base/update_failure.h"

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

bool sameFolder(const fs::path& a, const fs::path& b) {
  struct stat first {}, second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

}  // namespace

bool isRecoveryCopyName(std::string_view targetName, std::string_view name) {
  constexpr std::string_view kMiddle = ".backup-";
  return !targetName.empty() && name.size() == targetName.size() + kMiddle.size() + 36 &&
         name.substr(0, targetName.size()) == targetName &&
         name.substr(targetName.size(), kMiddle.size()) == kMiddle &&
         isToken(name.substr(targetName.size() + kMiddle.size()));
}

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

}  // namespace sysmender
