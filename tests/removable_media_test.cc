// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/removable_media.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "kernel_tables.h"
#include "run_process.h"

namespace sysmender {
namespace {

namespace fs = std::filesystem;
using testing::BlockDevice;
using testing::TempDir;
using Tables = testing::KernelTablesFixture;

std::string escaped(const fs::path& path) {
  std::string out;
  for (char c : path.string()) out += c == ' ' ? std::string("\\040") : std::string(1, c);
  return out;
}

// Each case mounts one device on "stick" and asks about a file in it.
TEST(RemovableMedia, TellsUnpluggableDisksFromFixedOnes) {
  struct Case {
    const char* proves;
    BlockDevice device;
    std::optional<std::string> expectedDevice;
  };
  const std::vector<Case> cases = {
      {"a partition of a disk that calls itself removable",
       {"8:17", "pci0/ata1/host1/block/sdb", "sdb1", "1", ""}, "/dev/sdb1"},
      {"a disk used whole, without partitions", {"8:32", "pci0/ata1/host1/block/sdc", "", "1", ""}, "/dev/sdc"},
      {"a fixed disk", {"8:1", "pci0/ata1/host0/block/sda", "sda1", "0", ""}, std::nullopt},
      {"a USB disk that calls itself fixed", {"8:49", "pci0/usb2/2-1/2-1:1.0/host6/block/sdd", "sdd1", "0", ""},
       "/dev/sdd1"},
      {"a folder that only looks like a USB bus", {"8:65", "pci0/usbx/host7/block/sde", "sde1", "0", ""},
       std::nullopt},
      {"an SD card", {"179:1", "pci0/mmc_host/mmc0/mmc0:1/block/mmcblk0", "mmcblk0p1", "0", "SD"},
       "/dev/mmcblk0p1"},
      {"built-in eMMC storage", {"179:9", "pci0/mmc_host/mmc1/mmc1:1/block/mmcblk1", "mmcblk1p1", "0", "MMC"},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proves);
    Tables t;
    const fs::path stick = t.mountPoint("stick");
    t.add(c.device);
    t.mount(c.device.majorMinor, stick.string(), "/dev/disk/by-label/X");
    const auto found = removableVolumeOf(stick / "MPC2000.SYS", t.tables);
    ASSERT_EQ(found.has_value(), c.expectedDevice.has_value());
    if (found) {
      EXPECT_EQ(found->device, *c.expectedDevice);
      EXPECT_EQ(found->mountPoint, stick);
    }
  }
}

TEST(RemovableMedia, TakesTheMountThatHoldsTheFile) {
  Tables t;
  t.add({"8:17", "pci0/usb1/1-1/host6/block/sdb", "sdb1", "1", ""});
  t.add({"8:1", "pci0/ata1/host0/block/sda", "sda1", "0", ""});
  const fs::path stick = t.mountPoint("MY STICK");
  const fs::path beside = t.mountPoint("MY STICK2");
  const fs::path inner = t.mountPoint("MY STICK/inner");
  t.mount("8:17", escaped(stick), "/dev/sdb1");
  t.mount("8:1", escaped(inner), "/dev/sda1");
  t.mount("0:44", escaped(beside), "tmpfs");

  // A mount point written with the table's escapes; reached through a symbolic link and
  // through "..", as the user may name it.
  const auto direct = removableVolumeOf(stick / "MPC2000.SYS", t.tables);
  ASSERT_TRUE(direct.has_value());
  EXPECT_EQ(direct->mountPoint, stick);
  fs::create_directory_symlink(stick, t.dir / "link");
  const auto linked = removableVolumeOf(t.dir / "link/sub/../MPC2000.SYS", t.tables);
  ASSERT_TRUE(linked.has_value());
  EXPECT_EQ(linked->device, "/dev/sdb1");

  // A name that merely begins like the stick's mount point is not on it; a fixed disk
  // mounted inside the stick's folder holds what lies below it; a file system without a
  // block device is never removable.
  EXPECT_FALSE(removableVolumeOf(beside / "MPC2000.SYS", t.tables).has_value());
  EXPECT_FALSE(removableVolumeOf(inner / "MPC2000.SYS", t.tables).has_value());

  // Mounted again over the same point, the later mount is the one the file is on.
  t.mount("8:1", escaped(stick), "/dev/sda1");
  EXPECT_FALSE(removableVolumeOf(stick / "MPC2000.SYS", t.tables).has_value());

  // Without a mount table nothing can be said.
  t.tables.mountInfo = t.dir / "none";
  EXPECT_FALSE(removableVolumeOf(stick / "MPC2000.SYS", t.tables).has_value());
}

TEST(RemovableMedia, TheSentenceNamesTheCommandForTheDevice) {
  EXPECT_EQ(ejectBeforeUnplugging({"/media/u/STICK", "/dev/sdb1"}),
            "Eject the volume before unplugging it: udisksctl unmount -b /dev/sdb1");
}

// The command on this machine's own tables. No removable device can be made here (that
// needs the kernel's scsi_debug module), so this checks that the command agrees with the
// lookup about the folder the test writes in, whichever way that goes.
TEST(RemovableMedia, TheCommandEndsAWriteWithTheLineOnlyOnRemovableMedia) {
  TempDir dir;
  ASSERT_EQ(testing::runProcess({testing::binDir() / "sysmender-samples", dir.path()}).status, 0);
  const auto volume = removableVolumeOf(dir / "original");
  const fs::path cli = testing::binDir() / "sysmender-cli";

  const auto text = testing::runProcess({cli, "apply", dir / "original/DISK.IMG"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out.find("udisksctl") != std::string::npos, volume.has_value()) << text.out;
  if (volume) {
    EXPECT_NE(text.out.find(ejectBeforeUnplugging(*volume) + "\n"), std::string::npos) << text.out;
  }

  const auto json = testing::runProcess({cli, "--json", "restore", dir / "original/DISK.IMG"});
  ASSERT_EQ(json.status, 0) << json.err;
  const auto object = nlohmann::json::parse(json.out);
  EXPECT_EQ(object.contains("ejectBefore"), volume.has_value()) << json.out;
  if (volume) {
    EXPECT_EQ(object["ejectBefore"], volume->device);
  }

  // Nothing written, nothing to say about unplugging.
  const auto again = testing::runProcess({cli, "restore", dir / "original/DISK.IMG"});
  EXPECT_EQ(again.out, "The system is already the original. Nothing was written.\n");
}

}  // namespace
}  // namespace sysmender
