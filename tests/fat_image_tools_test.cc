// SPDX-License-Identifier: GPL-3.0-or-later
// FATImage against images made by mkfs.fat, mformat and mcopy, with fsck.fat and mtools as
// judges of the rebuilt images.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <tuple>

#include "fat_payload.h"
#include "fat_reference.h"
#include "fat_tools.h"
#include "fatimage/fat_image.h"
#include "temp_dir.h"

namespace sysmender {
namespace {

using fattest::chainOf;
using fattest::pseudoRandomBytes;
using fattest::readFile;
using fattest::runTool;
using fattest::runToolOrThrow;
using fattest::systemEntryOf;

const std::string kSystemPath = "::/MPC2000.SYS";

// Makes one image in a folder of its own and remembers what every live file should hold.
class ImageMaker {
 public:
  explicit ImageMaker(const std::filesystem::path& dir) : dir_(dir), image_((dir / "volume.img").string()) {}

  // mkfs.fat with fixed serial number and times, so every run formats the same bytes.
  void mkfs(std::vector<std::string> options, const std::string& kibibytes) {
    // --invariant has to come first and "-C image blocks" last, because mkfs.fat takes the device
    // and block count as its final arguments; -C makes it create the image file at that size.
    options.insert(options.begin(), "--invariant");
    options.insert(options.end(), {"-C", image_, kibibytes});
    runToolOrThrow("mkfs.fat", options);
  }
  void mformat(std::vector<std::string> options) {
    // -C creates the image file and -i names it; "::" is pushed last as the drive argument mformat
    // formats.
    options.insert(options.begin(), {"-C", "-i", image_});
    options.push_back("::");
    runToolOrThrow("mformat", options);
  }
  // Each host copy gets a fresh numbered name, so puts never overwrite one another's source.
  // Assigning into files replaces the recorded contents when a path is put twice, as
  // DeletedFormerSystemFile does with kSystemPath.
  void put(const std::string& path, std::size_t size, std::uint32_t seed) {
    const Bytes contents = pseudoRandomBytes(size, seed);
    const std::filesystem::path host = dir_ / ("host-" + std::to_string(hostFiles_++));
    fattest::writeFile(host, contents);
    runToolOrThrow("mcopy", {"-i", image_, host.string(), path});
    files[path] = contents;
  }
  void mkdir(const std::string& path) { runToolOrThrow("mmd", {"-i", image_, path}); }
  // The path also leaves files, so the rebuild test never asks mtype for a deleted file.
  void remove(const std::string& path) {
    runToolOrThrow("mdel", {"-i", image_, path});
    files.erase(path);
  }
  void attrib(const std::string& flags, const std::string& path) { runToolOrThrow("mattrib", {"-i", image_, flags, path}); }

  const std::string& image() const { return image_; }

  // Path in the image -> contents, for every live file.
  std::map<std::string, Bytes> files;

 private:
  std::filesystem::path dir_;
  std::string image_;
  int hostFiles_ = 0;
};

// name becomes the test name suffix through recipeName; make builds and fills the image and may
// throw if the tools did not give the layout the case depends on.
struct Recipe {
  const char* name;
  std::function<void(ImageMaker&)> make;
};

// Root files around the system file, nested folders and long names.
void populate(ImageMaker& m, std::size_t systemSize) {
  m.put("::/README.TXT", 300, 11);
  m.put(kSystemPath, systemSize, 12);
  m.put("::/DATA.BIN", 2000, 13);
  m.mkdir("::/SAMPLES");
  m.mkdir("::/SAMPLES/Drum kits");
  m.put("::/SAMPLES/KICK.WAV", 1800, 14);
  m.put("::/SAMPLES/Long sample name.wav", 2500, 15);
  m.put("::/SAMPLES/Drum kits/Program with a long name.pgm", 700, 16);
}

// Several lambdas join two calls with the comma operator; both calls still run, left to right.
const Recipe kRecipes[] = {
    {"Floppy1440", [](ImageMaker& m) { m.mkfs({}, "1440"), populate(m, 5000); }},
    {"Floppy1440Mformat", [](ImageMaker& m) { m.mformat({"-f", "1440"}), populate(m, 5000); }},
    {"Floppy720HiddenArchive",
     [](ImageMaker& m) {
       m.mformat({"-f", "720"});
       populate(m, 6000);
       // The hidden and archive bits leave the 0x18 directory and volume bits clear, so
       // systemEntryOf still treats the entry as the live system file.
       m.attrib("+h", kSystemPath);
       m.attrib("+a", kSystemPath);
     }},
    {"OneFatCopy", [](ImageMaker& m) { m.mkfs({"-f", "1"}, "1440"), populate(m, 5000); }},
    {"Clusters4KiB", [](ImageMaker& m) { m.mkfs({"-s", "8"}, "1440"), populate(m, 30000); }},
    {"Sectors1KiB", [](ImageMaker& m) { m.mkfs({"-S", "1024"}, "1440"), populate(m, 9000); }},
    {"DeletedFormerSystemFile",
     [](ImageMaker& m) {
       // Slots 0 and 1 are freed last and slot 0 is taken again at once, so the deleted
       // entry of the former system file survives in slot 1 next to the live one.
       m.mkfs({}, "1440");
       m.put("::/A.TXT", 100, 21);
       m.put(kSystemPath, 3000, 22);
       m.put("::/B.TXT", 100, 23);
       m.mkdir("::/SAMPLES");
       m.remove(kSystemPath);
       m.remove("::/A.TXT");
       m.put(kSystemPath, 4000, 24);
       m.put("::/SAMPLES/KICK.WAV", 1800, 25);
       const Bytes b = readFile(m.image());
       const FATImage probe{ByteView(b)};
       // Bytes 32 to 42 of the root are the 11 name bytes of slot 1; a first byte of 0xE5 marks a
       // deleted entry, so this checks that the old entry survived there.
       if (std::string(b.begin() + probe.rootStart() + 32, b.begin() + probe.rootStart() + 43) != "\xE5PC2000 SYS") {
         throw std::runtime_error("mtools no longer leaves the deleted entry in slot 1");
       }
     }},
    {"FragmentedSystemFile",
     [](ImageMaker& m) {
       m.mkfs({}, "1440");
       m.put("::/A.BIN", 1500, 31);
       m.put("::/B.BIN", 1000, 32);
       m.put("::/C.BIN", 1500, 33);
       m.put("::/D.BIN", 600, 34);
       m.remove("::/A.BIN");
       m.remove("::/C.BIN");
       m.put(kSystemPath, 5000, 35);
       m.put("::/E.BIN", 3000, 36);
       const Bytes b = readFile(m.image());
       const FATImage probe{ByteView(b)};
       const std::vector<std::int64_t> chain = chainOf(b, probe, systemEntryOf(b, probe));
       // adjacent_find returns end only when every cluster follows its predecessor by one, which
       // means the chain came out contiguous.
       if (std::adjacent_find(chain.begin(), chain.end(), [](auto a, auto c) { return c != a + 1; }) == chain.end()) {
         throw std::runtime_error("the system file came out contiguous");
       }
     }},
    // mkfs.fat rounds the size to whole tracks; 2/18 makes 4104 sectors a whole number of them.
    {"Fat12MostClustersNearlyFull",
     [](ImageMaker& m) {
       m.mkfs({"-F", "12", "-r", "16", "-s", "1", "-g", "2/18"}, "2052");
       // With 512-byte clusters this file takes ceil(2070000/512) = 4043 of the 4078 clusters,
       // leaving 35. The 10 of the system file and the 2 of TAIL.BIN then leave 23 free.
       m.put("::/BIG.BIN", 2'070'000, 41);
       m.put(kSystemPath, 5000, 42);
       m.put("::/TAIL.BIN", 600, 43);
       const Bytes b = readFile(m.image());
       if (FATImage{ByteView(b)}.clusters() != 4078) throw std::runtime_error("mkfs.fat made another cluster count");
     }},
    // mkfs.fat will not make fewer than 4087 FAT16 clusters; the byte-built fixtures cover 4085.
    {"Fat16FewestClusters",
     [](ImageMaker& m) {
       // 2053 KiB is 4106 sectors of 512 bytes; with one FAT and 16 root entries this layout is
       // expected to give 4088 clusters.
       m.mkfs({"-F", "16", "-r", "16", "-s", "1", "-f", "1", "-g", "1/2"}, "2053");
       populate(m, 5000);
       const Bytes b = readFile(m.image());
       if (FATImage{ByteView(b)}.clusters() != 4088) throw std::runtime_error("mkfs.fat made another cluster count");
     }},
    {"Fat16Clusters512", [](ImageMaker& m) { m.mkfs({"-F", "16", "-s", "1"}, "8192"), populate(m, 100'000); }},
    {"Fat16Clusters1KiB", [](ImageMaker& m) { m.mkfs({"-F", "16", "-s", "2"}, "8192"), populate(m, 200'000); }},
};

// Lets gtest name a failing parameter by its recipe name instead of dumping the struct's bytes.
void PrintTo(const Recipe& recipe, std::ostream* out) { *out << recipe.name; }

std::string recipeName(const ::testing::TestParamInfo<Recipe>& info) { return info.param.name; }

class FatImageToolLayout : public ::testing::TestWithParam<Recipe> {};

// fsck.fat reads the same boot sector independently; its numbers must be ours.
TEST_P(FatImageToolLayout, MatchesFsckAndExtractsWhatMcopyStored) {
  sysmender::testing::TempDir dir;
  ImageMaker maker(dir.path());
  // A recipe that throws fails this test, as gtest reports the exception, before any layout is
  // compared.
  GetParam().make(maker);
  const Bytes bytes = readFile(maker.image());
  const FATImage image{ByteView(bytes)};
  // at throws if the recipe never recorded kSystemPath.
  EXPECT_EQ(image.system(), maker.files.at(kSystemPath));

  const std::string report = runToolOrThrow("fsck.fat", {"-n", "-v", maker.image()});
  // The first capture group of the first match is parsed. A missing line records a failure and
  // returns -1, so the EXPECT that follows fails as well.
  const auto number = [&](const char* pattern) -> std::int64_t {
    std::smatch match;
    if (!std::regex_search(report, match, std::regex(pattern))) {
      ADD_FAILURE() << "no \"" << pattern << "\" in:\n" << report;
      return -1;
    }
    return std::stoll(match[1]);
  };
  EXPECT_EQ(image.sector(), number(R"((\d+) bytes per logical sector)"));
  EXPECT_EQ(image.clusterBytes(), number(R"((\d+) bytes per cluster)"));
  EXPECT_EQ(image.fatStart(), number(R"(First FAT starts at byte (\d+))"));
  // "FATs?" also matches the singular wording fsck.fat prints for OneFatCopy's single FAT.
  EXPECT_EQ(image.fatCount(), number(R"((\d+) FATs?, \d+ bit entries)"));
  EXPECT_EQ(image.fat12() ? 12 : 16, number(R"(FATs?, (\d+) bit entries)"));
  EXPECT_EQ(image.fatBytes(), number(R"((\d+) bytes per FAT)"));
  EXPECT_EQ(image.rootStart(), number(R"(Root directory starts at byte (\d+))"));
  EXPECT_EQ(image.rootEntries(), number(R"((\d+) root directory entries)"));
  EXPECT_EQ(image.dataStart(), number(R"(Data area starts at byte (\d+))"));
  EXPECT_EQ(image.clusters(), number(R"((\d+) data clusters)"));
}

INSTANTIATE_TEST_SUITE_P(Recipes, FatImageToolLayout, ::testing::ValuesIn(kRecipes), recipeName);

enum class Growth { fewer, same, more };

void PrintTo(Growth growth, std::ostream* out) {
  *out << (growth == Growth::fewer ? "fewer" : growth == Growth::same ? "same" : "more") << " clusters";
}

// A payload length that needs fewer, as many or more clusters than the old file's, and that
// differs from the old length.
std::int64_t payloadLength(Growth growth, std::int64_t oldClusters, std::int64_t clusterBytes) {
  switch (growth) {
    case Growth::fewer:
      return std::max<std::int64_t>(1, oldClusters / 2 * clusterBytes - 11);
    case Growth::same:
      return (oldClusters - 1) * clusterBytes + clusterBytes / 3 + 1;
    case Growth::more:
      return (oldClusters + 2) * clusterBytes + 77;
  }
  // Reached only for a value outside the three enumerators.
  return 0;
}

class FatImageToolRebuild : public ::testing::TestWithParam<std::tuple<Recipe, Growth>> {};

TEST_P(FatImageToolRebuild, PassesFsckAndReadsBackWithMtools) {
  const auto& [recipe, growth] = GetParam();
  sysmender::testing::TempDir dir;
  ImageMaker maker(dir.path());
  recipe.make(maker);
  // before stays untouched, so it serves as the baseline for expectOnlySystemChanged.
  const Bytes before = readFile(maker.image());

  FATImage image{ByteView(before)};
  const std::int64_t entry = systemEntryOf(before, image);
  ASSERT_GE(entry, 0);
  const std::vector<std::int64_t> oldChain = chainOf(before, image, entry);
  // With 4 old clusters, fewer gives 2*clusterBytes-11 bytes, i.e. 2 clusters, which is still
  // fewer than the old 4.
  ASSERT_GE(oldChain.size(), 4u) << "the recipe's system file is too small to shrink";
  const std::int64_t length = payloadLength(growth, static_cast<std::int64_t>(oldChain.size()), image.clusterBytes());
  const Bytes payload = pseudoRandomBytes(static_cast<std::size_t>(length), 99);

  // The rebuilt bytes are written over the image so that fsck.fat and mtools judge the same file
  // FATImage produced.
  const Bytes after = image.replacingSystem(payload);
  fattest::writeFile(maker.image(), after);

  // runTool rather than runToolOrThrow, so a nonzero status shows up as a test failure carrying
  // fsck.fat's output.
  const sysmender::testing::ProcessResult fsck = runTool("fsck.fat", {"-n", maker.image()});
  EXPECT_EQ(fsck.status, 0) << fsck.out << fsck.err;
  EXPECT_EQ(fattest::asBytes(runToolOrThrow("mtype", {"-i", maker.image(), kSystemPath})), payload);
  // Every other live file must still read back byte for byte through mtools.
  for (const auto& [path, contents] : maker.files) {
    if (path == kSystemPath) continue;
    EXPECT_EQ(fattest::asBytes(runToolOrThrow("mtype", {"-i", maker.image(), path})), contents) << path;
  }

  // entry is reused because the rebuild may change only bytes 26 to 31 of that entry, never move
  // it.
  const FATImage reparsed{ByteView(after)};
  const std::vector<std::int64_t> newChain = chainOf(after, reparsed, entry);
  // Ceiling division: 4779 bytes over 512-byte clusters gives 10.
  const std::size_t expectedClusters = static_cast<std::size_t>((length + image.clusterBytes() - 1) / image.clusterBytes());
  ASSERT_EQ(newChain.size(), expectedClusters);
  // The old clusters come first, in their old order.
  const std::size_t kept = std::min(oldChain.size(), newChain.size());
  EXPECT_TRUE(std::equal(oldChain.begin(), oldChain.begin() + static_cast<std::ptrdiff_t>(kept), newChain.begin()));
  fattest::expectOnlySystemChanged(before, after, reparsed, entry, oldChain, newChain, length);
}

std::string rebuildName(const ::testing::TestParamInfo<std::tuple<Recipe, Growth>>& info) {
  // Indexed by the enum's order: fewer, same, more.
  static const char* const growth[] = {"Fewer", "Same", "More"};
  return std::string(std::get<0>(info.param).name) + "_" + growth[static_cast<int>(std::get<1>(info.param))] + "Clusters";
}

// Combine runs every recipe with each of the three growths, 36 cases, named for example
// Floppy1440_MoreClusters.
INSTANTIATE_TEST_SUITE_P(Recipes, FatImageToolRebuild,
                         ::testing::Combine(::testing::ValuesIn(kRecipes),
                                            ::testing::Values(Growth::fewer, Growth::same, Growth::more)),
                         rebuildName);

}  // namespace
}  // namespace sysmender
