// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "engine/firmware_engine.h"
#include "engine/recovery_copies.h"
#include "firmware/location_names.h"

namespace sysmender {

namespace fs = std::filesystem;

fs::path FirmwareEngine::resolve(const fs::path& location) {
  // The item's own type: a symbolic link is not followed here, and the open that reads
  // the target later refuses one in any case.
  struct stat status {};
  if (::lstat(location.c_str(), &status) != 0) {
    throw fs::filesystem_error("cannot read the attributes of the selected item", location,
                               std::error_code(errno, std::generic_category()));
  }

  if (S_ISDIR(status.st_mode)) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(location)) {
      names.push_back(entry.path().filename().string());
    }
    return location / names[systemFileIn(names)];
  }

  requireImageName(location.filename().string());
  return location;
}

bool FirmwareEngine::imageName(const fs::path& target) { return isImageName(target.filename().string()); }

Selection FirmwareEngine::inspect(const fs::path& target) const {
  // The shared lock keeps disk tools that lock the file from writing while it is read.
  const FileDescriptor source = openSource(target, false);
  return imageName(target) ? readImage(source.get()) : profiles_.selection(read(source.get()), false);
}

Selection FirmwareEngine::inspectCopy(const fs::path& target, const fs::path& backup) const {
  // The target's extension decides, not the copy's: a copy of DISK.IMG holds a whole image.
  const FileDescriptor copy = openSource(recoveryCopyOf(target, backup), false);
  return profiles_.selection(read(copy.get()), imageName(target));
}

}  // namespace sysmender
