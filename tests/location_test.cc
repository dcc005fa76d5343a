// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "demo_profile.h"
#include "firmware/sha256.h"

namespace sysmender {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// The sentence resolve gives for a folder whose top level holds no system file or more than one,
// as the "none" and "two" cases below show.
const std::string kExactlyOne = "The selected folder must contain exactly one MPC2000.SYS.";
const std::string kChoose = "Choose a folder containing MPC2000.SYS, or an IMG/HFE disk image.";

void touch(const fs::path& path) { tool_io::writeFile(path, Bytes{1}); }

// Folds both outcomes into one string, so a single EXPECT_EQ can compare either the resolved path
// or the failure sentence; any other exception, such as filesystem_error, is not caught and
// reaches the test, which MissingPathIsThePlatformsError relies on.
std::string resolveOutcome(const fs::path& location) {
  try {
    return FirmwareEngine::resolve(location).string();
  } catch (const UpdateFailure& f) {
    return f.message();
  }
}

TEST(Resolve, FolderGivesItsOneSystemFileInAnyLetterCase) {
  TempDir dir;
  // The "lower" folder holds the system file in lower case beside a hidden file; the hidden file
  // does not count toward the one file the folder must hold.
  fs::create_directories(dir / "lower");
  touch(dir / "lower" / "mpc2000.sys");
  touch(dir / "lower" / ".hidden");
  fs::create_directories(dir / "none" / "sub");
  touch(dir / "none" / "sub" / "MPC2000.SYS");  // below the folder: not searched
  // On a case-sensitive file system these are two files, so the folder fails the exactly-one rule
  // even though both names match.
  fs::create_directories(dir / "two");
  touch(dir / "two" / "MPC2000.SYS");
  touch(dir / "two" / "mpc2000.sys");
  // A folder named like an image is still searched as a folder: resolve treats a directory as a
  // folder whatever its extension.
  fs::create_directories(dir / "backup.img");
  touch(dir / "backup.img" / "MPC2000.SYS");
  // A subfolder with the system file's name is returned as the resolved path; the Inspect test
  // further down shows it is refused only when inspected, as notAFile.
  fs::create_directories(dir / "subfolder" / "MPC2000.SYS");

  // The resolved path keeps the letter case found on disk, not the canonical MPC2000.SYS.
  EXPECT_EQ(resolveOutcome(dir / "lower"), (dir / "lower" / "mpc2000.sys").string());
  EXPECT_EQ(resolveOutcome(dir / "none"), kExactlyOne);
  EXPECT_EQ(resolveOutcome(dir / "two"), kExactlyOne);
  EXPECT_EQ(resolveOutcome(dir / "backup.img"), (dir / "backup.img" / "MPC2000.SYS").string());
  EXPECT_EQ(resolveOutcome(dir / "subfolder"), (dir / "subfolder" / "MPC2000.SYS").string());
}

TEST(Resolve, FilesMustBeImagesByExtension) {
  TempDir dir;
  // "img" has no extension at all, so it is refused even though its name is the image suffix.
  for (const char* name : {"DISK.IMG", "disk.Img", "floppy.HFE", "MPC2000.SYS", "disk.bin", "img"}) touch(dir / name);
  EXPECT_EQ(resolveOutcome(dir / "DISK.IMG"), (dir / "DISK.IMG").string());
  EXPECT_EQ(resolveOutcome(dir / "disk.Img"), (dir / "disk.Img").string());
  EXPECT_EQ(resolveOutcome(dir / "floppy.HFE"), (dir / "floppy.HFE").string());
  // A system file picked directly is refused: it is reached only through its folder.
  EXPECT_EQ(resolveOutcome(dir / "MPC2000.SYS"), kChoose);
  EXPECT_EQ(resolveOutcome(dir / "disk.bin"), kChoose);
  EXPECT_EQ(resolveOutcome(dir / "img"), kChoose);
}

// A missing path throws the platform's filesystem_error, not an UpdateFailure, even when its
// extension names an image.
TEST(Resolve, MissingPathIsThePlatformsError) {
  TempDir dir;
  EXPECT_THROW(FirmwareEngine::resolve(dir / "absent"), fs::filesystem_error);
  EXPECT_THROW(FirmwareEngine::resolve(dir / "absent.img"), fs::filesystem_error);
}

class Inspect : public ::testing::Test {
 protected:
  TempDir dir;
  FirmwareEngine engine = testing::engineFor(dir, testing::demoProfileText());
};

TEST_F(Inspect, IdentifiesBySizeAndDigestNotByName) {
  tool_io::writeFile(dir / "floppy.hfe", testing::demoHfe().updated);
  // System bytes under an HFE name are still identified as "sys", so identity never comes from the
  // extension.
  tool_io::writeFile(dir / "odd.HFE", testing::demoSystem().original);  // a system under an image's name
  const Selection hfe = engine.inspect(dir / "floppy.hfe");
  EXPECT_EQ(hfe.profileID(), "hfe");
  EXPECT_EQ(hfe.state(), FirmwareState::updated);
  EXPECT_EQ(engine.inspect(dir / "odd.HFE").profileID(), "sys");
}

TEST_F(Inspect, SubfolderNamedLikeTheSystemIsUnavailable) {
  fs::create_directories(dir / "f" / "MPC2000.SYS");
  try {
    engine.inspect(FirmwareEngine::resolve(dir / "f"));
    FAIL();
  } catch (const UpdateFailure& f) {
    EXPECT_EQ(f.message(), "The file is unavailable, too large or in use. Close other disk tools and try again. "
                           "It is a folder, not a file.");
    EXPECT_EQ(f.kind(), FailureKind::notAFile);
  }
}

// An image is digested while it is still being read, piece by piece, and validated
// meanwhile: the digest is still the one of every byte of the file.
TEST_F(Inspect, ImageIsDescribedByTheDigestOfAllItsBytes) {
  const Bytes image = testing::floppyHolding(testing::demoSystem().updated);
  // 1 << 20 is 1,048,576 bytes; the assertion ensures the image spans more than one piece, so the
  // piecewise reading is actually exercised.
  ASSERT_GT(image.size(), std::size_t{1} << 20);  // more than one piece
  tool_io::writeFile(dir / "disk.img", image);
  const Selection selection = engine.inspect(dir / "disk.img");
  EXPECT_EQ(selection.profileID(), "img");
  EXPECT_EQ(selection.state(), FirmwareState::updated);
  // The digest matches a one-shot sha256 of the whole image, so reading in pieces neither skipped
  // nor repeated bytes.
  EXPECT_EQ(selection.sha256(), sha256Hex(image));
}

TEST_F(Inspect, ImgExtensionInAnyCaseOpensTheImage) {
  // Not a FAT volume: the image's own sentence shows it was read as one.
  tool_io::writeFile(dir / "DISK.IMG", testing::demoSystem().original);
  try {
    engine.inspect(dir / "DISK.IMG");
    FAIL();
  } catch (const UpdateFailure& f) {
    EXPECT_EQ(f.message(), "Use an unpartitioned FAT12/FAT16 IMG. Partitioned images and FAT32 are not supported.");
  }
}

}  // namespace
}  // namespace sysmender
