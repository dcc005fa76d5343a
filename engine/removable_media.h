// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace sysmender {

// Where the kernel's tables are read: the real ones, unless a test lays out its own.
struct KernelTables {
  std::filesystem::path mountInfo = "/proc/self/mountinfo";
  std::filesystem::path blockDevices = "/sys/dev/block";  // one link per MAJ:MIN
};

// A mounted volume on a medium that can be unplugged: a USB stick or disk, a memory card.
struct RemovableVolume {
  std::filesystem::path mountPoint;
  std::string device;  // the block device node, as udisksctl takes it: /dev/sdb1
};

// The removable volume that holds `file`, or nullopt when it lies on a fixed disk, on a
// file system without a block device (tmpfs, FUSE, a network share), or where the tables
// cannot say. The volume is the mount point nearest to `file` in the mount table; it
// counts as removable when its disk says it is, or hangs off a USB bus or is an SD card,
// as the desktop's disk service counts them. Reads only the two tables, never the disk.
std::optional<RemovableVolume> removableVolumeOf(const std::filesystem::path& file,
                                                 const KernelTables& tables = {});

// The sentence that asks the user to eject `volume` before unplugging it, naming the
// command that does it, in the user's language.
std::string ejectBeforeUnplugging(const RemovableVolume& volume);

}  // namespace sysmender
