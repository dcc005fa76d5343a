// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/free_space.h"

#include <fcntl.h>
#include <sys/statvfs.h>

#include "base/translation.h"
#include "base/update_failure.h"
#include "engine/file_descriptor.h"
#include "firmware/space_text.h"

namespace sysmender {
namespace {

std::uint64_t roundedUp(std::uint64_t bytes, std::uint64_t block) { return (bytes + block - 1) / block * block; }

}  // namespace

void requireRoom(const std::filesystem::path& folder, const std::vector<std::uint64_t>& written,
                 const std::vector<std::uint64_t>& removedFirst, std::size_t newFiles) {
  // O_PATH: a folder the user may write to but not list is asked all the same.
  const FileDescriptor fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct statvfs volume {};
  if (!fd.valid() || ::fstatvfs(fd.get(), &volume) != 0) return;
  // FAT and many FUSE drivers report no file count at all; their folders fill up by
  // entries, which the write itself then finds out about.
  if (volume.f_files != 0 &&
      static_cast<std::uint64_t>(volume.f_favail) + removedFirst.size() < newFiles) {
    throw UpdateFailure(FailureKind::noSpace, _("The volume has no room for another file. Nothing was written."));
  }
  if (volume.f_blocks == 0) return;
  const std::uint64_t block = volume.f_frsize != 0 ? volume.f_frsize : volume.f_bsize;
  if (block == 0) return;

  // Each file takes whole blocks; its folder entry may take a block more, and a second
  // one covers the other file's entry or a folder that grows.
  std::uint64_t needed = 2 * block;
  for (const std::uint64_t size : written) needed += roundedUp(size, block);
  std::uint64_t available = static_cast<std::uint64_t>(volume.f_bavail) * block;
  for (const std::uint64_t size : removedFirst) available += roundedUp(size, block);
  if (available >= needed) return;
  throw UpdateFailure(FailureKind::noSpace, fill(
      // TRANSLATORS: %1$s and %2$s are amounts of space such as "2.9 MB".
      _("Not enough free space: this write needs %1$s and %2$s is free. Nothing was written."),
      {spaceText(needed, true), spaceText(available, false)}));
}

}  // namespace sysmender
