// SPDX-License-Identifier: GPL-3.0-or-later
// What a write removes before it adds files of its own: only regular files that writes
// of this very target created, matched by name, type and UUID.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <set>

#include "demo_profile.h"
#include "engine/leftovers.h"
#include "engine/recovery_copies.h"
#include "progress_recording.h"

namespace sysmender {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

const std::string kToken = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
const std::string t1 = "11111111-0000-0000-0000-000000000000", t2 = "22222222-0000-0000-0000-000000000000",
                  t3 = "33333333-0000-0000-0000-000000000000";

std::set<std::string> names(const std::vector<Leftover>& found) {
  std::set<std::string> out;
  for (const Leftover& leftover : found) out.insert(leftover.path.filename().string());
  return out;
}

class LeftoverRemoval : public ::testing::Test, protected testing::ProgressRecording {
 protected:
  std::string recover(const fs::path& target, const fs::path& copy) {
    return recorded([&](const ProgressCallback& progress) { engine.recover(target, copy, progress); }, "<written>");
  }
  std::string update(const fs::path& target) {
    const Selection shown = engine.inspect(target);
    return recorded([&](const ProgressCallback& progress) { engine.update(target, shown, false, progress); },
                    "<written>");
  }
  void clear() {
    for (const auto& e : fs::directory_iterator(dir.path())) fs::remove_all(e.path());
  }

  TempDir profileDir;
  TempDir dir;
  FirmwareEngine engine = testing::engineFor(profileDir, testing::demoProfileText());
  const fs::path target = dir / "MPC2000.SYS";
  const fs::path copy = dir / ("MPC2000.SYS.backup-" + kToken);
};

// A recovery into a deleted file's name holds that name under its own lock and removes
// every leftover of the file there, whichever write left it: an unfinished copy, the
// temporary file of an update (tied by its copy's UUID) and that of an earlier recovery
// into the name. Another file's leftovers stay, and so does every copy.
TEST_F(LeftoverRemoval, RecoverIntoAMissingNameRemovesEveryLeftoverOfItsTarget) {
  tool_io::writeFile(copy, testing::demoSystem().original);
  tool_io::writeFile(dir / ("MPC2000.SYS.backup-" + t1), testing::demoSystem().updated);
  tool_io::writeFile(dir / ("DISK.IMG.backup-" + t2), Bytes{1});
  const std::set<std::string> mine{".MPC2000.SYS.backup-" + t2 + ".partial", ".mpc-update-" + t1 + ".partial",
                                   ".MPC2000.SYS.mpc-update-" + t3 + ".partial"};
  const std::set<std::string> others{".DISK.IMG.backup-" + t3 + ".partial", ".mpc-update-" + t2 + ".partial",
                                     ".DISK.IMG.mpc-update-" + t1 + ".partial"};
  for (const auto* set : {&mine, &others}) {
    for (const std::string& name : *set) tool_io::writeFile(dir / name, Bytes(10, 7));
  }
  ASSERT_EQ(names(leftovers(target)), mine);
  ASSERT_EQ(names(leftovers(dir / "DISK.IMG")), others);

  ASSERT_EQ(recover(target, copy), "<written>");
  EXPECT_EQ(tool_io::readFile(target), testing::demoSystem().original);
  std::set<std::string> expected{"MPC2000.SYS", copy.filename().string(), "MPC2000.SYS.backup-" + t1,
                                 "DISK.IMG.backup-" + t2};
  expected.insert(others.begin(), others.end());
  EXPECT_EQ(testing::entries(dir.path()), expected);
}

// Only a regular file is ever a leftover: a symbolic link, a FIFO or a folder under a
// leftover's name was not made by a write. It is not listed, and it stays through every
// write of the file: an update, and a recovery into the missing name.
TEST_F(LeftoverRemoval, ALinkAFifoOrAFolderUnderALeftoversNameStays) {
  const struct {
    const char* what;
    std::function<void(const fs::path&)> make;
    fs::file_type type;
  } things[] = {
      {"a symbolic link", [&](const fs::path& at) { fs::create_symlink(dir / "elsewhere", at); }, fs::file_type::symlink},
      {"a FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, fs::file_type::fifo},
      {"an empty folder", [](const fs::path& at) { fs::create_directory(at); }, fs::file_type::directory},
  };
  const std::string leftoverNames[] = {".MPC2000.SYS.backup-" + t1 + ".partial", ".mpc-update-" + kToken + ".partial",
                                       ".MPC2000.SYS.mpc-update-" + t3 + ".partial"};
  const struct {
    const char* what;
    bool targetThere;
  } writes[] = {{"an update", true}, {"a recovery into the missing name", false}};
  for (const auto& thing : things) {
    for (const auto& write : writes) {
      SCOPED_TRACE(std::string(thing.what) + " through " + write.what);
      clear();
      tool_io::writeFile(copy, testing::demoSystem().original);
      tool_io::writeFile(dir / "elsewhere", Bytes{5});
      if (write.targetThere) tool_io::writeFile(target, testing::demoSystem().original);
      for (const std::string& name : leftoverNames) thing.make(dir / name);
      EXPECT_TRUE(leftovers(target).empty());

      EXPECT_EQ(write.targetThere ? update(target) : recover(target, copy), "<written>");
      for (const std::string& name : leftoverNames) {
        EXPECT_EQ(fs::symlink_status(dir / name).type(), thing.type) << name;
      }
      EXPECT_EQ(tool_io::readFile(dir / "elsewhere"), Bytes{5});
    }
  }
}

// A UUID that copies of two files share (one duplicated and renamed by hand) ties its
// temporary file to neither: it is listed for neither and no write of either removes it.
TEST_F(LeftoverRemoval, ATemporaryFileOfAUuidTwoFilesShareIsNeithers) {
  const fs::path image = dir / "DISK.IMG";
  const std::string temporary = ".mpc-update-" + kToken + ".partial";
  tool_io::writeFile(target, testing::demoSystem().original);
  tool_io::writeFile(copy, testing::demoSystem().original);
  tool_io::writeFile(dir / ("DISK.IMG.backup-" + kToken), Bytes{1});
  tool_io::writeFile(dir / temporary, Bytes(20, 2));
  EXPECT_TRUE(leftovers(target).empty());
  EXPECT_TRUE(leftovers(image).empty());

  ASSERT_EQ(update(target), "<written>");
  EXPECT_EQ(tool_io::readFile(dir / temporary), Bytes(20, 2));
}

}  // namespace
}  // namespace sysmender
