// SPDX-License-Identifier: GPL-3.0-or-later
// replacingSystem on volumes built byte by byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>

#include "base/update_failure.h"
#include "fat_payload.h"
#include "fat_reference.h"
#include "fat_volume_builder.h"
#include "fatimage/fat_image.h"

namespace sysmender {
namespace {

using fattest::chainOf;
using fattest::fatEntryOf;
using fattest::Geometry;
using fattest::kArchive;
using fattest::pseudoRandomBytes;
using fattest::standardVolume;
using fattest::systemEntryOf;
using fattest::VolumeBuilder;

std::vector<std::int64_t> range(std::int64_t first, std::int64_t last) {
  std::vector<std::int64_t> out;
  for (std::int64_t n = first; n <= last; ++n) out.push_back(n);
  return out;
}

std::vector<std::int64_t> joined(std::vector<std::int64_t> a, const std::vector<std::int64_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct RebuildCase {
  const char* name;
  std::function<VolumeBuilder()> volume;
  std::int64_t length;
  std::vector<std::int64_t> newChain;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const RebuildCase& c, std::ostream* out) { *out << c.name; }

class FatImageRebuild : public ::testing::TestWithParam<RebuildCase> {};

TEST_P(FatImageRebuild, WritesPayloadIntoExpectedChainAndNothingElse) {
  const RebuildCase& c = GetParam();
  const Bytes before = c.volume().bytes;
  const Bytes payload = pseudoRandomBytes(static_cast<std::size_t>(c.length), 7);

  FATImage image{ByteView(before)};
  const std::int64_t entry = systemEntryOf(before, image);
  const std::vector<std::int64_t> oldChain = chainOf(before, image, entry);
  const Bytes after = image.replacingSystem(payload);
  EXPECT_EQ(image.bytes(), after);

  const FATImage reparsed{ByteView(after)};
  EXPECT_EQ(reparsed.system(), payload);
  EXPECT_EQ(systemEntryOf(after, reparsed), entry);
  EXPECT_EQ(fattest::le32(after, entry + 28), c.length);
  const std::vector<std::int64_t> newChain = chainOf(after, reparsed, entry);
  EXPECT_EQ(newChain, c.newChain);

  // Links written exactly, the end mark as 0xFFF or 0xFFFF whatever the old one was, and
  // the surplus freed, in every copy.
  const std::int64_t endOfChain = reparsed.fat12() ? 0xFFF : 0xFFFF;
  for (std::int64_t copy = 0; copy < reparsed.fatCount(); ++copy) {
    for (std::size_t i = 0; i < newChain.size(); ++i) {
      EXPECT_EQ(fatEntryOf(after, reparsed, copy, newChain[i]), i + 1 < newChain.size() ? newChain[i + 1] : endOfChain);
    }
    for (const std::int64_t n : oldChain) {
      if (std::find(newChain.begin(), newChain.end(), n) == newChain.end()) {
        EXPECT_EQ(fatEntryOf(after, reparsed, copy, n), 0) << "released cluster " << n;
      }
    }
  }
  fattest::expectOnlySystemChanged(before, after, reparsed, entry, oldChain, newChain, c.length);
}

// Standard volume plus one-cluster files at the given clusters, leaving holes in free space.
std::function<VolumeBuilder()> withFilesAt(std::vector<std::int64_t> clusters, Geometry g = {}) {
  return [=] {
    VolumeBuilder v = standardVolume(g);
    std::int64_t slot = 3;
    for (const std::int64_t n : clusters) v.file(v.rootEntry(slot++), "HOLE    BIN", kArchive, {n}, 1, 9);
    return v;
  };
}

VolumeBuilder fat16Volume() {
  VolumeBuilder v{{.sectorsPerFat = 16, .clusters = 4085}};
  v.file(v.rootEntry(0), "MPC2000 SYS", kArchive, {2, 5, 6}, 1500, 1);
  v.file(v.rootEntry(1), "OTHER   BIN", kArchive, {3, 4, 8}, 1500, 2);
  return v;
}

const RebuildCase kRebuildCases[] = {
    {"SameClusterCount", [] { return standardVolume(); }, 1100, {2, 3, 4}},
    {"ExactMultipleOfCluster", [] { return standardVolume(); }, 1536, {2, 3, 4}},
    {"OldEndMark0xFF8Rewritten",
     [] {
       VolumeBuilder v = standardVolume();
       v.setFat(4, 0xFF8);
       return v;
     },
     1025, {2, 3, 4}},
    {"FewerClusters", [] { return standardVolume(); }, 513, {2, 3}},
    {"OneByte", [] { return standardVolume(); }, 1, {2}},
    {"MoreClustersFromLowestFree", withFilesAt({10, 12}), 3000, {2, 3, 4, 9, 11, 13}},
    {"EveryFreeCluster", [] { return standardVolume(); }, 16 * 512, joined({2, 3, 4}, range(9, 21))},
    {"OldFileHadNoCluster",
     [] {
       VolumeBuilder v = standardVolume();
       v.entry(v.rootEntry(0), "MPC2000 SYS", kArchive, 0, 0);
       for (const std::int64_t n : {2, 3, 4}) v.setFat(n, 0);
       return v;
     },
     1000, {2, 3}},
    {"OldChainLongerThanItsSize",
     [] {
       VolumeBuilder v = standardVolume();
       v.put32(v.rootEntry(0) + 28, 10);
       return v;
     },
     600, {2, 3}},
    {"HiddenArchiveFileKeepsAttributesAndTimes",
     [] {
       VolumeBuilder v = standardVolume();
       v.bytes[v.rootEntry(0) + 11] = 0x22;
       for (std::int64_t i = 13; i < 26; ++i) v.bytes[v.rootEntry(0) + i] = static_cast<std::uint8_t>(0x40 + i);
       v.put16(v.rootEntry(0) + 20, 0);
       return v;
     },
     700, {2, 3}},
    {"OneFatCopy", withFilesAt({}, {.fats = 1}), 2000, {2, 3, 4, 9}},
    {"LargerClusters", withFilesAt({}, {.sectorsPerCluster = 4}), 5000, {2, 3, 4}},
    {"SizeAbove64KiB", withFilesAt({}, {.sectorsPerCluster = 16}), 70000, {2, 3, 4, 9, 10, 11, 12, 13, 14}},
    {"Fat16MoreClusters", fat16Volume, 2000, {2, 5, 6, 7}},
    {"Fat16FewerClusters", fat16Volume, 1, {2}},
};

INSTANTIATE_TEST_SUITE_P(Fixtures, FatImageRebuild, ::testing::ValuesIn(kRebuildCases),
                         [](const ::testing::TestParamInfo<RebuildCase>& info) { return std::string(info.param.name); });

// Two FAT12 entries share the middle byte of three: entry 4 owns byte 6 and the low nibble of
// byte 7, entry 5 the high nibble of byte 7 and byte 8. The neighbour's half must survive.
struct NibbleCase {
  const char* name;
  std::function<void(VolumeBuilder&)> files;
  std::array<std::uint8_t, 3> before;  // bytes 6 to 8 of each FAT copy
  std::array<std::uint8_t, 3> after;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const NibbleCase& c, std::ostream* out) { *out << c.name; }

class FatImageFat12SharedByte : public ::testing::TestWithParam<NibbleCase> {};

TEST_P(FatImageFat12SharedByte, RewritesOnlyItsOwnNibbles) {
  const NibbleCase& c = GetParam();
  VolumeBuilder v{Geometry{}};
  c.files(v);
  FATImage image{ByteView(v.bytes)};
  for (std::int64_t copy = 0; copy < 2; ++copy) {
    const std::int64_t at = v.fatStart + copy * v.fatBytes + 6;
    ASSERT_EQ((std::array<std::uint8_t, 3>{v.bytes[at], v.bytes[at + 1], v.bytes[at + 2]}), c.before);
  }
  const Bytes after = image.replacingSystem(pseudoRandomBytes(600, 3));
  for (std::int64_t copy = 0; copy < 2; ++copy) {
    const auto at = static_cast<std::size_t>(v.fatStart + copy * v.fatBytes + 6);
    EXPECT_EQ((std::array<std::uint8_t, 3>{after[at], after[at + 1], after[at + 2]}), c.after) << "copy " << copy;
  }
}

const NibbleCase kNibbleCases[] = {
    // MPC2000.SYS in cluster 4 grows into cluster 10; entry 5 (value 9) shares byte 7.
    {"Entry4",
     [](VolumeBuilder& v) {
       v.file(v.rootEntry(0), "A       BIN", kArchive, {2, 3}, 1024, 1);
       v.file(v.rootEntry(1), "MPC2000 SYS", kArchive, {4}, 512, 2);
       v.file(v.rootEntry(2), "B       BIN", kArchive, {5, 9}, 1024, 3);
       v.file(v.rootEntry(3), "C       BIN", kArchive, {6, 7, 8}, 1536, 4);
     },
     {0xFF, 0x9F, 0x00},
     {0x0A, 0x90, 0x00}},
    // MPC2000.SYS in cluster 5 grows into cluster 10; entry 4 (an end mark) shares byte 7.
    {"Entry5",
     [](VolumeBuilder& v) {
       v.file(v.rootEntry(0), "A       BIN", kArchive, {2, 3}, 1024, 1);
       v.file(v.rootEntry(1), "B       BIN", kArchive, {4}, 512, 3);
       v.file(v.rootEntry(2), "MPC2000 SYS", kArchive, {5}, 512, 2);
       v.file(v.rootEntry(3), "C       BIN", kArchive, {6, 7, 8, 9}, 2048, 4);
     },
     {0xFF, 0xFF, 0xFF},
     {0xFF, 0xAF, 0x00}},
};

INSTANTIATE_TEST_SUITE_P(Fixtures, FatImageFat12SharedByte, ::testing::ValuesIn(kNibbleCases),
                         [](const ::testing::TestParamInfo<NibbleCase>& info) { return std::string(info.param.name); });

TEST(FatImageRebuildFailure, EmptyPayloadAndFullVolumeLeaveBytesUnchanged) {
  struct Case {
    std::int64_t length;
    const char* message;
  };
  // The standard volume has 3 clusters of its own and 13 free ones.
  for (const Case& c : {Case{0, "Empty system payload."},
                        Case{16 * 512 + 1, "Not enough free space in IMG. Nothing was written."},
                        Case{1 << 20, "Not enough free space in IMG. Nothing was written."}}) {
    SCOPED_TRACE(c.length);
    const Bytes before = standardVolume().bytes;
    FATImage image{ByteView(before)};
    try {
      image.replacingSystem(pseudoRandomBytes(static_cast<std::size_t>(c.length), 1));
      ADD_FAILURE() << "rebuild succeeded";
    } catch (const UpdateFailure& failure) {
      EXPECT_EQ(failure.message(), c.message);
    }
    EXPECT_EQ(image.bytes(), before);
  }
}

TEST(FatImageRebuildPayload, MayBeAViewIntoTheImageItself) {
  // The system file runs through cluster 3 and then cluster 2, and the payload is a view
  // of clusters 2 and 3: writing the first new cluster overwrites the second half of the
  // payload before it is read, unless the payload was taken aside.
  VolumeBuilder v{Geometry{}};
  v.file(v.rootEntry(0), "MPC2000 SYS", kArchive, {3, 2}, 1024, 1);
  const Bytes expected = v.contents({2, 3}, 1024);
  FATImage image{ByteView(v.bytes)};
  const Bytes after = image.replacingSystem(ByteView(image.bytes()).subspan(static_cast<std::size_t>(v.clusterOffset(2)), 1024));
  EXPECT_EQ(FATImage{ByteView(after)}.system(), expected);
}

TEST(FatImageRebuildCopy, LeavesOtherValuesAlone) {
  const Bytes before = standardVolume().bytes;
  const FATImage original{ByteView(before)};
  FATImage working = original;
  working.replacingSystem(pseudoRandomBytes(100, 5));
  EXPECT_EQ(original.bytes(), before);
  EXPECT_EQ(original.system(), standardVolume().contents(fattest::kStandardSystemChain, fattest::kStandardSystemSize));
}

}  // namespace
}  // namespace sysmender
