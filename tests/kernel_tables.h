// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The kernel's mount table and device tree, laid out in a temp folder for the removable
// media lookup: what a USB stick or a fixed disk looks like to it, without either.

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/removable_media.h"
#include "temp_dir.h"

namespace sysmender::testing {

inline void writeText(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// A block device as the kernel lays it out below /sys/devices.
struct BlockDevice {
  std::string majorMinor;  // its link in dev/block
  std::string disk;        // the disk's folder below devices/, e.g. "pci0/usb1/1-1/block/sdb"
  std::string partition;   // the partition's folder name, or empty for a disk used whole
  std::string removable;   // the disk's "removable" attribute
  std::string cardType;    // device/type of an mmc disk, or empty
};

// The two tables in a temp folder, the root file system already mounted, and real
// folders for the mount points, which the lookup resolves.
class KernelTablesFixture {
 public:
  KernelTablesFixture() {
    tables.mountInfo = dir / "mountinfo";
    tables.blockDevices = dir / "sys/dev/block";
    writeText(tables.mountInfo, mountInfo_);
  }

  std::filesystem::path mountPoint(const std::string& name) const {
    const std::filesystem::path point = dir / "mnt" / name;
    std::filesystem::create_directories(point);
    return point;
  }

  // `escapedPoint` is written into the table as it is; the table escapes a space as \040.
  void mount(const std::string& majorMinor, const std::string& escapedPoint, const std::string& source) {
    mountInfo_ += std::to_string(++id_) + " 1 " + majorMinor + " / " + escapedPoint +
                  " rw,nosuid,relatime shared:9 - vfat " + source + " rw\n";
    writeText(tables.mountInfo, mountInfo_);
  }

  void add(const BlockDevice& device) const {
    const std::filesystem::path disk = dir / "sys/devices" / device.disk;
    writeText(disk / "removable", device.removable + "\n");
    if (!device.cardType.empty()) writeText(disk / "device/type", device.cardType + "\n");
    std::filesystem::path node = disk;
    if (!device.partition.empty()) {
      node = disk / device.partition;
      writeText(node / "partition", "1\n");
    }
    std::filesystem::create_directories(tables.blockDevices);
    std::filesystem::create_symlink(std::filesystem::relative(node, tables.blockDevices),
                                    tables.blockDevices / device.majorMinor);
  }

  TempDir dir;
  KernelTables tables;

 private:
  std::string mountInfo_ = "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n";
  int id_ = 30;
};

}  // namespace sysmender::testing
