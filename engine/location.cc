// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <system_error>
#include <vector>

#include "base/translation.h"
#include "engine/firmware_engine.h"
#include "engine/recovery_copies.h"

namespace sysmender {
namespace {

namespace fs = std::filesystem;

std::string asciiUpper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

std::string asciiLower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The extension without its dot, lower-cased: "img" for DISK.IMG.
std::string lowerExtension(const fs::path& path) {
  std::string extension = path.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  return asciiLower(extension);
}

}  // namespace

fs::path FirmwareEngine::resolve(const fs::path& location) {
  // The item's own type: a symbolic link is not followed here, and the open that reads
  // the target later refuses one in any case.
  struct stat status {};
  if (::lstat(location.c_str(), &status) != 0) {
    throw fs::filesystem_error("cannot read the attributes of the selected item", location,
                               std::error_code(errno, std::generic_category()));
  }

  if (S_ISDIR(status.st_mode)) {
    // Hidden entries count and subfolders are not searched: the sampler reads only the
    // top of its disk, and two names that differ in letter case are two system files.
    std::vector<fs::path> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(location)) {
      if (asciiUpper(entry.path().filename().string()) == "MPC2000.SYS") found.push_back(entry.path());
    }
    if (found.size() != 1) throw UpdateFailure(_("The selected folder must contain exactly one MPC2000.SYS."));
    return found.front();
  }

  const std::string extension = lowerExtension(location);
  if (extension == "img" || extension == "hfe") return location;
  throw UpdateFailure(_("Choose a folder containing MPC2000.SYS, or an IMG/HFE disk image."));
}

bool FirmwareEngine::imageName(const fs::path& target) { return lowerExtension(target) == "img"; }

Selection FirmwareEngine::inspect(const fs::path& target) const {
  // The shared lock keeps disk tools that lock the file from writing while it is read.
  const FileDescriptor source = openSource(target, false);
  return selection(read(source.get()), imageName(target));
}

Selection FirmwareEngine::inspectCopy(const fs::path& target, const fs::path& backup) const {
  // The target's extension decides, not the copy's: a copy of DISK.IMG holds a whole image.
  const FileDescriptor copy = openSource(recoveryCopyOf(target, backup), false);
  return selection(read(copy.get()), imageName(target));
}

}  // namespace sysmender
