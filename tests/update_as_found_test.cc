// SPDX-License-Identifier: GPL-3.0-or-later
// The command's write: the file identified once, under the write's own lock.

#include <sys/file.h>

#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "demo_profile.h"
#include "lock_holder.h"
#include "progress_recording.h"

namespace sysmender {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

using testing::entries;

class UpdateAsFound : public ::testing::Test, protected testing::ProgressRecording {
 protected:
  // Runs the write; returns the state it found, or the sentence it failed with.
  std::string run(const fs::path& source, bool restore) {
    std::optional<FirmwareState> found;
    const std::string failure = recorded(
        [&](const ProgressCallback& progress) { found = engine.updateAsFound(source, restore, progress); }, "");
    if (!found) return failure;
    return *found == FirmwareState::original ? "original" : "updated";
  }

  TempDir profileDir;
  TempDir dir;
  FirmwareEngine engine = testing::engineFor(profileDir, testing::demoProfileText());
};

// Each kind there and back, with what the file holds after each step; a write that is not
// needed writes nothing and reports nothing after the lock's 0.1.
TEST_F(UpdateAsFound, WritesOnlyWhatIsNeededForEachKind) {
  const Bytes image = testing::floppyHolding(testing::demoSystem().original);
  const struct {
    const char* name;
    Bytes original;
    std::function<Bytes(const Bytes&)> system;  // the system the file holds
  } kinds[] = {
      {"MPC2000.SYS", testing::demoSystem().original, [](const Bytes& b) { return b; }},
      {"FLOPPY.HFE", testing::demoHfe().original, [](const Bytes& b) { return b; }},
      {"DISK.IMG", image, [](const Bytes& b) { return FATImage(b).system(); }},
  };
  const Bytes hfeUpdated = testing::demoHfe().updated;
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    TempDir folder;
    const fs::path source = folder / kind.name;
    tool_io::writeFile(source, kind.original);
    const Bytes wantedOriginal = kind.system(kind.original);
    const Bytes wantedUpdated =
        std::string(kind.name) == "FLOPPY.HFE" ? hfeUpdated : testing::demoSystem().updated;

    ASSERT_EQ(run(source, false), "original");
    EXPECT_EQ(fractions(), (std::vector<double>{0.1, 0.3, 0.5, 0.7, 1.0}));
    EXPECT_EQ(reports.back().sentence.rfind("Updated in place and verified. Recovery copy: " + std::string(kind.name) +
                                                ".backup-", 0),
              0u);
    EXPECT_EQ(kind.system(tool_io::readFile(source)), wantedUpdated);
    EXPECT_EQ(entries(folder.path()).size(), 2u);

    const auto before = entries(folder.path());
    EXPECT_EQ(run(source, false), "updated");
    EXPECT_EQ(fractions(), std::vector<double>{0.1});
    EXPECT_EQ(entries(folder.path()), before) << "a write that was not needed left a file";

    ASSERT_EQ(run(source, true), "updated");
    EXPECT_EQ(reports.back().fraction, 1.0);
    EXPECT_EQ(reports.back().sentence.rfind("Restored in place and verified. Recovery copy: " + std::string(kind.name) +
                                                ".backup-", 0),
              0u);
    EXPECT_EQ(kind.system(tool_io::readFile(source)), wantedOriginal);
    EXPECT_EQ(run(source, true), "original");
    EXPECT_EQ(fractions(), std::vector<double>{0.1});
    EXPECT_EQ(entries(folder.path()).size(), 3u);
  }
}

// What cannot be written is refused before anything is written. What is found wrong under
// the lock comes after the lock's report, "Rechecking the selected location…", and a lock
// that cannot be had before it.
TEST_F(UpdateAsFound, RefusesBeforeWriting) {
  std::optional<testing::LockHolder> lock;
  const struct {
    const char* name;
    const char* file;
    std::function<Bytes()> bytes;
    std::function<void(const fs::path&)> meanwhile;
    std::string failure;  // its beginning
    bool locked = true;   // whether the lock was had and reported
  } cases[] = {
      {"not a supported system", "MPC2000.SYS", [] { return Bytes{1, 2, 3}; }, {},
       testing::unsupportedSentence()},
      {"an image holding an HFE image as its system", "DISK.IMG",
       [] { return testing::floppyHolding(testing::demoHfe().original); }, {}, "Invalid system in IMG."},
      {"a damaged image", "DISK.IMG",
       [] {
         Bytes image = testing::floppyHolding(testing::demoSystem().original);
         image[510] = 0;  // no boot signature
         return image;
       },
       {}, ""},
      {"a file another program reads under its lock", "MPC2000.SYS", [] { return testing::demoSystem().original; },
       [&](const fs::path& path) { lock.emplace(path, LOCK_SH); },
       "The file is unavailable, too large or in use. Close other disk tools and try again.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    const fs::path source = folder / c.file;
    const Bytes bytes = c.bytes();
    tool_io::writeFile(source, bytes);
    if (c.meanwhile) c.meanwhile(source);
    const std::string failure = run(source, false);
    lock.reset();
    EXPECT_NE(failure, "original");
    EXPECT_NE(failure, "updated");
    EXPECT_EQ(failure.rfind(c.failure, 0), 0u) << failure;
    ASSERT_EQ(reports.size(), c.locked ? 1u : 0u);
    if (c.locked) {
      EXPECT_EQ(reports[0].fraction, 0.1);
      EXPECT_EQ(reports[0].sentence, "Rechecking the selected location…");
    }
    EXPECT_EQ(entries(folder.path()), std::set<std::string>{c.file});
    EXPECT_EQ(tool_io::readFile(source), bytes);
  }
}

}  // namespace
}  // namespace sysmender
