// SPDX-License-Identifier: GPL-3.0-or-later
// The blank floppy that sample images start from.

#include "fatimage/blank_volume.h"

#include <gtest/gtest.h>

#include <cstring>

#include "fat_payload.h"
#include "fat_reference.h"
#include "fat_tools.h"
#include "fatimage/fat_image.h"
#include "temp_dir.h"

namespace sysmender {
namespace {

using fattest::runTool;
using fattest::runToolOrThrow;

// The blank image must be identical on every call and keep the standard layout: one reserved
// sector, then two 4608-byte tables put the root at 512 + 2 × 4608 = 9728. The 224 root entries of
// 32 bytes take 7168 bytes, so data starts at 16896. The 2880 sectors less those 33 leave 2847
// one-sector clusters.
TEST(FatImageBlankVolume, HasTheStandardFloppyLayoutAndAnEmptySystemFile) {
  const Bytes blank = blankFloppyWithSystemEntry();
  EXPECT_EQ(blank, blankFloppyWithSystemEntry());
  ASSERT_EQ(blank.size(), 1'474'560u);
  EXPECT_EQ(blank[21], 0xF0);

  const FATImage image{ByteView(blank)};
  EXPECT_EQ(image.sector(), 512);
  EXPECT_EQ(image.clusterBytes(), 512);
  EXPECT_EQ(image.fatStart(), 512);
  EXPECT_EQ(image.fatBytes(), 4608);
  EXPECT_EQ(image.fatCount(), 2);
  EXPECT_EQ(image.rootStart(), 9728);
  EXPECT_EQ(image.rootEntries(), 224);
  EXPECT_EQ(image.dataStart(), 16896);
  EXPECT_EQ(image.clusters(), 2847);
  EXPECT_TRUE(image.fat12());
  EXPECT_TRUE(image.system().empty());
  // The system entry is the first root slot, and its start cluster (offset 26) and size (offset
  // 28) are both zero, so the file owns no cluster.
  const std::int64_t entry = fattest::systemEntryOf(blank, image);
  EXPECT_EQ(entry, 9728);
  EXPECT_EQ(fattest::le16(blank, entry + 26), 0);
  EXPECT_EQ(fattest::le32(blank, entry + 28), 0);
}

// fsck.fat -n checks the image without repairing it, and the mtools commands must list the one
// file and read it back as empty.
TEST(FatImageBlankVolume, PassesFsckAndListsTheSystemFile) {
  sysmender::testing::TempDir dir;
  const std::string path = (dir / "blank.img").string();
  fattest::writeFile(path, blankFloppyWithSystemEntry());
  const sysmender::testing::ProcessResult fsck = runTool("fsck.fat", {"-n", path});
  EXPECT_EQ(fsck.status, 0) << fsck.out << fsck.err;
  EXPECT_EQ(runToolOrThrow("mdir", {"-b", "-i", path, "::"}), "::/MPC2000.SYS\n");
  EXPECT_EQ(runToolOrThrow("mtype", {"-i", path, "::/MPC2000.SYS"}), "");
}

// A 300,000-byte payload spans hundreds of clusters, and mtype must return it byte for byte after
// the rebuild.
TEST(FatImageBlankVolume, TakesASystemFileThatToolsReadBack) {
  sysmender::testing::TempDir dir;
  const std::string path = (dir / "floppy.img").string();
  const Bytes system = fattest::pseudoRandomBytes(300'000, 42);
  FATImage image{blankFloppyWithSystemEntry()};
  fattest::writeFile(path, image.replacingSystem(system));
  const sysmender::testing::ProcessResult fsck = runTool("fsck.fat", {"-n", path});
  EXPECT_EQ(fsck.status, 0) << fsck.out << fsck.err;
  EXPECT_EQ(fattest::asBytes(runToolOrThrow("mtype", {"-i", path, "::/MPC2000.SYS"})), system);
}

}  // namespace
}  // namespace sysmender
