// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/removable_media.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <vector>

#include "base/translation.h"

namespace sysmender {
namespace {

namespace fs = std::filesystem;

struct Mount {
  std::string majorMinor;  // "8:17"
  fs::path mountPoint;
};

// The mount table escapes space, tab, line feed and backslash in paths as \ooo.
std::string unescaped(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const bool octal = field[i] == '\\' && i + 3 < field.size() &&
                       std::isdigit(static_cast<unsigned char>(field[i + 1])) &&
                       std::isdigit(static_cast<unsigned char>(field[i + 2])) &&
                       std::isdigit(static_cast<unsigned char>(field[i + 3]));
    if (octal) {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

// Each line: ID PARENT MAJ:MIN ROOT MOUNTPOINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER.
// Only the device and the mount point matter here; a line too short to hold them is skipped.
std::vector<Mount> readMounts(const fs::path& mountInfo) {
  std::vector<Mount> mounts;
  std::ifstream in(mountInfo);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, majorMinor, root, mountPoint;
    if (fields >> id >> parent >> majorMinor >> root >> mountPoint) {
      mounts.push_back({majorMinor, fs::path(unescaped(mountPoint))});
    }
  }
  return mounts;
}

bool holds(const fs::path& mountPoint, const fs::path& file) {
  auto m = mountPoint.begin();
  auto f = file.begin();
  for (; m != mountPoint.end(); ++m, ++f) {
    if (m->empty()) continue;  // the empty last element of a path that ends in a separator
    if (f == file.end() || *m != *f) return false;
  }
  return true;
}

std::string firstLine(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// Whether the disk in the device tree at `disk` (…/block/sdb) is one the user unplugs: it
// says so itself, as card readers and most sticks do; or it sits on a USB bus, where
// disks that call themselves fixed are still unplugged; or it is an SD card.
bool unpluggable(const fs::path& disk) {
  if (firstLine(disk / "removable") == "1") return true;
  for (const fs::path& part : disk) {
    const std::string name = part.string();
    if (name.size() > 3 && name.compare(0, 3, "usb") == 0 && std::isdigit(static_cast<unsigned char>(name[3]))) {
      return true;
    }
  }
  return disk.filename().string().rfind("mmcblk", 0) == 0 && firstLine(disk / "device" / "type") == "SD";
}

}  // namespace

std::optional<RemovableVolume> removableVolumeOf(const fs::path& file, const KernelTables& tables) {
  std::error_code error;
  fs::path path = fs::weakly_canonical(fs::absolute(file, error), error);
  if (error) path = fs::absolute(file, error).lexically_normal();

  // The nearest mount point holding the file; of two on the same point the later one,
  // which covers the earlier.
  std::optional<Mount> nearest;
  for (const Mount& mount : readMounts(tables.mountInfo)) {
    if (!holds(mount.mountPoint, path)) continue;
    if (!nearest || std::distance(mount.mountPoint.begin(), mount.mountPoint.end()) >=
                        std::distance(nearest->mountPoint.begin(), nearest->mountPoint.end())) {
      nearest = mount;
    }
  }
  if (!nearest) return std::nullopt;

  // The link leads into the device tree: …/block/sdb/sdb1 for a partition, whose disk
  // is the folder above it, or …/block/sdb for a disk used whole.
  const fs::path device = fs::canonical(tables.blockDevices / nearest->majorMinor, error);
  if (error) return std::nullopt;
  const fs::path disk = fs::exists(device / "partition", error) ? device.parent_path() : device;
  if (!unpluggable(disk)) return std::nullopt;
  // The kernel's own name for the device: the mount table's source may be any alias of
  // it, or no device at all.
  return RemovableVolume{nearest->mountPoint, "/dev/" + device.filename().string()};
}

std::string ejectBeforeUnplugging(const RemovableVolume& volume) {
  // TRANSLATORS: the last line after a write to a USB stick or memory card. %1$s is a
  // device such as /dev/sdb1; the command "udisksctl unmount -b" stays as it is.
  return fill(_("Eject the volume before unplugging it: udisksctl unmount -b %1$s"), {volume.device});
}

}  // namespace sysmender
