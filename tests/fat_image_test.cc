// SPDX-License-Identifier: GPL-3.0-or-later
// Validation and extraction on volumes built byte by byte.

#include "fatimage/fat_image.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "base/update_failure.h"
#include "fat_volume_builder.h"

namespace sysmender {
namespace {

using fattest::Geometry;
using fattest::kArchive;
using fattest::kDirectory;
using fattest::standardVolume;
using fattest::VolumeBuilder;

// The refusal messages FATImage throws, compared word for word. Several different faults share one
// message: kUnpartitioned covers any boot field out of range, and kDuplicate covers a read-only
// system file as well as a second one.
const char* const kTooSmall = "IMG is too small.";
const char* const kUnpartitioned =
    "Use an unpartitioned FAT12/FAT16 IMG. Partitioned images and FAT32 are not supported.";
const char* const kLayout = "Invalid IMG filesystem layout.";
const char* const kTable = "Invalid or unsupported IMG allocation table.";
const char* const kDisagree = "IMG allocation tables disagree. Nothing was written.";
const char* const kEntry = "Invalid FAT directory entry.";
const char* const kChain = "IMG has an invalid or cyclic cluster chain.";
const char* const kBad = "IMG has a bad or reserved cluster in a file.";
const char* const kCrossLinked = "IMG contains cross-linked files.";
const char* const kDirectoryBad = "Invalid IMG directory.";
const char* const kTruncated = "IMG contains a truncated file.";
const char* const kDuplicate = "Duplicate or read-only MPC2000.SYS in IMG.";
const char* const kNotFound = "MPC2000.SYS was not found in the IMG root directory.";

// Returns the failure message, or nothing when the bytes are accepted.
std::optional<std::string> refusal(const Bytes& bytes) {
  // Only an UpdateFailure counts as a refusal; any other exception escapes and fails the test.
  try {
    FATImage image{ByteView(bytes)};
    return std::nullopt;
  } catch (const UpdateFailure& failure) {
    return failure.message();
  }
}

// The buffer lent for validation comes back as it went, whether the image validates or not.
TEST(FatImageWithValidated, HandsTheBufferBackUnchangedEitherWay) {
  // Two images are tried: a valid one, and one with byte 510 cleared, which breaks the 0x55 0xAA
  // signature in bytes 510 and 511.
  const Bytes valid = standardVolume().bytes;
  Bytes invalid = valid;
  invalid[510] = 0;  // no boot signature
  for (const Bytes& image : {valid, invalid}) {
    FileBytes bytes(image);
    // The address is kept so the test can tell that the same storage came back, not an equal copy.
    const std::uint8_t* const memory = bytes.data();
    std::optional<std::string> failure;
    bool used = false;
    try {
      FATImage::withValidated(bytes, [&](const FATImage& fat) {
        used = true;
        EXPECT_EQ(fat.system(), FATImage(ByteView(image)).system());
      });
    } catch (const UpdateFailure& f) {
      failure = f.message();
    }
    // The callback must run exactly when validation succeeds, and any refusal must match what
    // constructing from the same bytes gives.
    EXPECT_EQ(used, !failure.has_value());
    EXPECT_EQ(failure, refusal(image));
    EXPECT_EQ(bytes.data(), memory) << "the very buffer, not a copy";
    EXPECT_TRUE(bytes == image);
  }
}

// The standard volume's system file, a chain through clusters 2, 3 and 4, that accepted cases
// compare against.
constexpr std::int64_t kSystemSize = fattest::kStandardSystemSize;
const std::vector<std::int64_t>& kSystemChain = fattest::kStandardSystemChain;

// Adds a directory INNER inside SAMPLES at cluster 9, empty but for its dot entries.
void addInner(VolumeBuilder& v) {
  // SAMPLES lives at cluster 6, and its fourth slot names INNER at cluster 9. INNER's dot entries
  // point to itself and to cluster 6.
  v.entry(v.dirEntry(6, 3), "INNER      ", kDirectory, 9, 0);
  v.link({9});
  v.entry(v.dirEntry(9, 0), ".          ", kDirectory, 9, 0);
  v.entry(v.dirEntry(9, 1), "..         ", kDirectory, 6, 0);
}

// One change to the standard volume and the refusal it must cause. systemSize lets accepted cases
// that resize the file say how many bytes system() returns.
struct WalkCase {
  const char* name;
  std::function<void(VolumeBuilder&)> change;
  const char* message;                   // nullptr: accepted
  std::int64_t systemSize = kSystemSize;  // when accepted: system() is this prefix of clusters 2 3 4
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const WalkCase& c, std::ostream* out) { *out << c.name; }

class FatImageConstruction : public ::testing::TestWithParam<WalkCase> {};

// Each case starts from a fresh standard volume, so a single change decides the outcome.
TEST_P(FatImageConstruction, RefusesWithTheFirstFailingCheckOrAccepts) {
  const WalkCase& c = GetParam();
  VolumeBuilder v = standardVolume();
  c.change(v);
  const std::optional<std::string> got = refusal(v.bytes);
  if (c.message != nullptr) {
    EXPECT_EQ(got, std::optional<std::string>(c.message));
    return;
  }
  ASSERT_EQ(got, std::nullopt);
  const FATImage image{ByteView(v.bytes)};
  // An accepted image must yield the first systemSize bytes of clusters 2, 3 and 4.
  EXPECT_EQ(image.system(), v.contents(kSystemChain, c.systemSize));
}

// The standard volume has 24 sectors of 512 bytes: one reserved, two one-sector tables, a 16-entry
// root, then clusters 2 to 21. That is why entry 22 still fits in the table but names no cluster.
// It is also why 321 root entries, rounded up to 21 sectors, end exactly at sector 24 and leave no
// data area. Cases that break two rules at once show which check comes first.
const WalkCase kWalkCases[] = {
    {"Unchanged", [](VolumeBuilder&) {}, nullptr},

    // Size and boot sector.
    {"Bytes511", [](VolumeBuilder& v) { v.bytes.resize(511); }, kTooSmall},
    {"ZeroBytes512", [](VolumeBuilder& v) { v.bytes.assign(512, 0); }, kUnpartitioned},
    {"ByteAppended", [](VolumeBuilder& v) { v.bytes.push_back(0); }, kUnpartitioned},
    {"LastSectorCut", [](VolumeBuilder& v) { v.bytes.resize(v.bytes.size() - 512); }, kUnpartitioned},
    {"SectorSize256", [](VolumeBuilder& v) { v.put16(11, 256), v.put16(19, 48); }, kUnpartitioned},
    {"SectorsPerCluster3", [](VolumeBuilder& v) { v.bytes[13] = 3; }, kUnpartitioned},
    {"SectorsPerCluster0", [](VolumeBuilder& v) { v.bytes[13] = 0; }, kUnpartitioned},
    {"ReservedSectors0", [](VolumeBuilder& v) { v.put16(14, 0); }, kUnpartitioned},
    {"Fats0", [](VolumeBuilder& v) { v.bytes[16] = 0; }, kUnpartitioned},
    {"Fats3", [](VolumeBuilder& v) { v.bytes[16] = 3; }, kUnpartitioned},
    {"RootEntries0", [](VolumeBuilder& v) { v.put16(17, 0); }, kUnpartitioned},
    {"SectorsPerFat0", [](VolumeBuilder& v) { v.put16(22, 0); }, kUnpartitioned},
    {"TotalSectorsBoth0", [](VolumeBuilder& v) { v.put16(19, 0); }, kUnpartitioned},
    {"TotalSectors32Only", [](VolumeBuilder& v) { v.put16(19, 0), v.put32(32, 24); }, nullptr},
    {"TotalSectors32IgnoredWhen16Set", [](VolumeBuilder& v) { v.put32(32, 7); }, nullptr},
    {"SignatureMissing", [](VolumeBuilder& v) { v.bytes[511] = 0; }, kUnpartitioned},
    {"SignatureSwapped", [](VolumeBuilder& v) { v.bytes[510] = 0xAA, v.bytes[511] = 0x55; }, kUnpartitioned},
    {"Fat32Shaped", [](VolumeBuilder& v) { v.put16(17, 0), v.put16(22, 0), v.put32(36, 1); }, kUnpartitioned},
    {"PartitionTable",
     [](VolumeBuilder& v) {
       // Clearing everything before the signature wipes the boot fields. Bytes from 446 on form
       // the first partition entry: active flag, type byte, start sector 1 and 23 sectors, the
       // rest of the 24-sector image.
       std::fill(v.bytes.begin(), v.bytes.begin() + 510, 0);
       v.bytes[446] = 0x80, v.bytes[450] = 0x01, v.put32(454, 1), v.put32(458, 23);
     },
     kUnpartitioned},
    {"UnexaminedBootFieldsAndMediaEntries",
     [](VolumeBuilder& v) {
       // Accepted, because the validator never examines the jump, OEM name, media descriptor,
       // geometry and hidden-sector fields, or the first two table entries.
       std::fill(v.bytes.begin(), v.bytes.begin() + 11, 0);  // jump and OEM name
       v.bytes[21] = 0;                                      // media descriptor
       v.put16(24, 0xFFFF), v.put32(28, 0xFFFFFFFF);         // geometry, hidden sectors
       v.setFat(0, 0), v.setFat(1, 0);
     },
     nullptr},

    // Layout and allocation tables.
    {"RootReachesImageEnd", [](VolumeBuilder& v) { v.put16(17, 16 * 21); }, kLayout},
    {"RootPaddedToImageEnd", [](VolumeBuilder& v) { v.put16(17, 16 * 20 + 1); }, kLayout},
    {"ReservedSectorsPastEnd", [](VolumeBuilder& v) { v.put16(14, 30); }, kLayout},
    {"CopiesDifferInAnEntry", [](VolumeBuilder& v) { v.setFat(12, 0x123, 1); }, kDisagree},
    {"CopiesDifferPastLastEntry", [](VolumeBuilder& v) { v.bytes[v.fatStart + 2 * v.fatBytes - 1] = 1; },
     kDisagree},
    {"FirstCopyDiffersPastLastEntry", [](VolumeBuilder& v) { v.bytes[v.fatStart + 40] = 1; }, kDisagree},

    // Entries the walk skips without reading their clusters.
    {"LongNameEntryWithBytes20And21",
     [](VolumeBuilder& v) {
       // Attribute 0x0F marks a long-name entry. Its bytes at the high-word, start-cluster and
       // size offsets must not be read as a cluster or a size.
       v.entry(v.rootEntry(3), "\x41m\0p\0c\0.\0s\0", 0x0F, 0x0079, 0x00730000);
       v.bytes[v.rootEntry(3) + 20] = 0x32, v.bytes[v.rootEntry(3) + 21] = 0x01;
     },
     nullptr},
    {"VolumeLabelWithJunkFields", [](VolumeBuilder& v) { v.entry(v.rootEntry(3), "SAMPLER    ", 0x08, 999, 1 << 30); },
     nullptr},
    {"DeletedFormerSystemFile",
     [](VolumeBuilder& v) {
       // A first byte of 0xE5 marks a deleted entry. Read as live, its cluster 3 would cross-link
       // the system chain and its high word would be refused, so acceptance proves it is skipped.
       v.entry(v.rootEntry(3), "\xE5PC2000 SYS", kArchive, 3, 5000);
       v.put16(v.rootEntry(3) + 20, 7);
     },
     nullptr},
    {"DotEntryWithJunkFields", [](VolumeBuilder& v) { v.put16(v.dirEntry(6, 1) + 20, 9), v.put16(v.dirEntry(6, 1) + 26, 1); },
     nullptr},

    // Directory entries and chains.
    {"HighClusterWord", [](VolumeBuilder& v) { v.put16(v.rootEntry(0) + 20, 1); }, kEntry},
    {"HighClusterWordInSubdirectory", [](VolumeBuilder& v) { v.put16(v.dirEntry(6, 2) + 20, 0x100); }, kEntry},
    {"HighClusterWordCheckedBeforeChain",
     [](VolumeBuilder& v) { v.put16(v.rootEntry(0) + 20, 1), v.put16(v.rootEntry(0) + 26, 1); }, kEntry},
    {"StartCluster1", [](VolumeBuilder& v) { v.put16(v.rootEntry(1) + 26, 1); }, kChain},
    // Entry 22 still lies inside the table, and marks an end: only the range check refuses.
    {"StartClusterPastEnd", [](VolumeBuilder& v) { v.put16(v.rootEntry(1) + 26, 22), v.setFat(22, 0xFFF); }, kChain},
    {"StartClusterLast", [](VolumeBuilder& v) { v.put16(v.rootEntry(1) + 26, 21), v.setFat(21, 0xFFF); }, nullptr},
    {"ChainReachesFreeEntry", [](VolumeBuilder& v) { v.setFat(3, 0); }, kChain},
    {"ChainReaches1", [](VolumeBuilder& v) { v.setFat(3, 1); }, kChain},
    {"ChainPointsToItself", [](VolumeBuilder& v) { v.setFat(3, 3); }, kChain},
    {"ChainCycles", [](VolumeBuilder& v) { v.setFat(4, 2); }, kChain},
    {"ChainPastLastCluster", [](VolumeBuilder& v) { v.setFat(4, 22), v.setFat(22, 0xFFF); }, kChain},
    {"ChainReaches0xFEF", [](VolumeBuilder& v) { v.setFat(4, 0xFEF); }, kChain},
    {"ChainReaches0xFF0", [](VolumeBuilder& v) { v.setFat(3, 0xFF0); }, kBad},
    {"ChainReaches0xFF7", [](VolumeBuilder& v) { v.setFat(4, 0xFF7); }, kBad},
    {"ChainEndsWith0xFF8", [](VolumeBuilder& v) { v.setFat(4, 0xFF8); }, nullptr},
    {"DirectoryChainCycles", [](VolumeBuilder& v) { v.setFat(6, 6); }, kChain},

    {"FilesShareACluster", [](VolumeBuilder& v) { v.put16(v.rootEntry(1) + 26, 4); }, kCrossLinked},
    {"SubdirectorySharesRootFileCluster", [](VolumeBuilder& v) { v.setFat(6, 5); }, kCrossLinked},
    {"SubdirectoryFileSharesRootFileCluster", [](VolumeBuilder& v) { v.setFat(8, 5); }, kCrossLinked},
    {"DirectoryListsItsParent",
     [](VolumeBuilder& v) {
       // BACK gives cluster 6, INNER's parent and already owned by SAMPLES, a second link. Only
       // dot entries may point back.
       addInner(v);
       v.entry(v.dirEntry(9, 2), "BACK       ", kDirectory, 6, 0);
     },
     kCrossLinked},
    {"DirectoryListsItself", [](VolumeBuilder& v) { v.entry(v.dirEntry(6, 3), "SELF       ", kDirectory, 6, 0); },
     kCrossLinked},
    {"CrossLinkCheckedBeforeTruncation",
     [](VolumeBuilder& v) { v.put16(v.rootEntry(1) + 26, 4), v.put32(v.rootEntry(1) + 28, 9999); }, kCrossLinked},
    {"DirectoryWithoutCluster", [](VolumeBuilder& v) { v.entry(v.rootEntry(3), "EMPTY      ", kDirectory, 0, 0); },
     kDirectoryBad},
    {"DirectoryListsRootByOrdinaryName",
     [](VolumeBuilder& v) { v.entry(v.dirEntry(6, 3), "ROOT       ", kDirectory, 0, 0); }, kDirectoryBad},

    {"FileOneByteTooLong", [](VolumeBuilder& v) { v.put32(v.rootEntry(0) + 28, 1537); }, kTruncated},
    {"FileFillsItsClusters", [](VolumeBuilder& v) { v.put32(v.rootEntry(0) + 28, 1536); }, nullptr, 1536},
    {"FileNeedsFewerClusters", [](VolumeBuilder& v) { v.put32(v.rootEntry(0) + 28, 10); }, nullptr, 10},
    {"NoClusterButSize", [](VolumeBuilder& v) { v.entry(v.rootEntry(3), "EMPTY   TXT", kArchive, 0, 1); }, kTruncated},
    {"SubdirectoryFileTruncated", [](VolumeBuilder& v) { v.put32(v.dirEntry(6, 2) + 28, 1025); }, kTruncated},
    {"DirectorySizeFieldIgnored", [](VolumeBuilder& v) { v.put32(v.rootEntry(2) + 28, 1 << 20); }, nullptr},

    // Finding the system file.
    {"EmptySystemFile",
     [](VolumeBuilder& v) { v.entry(v.rootEntry(0), "MPC2000 SYS", kArchive, 0, 0), v.link({}); }, nullptr, 0},
    {"SecondSystemFile", [](VolumeBuilder& v) { v.file(v.rootEntry(3), "MPC2000 SYS", kArchive, {9}, 10, 4); },
     kDuplicate},
    {"SecondSystemFileEmpty", [](VolumeBuilder& v) { v.entry(v.rootEntry(3), "MPC2000 SYS", kArchive, 0, 0); },
     kDuplicate},
    {"ReadOnlySystemFile", [](VolumeBuilder& v) { v.bytes[v.rootEntry(0) + 11] |= 0x01; }, kDuplicate},
    {"HiddenSystemArchiveBits", [](VolumeBuilder& v) { v.bytes[v.rootEntry(0) + 11] = 0x26; }, nullptr},
    {"LowerCaseName", [](VolumeBuilder& v) { v.entry(v.rootEntry(0), "mpc2000 sys", kArchive, 2, 1200); }, kNotFound},
    {"NameWithoutPadding", [](VolumeBuilder& v) { v.entry(v.rootEntry(0), "MPC2000SYS ", kArchive, 2, 1200); },
     kNotFound},
    {"EndMarkBeforeSystemFile",
     [](VolumeBuilder& v) {
       // A zero first byte in slot 0 ends the root directory, so the system entry written to slot
       // 3 is never reached.
       v.entry(v.rootEntry(3), "MPC2000 SYS", kArchive, 2, 1200);
       v.bytes[v.rootEntry(0)] = 0x00;
     },
     kNotFound},
    {"SystemFileOnlyInSubdirectory",
     [](VolumeBuilder& v) {
       // Only the root is searched. The correctly named entry in SAMPLES does not count, and the
       // root file now has another name.
       v.entry(v.rootEntry(0), "OTHER   SYS", kArchive, 2, 1200);
       v.entry(v.dirEntry(6, 3), "MPC2000 SYS", kArchive, 0, 0);
     },
     kNotFound},
    {"SubdirectoryValidatedBeforeNotFound",
     [](VolumeBuilder& v) {
       // The whole tree is validated before not-found is reported, so the bad high word inside
       // SAMPLES wins.
       v.entry(v.rootEntry(0), "OTHER   SYS", kArchive, 2, 1200);
       v.put16(v.dirEntry(6, 2) + 20, 1);
     },
     kEntry},
    {"SystemNamedDirectory",
     [](VolumeBuilder& v) {
       // An entry with the right name but the directory attribute is walked as a directory, not
       // taken as the system file.
       v.entry(v.rootEntry(0), "MPC2000 SYS", kDirectory, 9, 0);
       v.link({9});
     },
     kNotFound},
    {"SystemNamedDirectoryWithoutCluster",
     [](VolumeBuilder& v) { v.entry(v.rootEntry(0), "MPC2000 SYS", kDirectory, 0, 0); }, kDirectoryBad},

    // The end mark ends a directory across its clusters; without it the next cluster counts.
    {"EndMarkEndsWholeDirectory",
     [](VolumeBuilder& v) {
       // SAMPLES grows into cluster 10, whose first entry is made non-free with a bad high word.
       // The end mark already in cluster 6 stops the walk before it.
       v.link({6, 10});
       v.put16(v.dirEntry(10, 0) + 20, 1), v.bytes[v.dirEntry(10, 0)] = 'X';
     },
     nullptr},
    {"SecondDirectoryClusterWalked",
     [](VolumeBuilder& v) {
       v.link({6, 10});
       // Filling slots 3 to 15 removes that end mark, so the walk continues into cluster 10 and
       // meets the bad entry.
       for (std::int64_t i = 3; i < 16; ++i) v.entry(v.dirEntry(6, i), "FILLER     ", kArchive, 0, 0);
       v.put16(v.dirEntry(10, 0) + 20, 1), v.bytes[v.dirEntry(10, 0)] = 'X';
     },
     kEntry},
    {"NestedDirectoriesWalked",
     [](VolumeBuilder& v) {
       // DEEP inside INNER has a size but no cluster, so refusing it proves the walk goes two
       // levels down.
       addInner(v);
       v.entry(v.dirEntry(9, 2), "DEEP    BIN", kArchive, 0, 1);
     },
     kTruncated},
};

INSTANTIATE_TEST_SUITE_P(Fixtures, FatImageConstruction, ::testing::ValuesIn(kWalkCases),
                         [](const ::testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.name); });

// Cluster-count and FAT-size boundaries. Each volume holds a one-byte MPC2000.SYS in its last
// cluster, so acceptance also proves the highest FAT entry is read inside the table.
struct TableCase {
  // One geometry and its expected outcome. fat12 is checked only when the volume is accepted.
  const char* name;
  Geometry geometry;
  const char* message;
  bool fat12 = true;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const TableCase& c, std::ostream* out) { *out << c.name; }

class FatImageAllocationTable : public ::testing::TestWithParam<TableCase> {};

// An accepted volume must report the cluster count it was built with and the table width that
// count implies.
TEST_P(FatImageAllocationTable, AcceptsOnlySupportedClusterCountsAndTableSizes) {
  const TableCase& c = GetParam();
  VolumeBuilder v{c.geometry};
  // The only file takes the highest cluster number, clusters + 1. A volume with no clusters gets
  // no file.
  if (c.geometry.clusters > 0) v.file(v.rootEntry(0), "MPC2000 SYS", kArchive, {c.geometry.clusters + 1}, 1, 5);
  const std::optional<std::string> got = refusal(v.bytes);
  if (c.message != nullptr) {
    EXPECT_EQ(got, std::optional<std::string>(c.message));
    return;
  }
  ASSERT_EQ(got, std::nullopt);
  const FATImage image{ByteView(v.bytes)};
  EXPECT_EQ(image.clusters(), c.geometry.clusters);
  EXPECT_EQ(image.fat12(), c.fat12);
  EXPECT_EQ(image.system(), v.contents({c.geometry.clusters + 1}, 1));
}

// Builds a geometry with the given cluster count and table size. It defaults to one table copy,
// unlike the builder's two.
Geometry sized(std::int64_t clusters, std::int64_t sectorsPerFat, std::int64_t fats = 1) {
  Geometry g;
  g.clusters = clusters;
  g.sectorsPerFat = sectorsPerFat;
  g.fats = fats;
  return g;
}

// FAT12 ends at 4078 clusters, whose highest number 4079 is 0xFEF. With 4079 clusters it would be
// 0xFF0, a reserved value, so counts 4079 to 4084 are refused and 4085 is FAT16. FAT16 ends the
// same way at 65518, whose highest number is 0xFFEF. Fat16Smallest needs 4087 two-byte entries, or
// 8174 bytes: 16 sectors (8192) hold them, 15 (7680) do not.
const TableCase kTableCases[] = {
    {"NoWholeCluster", {.sectorsPerCluster = 2, .clusters = 0, .extraSectors = 1}, kTable},
    {"OneCluster", sized(1, 1), nullptr},
    {"TrailingSectorOutsideClusters", {.sectorsPerCluster = 2, .clusters = 5, .extraSectors = 1}, nullptr},
    {"Fat12OddCountFitsExactly", sized(1021, 3), nullptr},
    {"Fat12EvenCountNeedsExtraByte", sized(1022, 3), kTable},
    {"Fat12EvenCountWithRoom", sized(1022, 4), nullptr},
    {"Fat12Largest", sized(4078, 12, 2), nullptr},
    {"Clusters4079", sized(4079, 16), kTable},
    {"Clusters4084", sized(4084, 16), kTable},
    {"Fat16Smallest", sized(4085, 16, 2), nullptr, false},
    {"Fat16TableShort", sized(4085, 15), kTable},
    {"Fat16Largest", sized(65518, 256), nullptr, false},
    {"Clusters65519", sized(65519, 256), kTable},
};

INSTANTIATE_TEST_SUITE_P(Boundaries, FatImageAllocationTable, ::testing::ValuesIn(kTableCases),
                         [](const ::testing::TestParamInfo<TableCase>& info) { return std::string(info.param.name); });

TEST(FatImageLayout, Floppy720k) {
  // Two FAT copies of 3 sectors after one reserved sector put the root at 512 + 3072 = 3584. Its
  // 112 entries take 3584 bytes, so data starts at 7168, and (1440 − 14) / 2 gives 713 two-sector
  // clusters.
  VolumeBuilder v{{.sectorsPerCluster = 2, .rootEntries = 112, .sectorsPerFat = 3, .clusters = 713}};
  v.file(v.rootEntry(0), "MPC2000 SYS", kArchive, {2}, 1, 1);
  ASSERT_EQ(v.bytes.size(), 1440u * 512);
  const FATImage image{ByteView(v.bytes)};
  EXPECT_EQ(image.sector(), 512);
  EXPECT_EQ(image.clusterBytes(), 1024);
  EXPECT_EQ(image.fatStart(), 512);
  EXPECT_EQ(image.fatBytes(), 1536);
  EXPECT_EQ(image.fatCount(), 2);
  EXPECT_EQ(image.rootStart(), 3584);
  EXPECT_EQ(image.rootEntries(), 112);
  EXPECT_EQ(image.dataStart(), 7168);
  EXPECT_EQ(image.clusters(), 713);
  EXPECT_TRUE(image.fat12());
}

TEST(FatImageLayout, RootDirectoryPaddedToWholeSectors) {
  // 17 entries take 544 bytes, rounded up to two whole sectors. Data therefore starts 1024 bytes
  // after the root, and 20 clusters remain.
  VolumeBuilder v{{.rootEntries = 17}};
  v.file(v.rootEntry(0), "MPC2000 SYS", kArchive, {2}, 1, 1);
  const FATImage image{ByteView(v.bytes)};
  EXPECT_EQ(image.rootStart(), 1536);
  EXPECT_EQ(image.dataStart(), 1536 + 1024);
  EXPECT_EQ(image.clusters(), 20);
}

TEST(FatImageLayout, LargerSectorsAndClusters) {
  // Two reserved 2048-byte sectors put the table at 4096, and one one-sector table puts the root
  // at 6144. The 64 entries fill one 2048-byte sector, so data starts at 8192.
  VolumeBuilder v{{.sector = 2048, .sectorsPerCluster = 4, .reservedSectors = 2, .fats = 1, .rootEntries = 64,
                   .clusters = 30}};
  // The chain runs from cluster 7 back to cluster 3, and the file ends 5 bytes into cluster 3.
  // system() must follow chain order rather than cluster order, and stop at the size.
  v.file(v.rootEntry(0), "MPC2000 SYS", kArchive, {7, 3}, 8192 + 5, 6);
  const FATImage image{ByteView(v.bytes)};
  EXPECT_EQ(image.clusterBytes(), 8192);
  EXPECT_EQ(image.fatStart(), 4096);
  EXPECT_EQ(image.rootStart(), 4096 + 2048);
  EXPECT_EQ(image.dataStart(), 4096 + 2048 + 2048);
  EXPECT_EQ(image.system(), v.contents({7, 3}, 8192 + 5));
}

TEST(FatImageConstruction, LeavesInputAloneAndAgreesWithMovedBuffer) {
  // Building from a view must leave the caller's bytes alone, and building from a moved buffer
  // must give the same image and system file.
  VolumeBuilder v = standardVolume();
  const Bytes before = v.bytes;
  const FATImage copied{ByteView(v.bytes)};
  EXPECT_EQ(v.bytes, before);
  const FATImage moved{Bytes(v.bytes)};
  EXPECT_EQ(copied.bytes(), before);
  EXPECT_EQ(moved.bytes(), before);
  EXPECT_EQ(moved.system(), copied.system());

  // A nonzero high word makes construction throw, and the input must stay unchanged even then.
  v.put16(v.rootEntry(0) + 20, 1);
  const Bytes broken = v.bytes;
  EXPECT_THROW(FATImage{ByteView(v.bytes)}, UpdateFailure);
  EXPECT_EQ(v.bytes, broken);
}

}  // namespace
}  // namespace sysmender
