// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/file.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <map>

#include "demo_profile.h"
#include "engine/recovery_copies.h"
#include "lock_holder.h"
#include "progress_recording.h"

namespace sysmender {
namespace {

using testing::LockHolder;
using testing::TempDir;
namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

const std::string kToken = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
const std::string kUnavailable =
    "The file is unavailable, too large or in use. Close other disk tools and try again.";

std::string refusal(const std::string& targetName) {
  return "The chosen file is not a recovery copy of " + targetName + " in its folder. Nothing was written.";
}

// Every entry below `folder` with its bytes ("/" for a folder, "->" and its target for a link).
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(e.path(), folder).string();
    if (e.is_symlink()) out[name] = "->" + fs::read_symlink(e.path()).string();
    else if (e.is_directory()) out[name] = "/";
    else {
      const Bytes bytes = tool_io::readFile(e.path());
      out[name] = std::string(bytes.begin(), bytes.end());
    }
  }
  return out;
}

void setModified(const fs::path& path, std::time_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

std::vector<std::string> names(const std::vector<RecoveryCopy>& copies) {
  std::vector<std::string> out;
  for (const auto& c : copies) out.push_back(c.path.filename().string());
  return out;
}

class RecoveryCopies : public ::testing::Test, protected testing::ProgressRecording {
 protected:
  std::string recover(const fs::path& target, const fs::path& backup) {
    return recorded([&](const ProgressCallback& progress) { engine.recover(target, backup, progress); },
                    "<recovered>");
  }
  std::string inspectCopy(const fs::path& target, const fs::path& backup) {
    try {
      const Selection s = engine.inspectCopy(target, backup);
      return s.profileID() + (s.state() == FirmwareState::original ? " original" : " updated");
    } catch (const UpdateFailure& f) {
      return f.message();
    }
  }
  // The copies of `target` not in `known`.
  std::vector<fs::path> newCopies(const fs::path& target, const std::vector<fs::path>& known) {
    std::vector<fs::path> out;
    for (const auto& c : recoveryCopies(target)) {
      if (std::find(known.begin(), known.end(), c.path) == known.end()) out.push_back(c.path);
    }
    return out;
  }

  TempDir profileDir;
  TempDir dir;
  FirmwareEngine engine = testing::engineFor(profileDir, testing::demoProfileText());
};

TEST(RecoveryCopyName, IsTheTargetsNameBackupAndAnUpperCaseToken) {
  struct Case {
    std::string name;
    bool accepted;
  } cases[] = {
      {"MPC2000.SYS.backup-" + kToken, true},
      {"MPC2000.SYS.backup-" + std::string("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"), false},  // not as written
      {"mpc2000.sys.backup-" + kToken, false},     // another file's copy
      {"MPC2000.SYS.backup-" + kToken + "0", false},
      {"MPC2000.SYS.backup-" + kToken.substr(1), false},
      {"MPC2000.SYS.backup-0F1E2D3C4-B5A-6978-8796-A5B4C3D2E1F0", false},  // hyphen moved
      {"MPC2000.SYS.backup-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1FG", false},
      {"MPC2000.SYS.copy-" + kToken, false},
      {"XMPC2000.SYS.backup-" + kToken, false},
      {"MPC2000.SYS", false},
      {".mpc-update-" + kToken + ".partial", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isRecoveryCopyName("MPC2000.SYS", c.name), c.accepted) << c.name;
  EXPECT_FALSE(isRecoveryCopyName("", ".backup-" + kToken));
}

TEST_F(RecoveryCopies, ListsOnlyTheTargetsOwnCopiesNewestFirst) {
  const fs::path target = dir / "MPC2000.SYS";
  tool_io::writeFile(target, testing::demoSystem().original);
  const std::string copy = "MPC2000.SYS.backup-";
  // Things that look like copies but are not copies of this target in this folder.
  tool_io::writeFile(dir / ("MPC2000.SYS.backup-" + std::string("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0")), Bytes{1});
  tool_io::writeFile(dir / ("OTHER.SYS.backup-" + kToken), Bytes{1});
  tool_io::writeFile(dir / (".mpc-update-" + kToken + ".partial"), Bytes{1});
  fs::create_directories(dir / ("MPC2000.SYS.backup-" + std::string("00000000-0000-0000-0000-000000000001")));
  fs::create_directories(dir / "sub");
  tool_io::writeFile(dir / ("sub/" + copy + kToken), Bytes{1});
  fs::create_symlink(dir / ("sub/" + copy + kToken), dir / (copy + "00000000-0000-0000-0000-000000000002"));
  EXPECT_TRUE(recoveryCopies(target).empty());

  const std::string a = copy + "AAAAAAAA-0000-0000-0000-000000000000";
  tool_io::writeFile(dir / a, Bytes(300, 7));
  setModified(dir / a, 1'700'000'000);
  const auto one = recoveryCopies(target);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].path, dir / a);
  EXPECT_EQ(one[0].size, 300u);
  EXPECT_EQ(one[0].modified, Clock::from_time_t(1'700'000'000));

  // Name order and time order disagree, so only the times can give this order; equal
  // times fall back to the name.
  const std::string b = copy + "BBBBBBBB-0000-0000-0000-000000000000";
  const std::string c = copy + "CCCCCCCC-0000-0000-0000-000000000000";
  const std::string d = copy + "DDDDDDDD-0000-0000-0000-000000000000";
  tool_io::writeFile(dir / b, Bytes(10, 1));
  tool_io::writeFile(dir / c, Bytes(20, 2));
  tool_io::writeFile(dir / d, Bytes(30, 3));
  setModified(dir / b, 1'800'000'000);
  setModified(dir / c, 1'600'000'000);
  setModified(dir / d, 1'700'000'000);
  const auto several = recoveryCopies(target);
  EXPECT_EQ(names(several), (std::vector<std::string>{b, a, d, c}));
  EXPECT_EQ(several[0].size, 10u);
  EXPECT_EQ(several[3].size, 20u);

  EXPECT_THROW(recoveryCopies(dir / "missing/MPC2000.SYS"), fs::filesystem_error);
}

TEST_F(RecoveryCopies, InspectCopyIdentifiesEachCopyAsItsTargetAndNamesWhatCannotBeRead) {
  const Bytes image = testing::floppyHolding(testing::demoSystem().updated);
  tool_io::writeFile(dir / "MPC2000.SYS", testing::demoSystem().original);
  tool_io::writeFile(dir / "DISK.IMG", image);
  struct Case {
    const char* what;
    std::string target;
    Bytes content;
    std::string expected;  // profile and state, or the sentence
    bool locked = false;
  } cases[] = {
      {"original system", "MPC2000.SYS", testing::demoSystem().original, "sys original"},
      {"updated system", "MPC2000.SYS", testing::demoSystem().updated, "sys updated"},
      {"whole image of an IMG", "DISK.IMG", image, "img updated"},
      {"bare system beside an IMG", "DISK.IMG", testing::demoSystem().original,
       "Use an unpartitioned FAT12/FAT16 IMG."},
      {"unsupported bytes", "MPC2000.SYS", Bytes(4096, 0xA5), "Unsupported file."},
      {"empty", "MPC2000.SYS", Bytes{}, kUnavailable},
      {"locked by another program", "MPC2000.SYS", testing::demoSystem().original, kUnavailable, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char token[37];
    std::snprintf(token, sizeof token, "%08X-0000-0000-0000-000000000000", ++n);
    const fs::path copy = dir / (c.target + ".backup-" + token);
    tool_io::writeFile(copy, c.content);
    std::optional<LockHolder> lock;
    if (c.locked) lock.emplace(copy, LOCK_EX);
    const std::string outcome = inspectCopy(dir / c.target, copy);
    EXPECT_EQ(outcome.substr(0, c.expected.size()), c.expected) << outcome;
    // A copy that cannot be read is still listed, so the user learns why.
    const auto listed = names(recoveryCopies(dir / c.target));
    EXPECT_NE(std::find(listed.begin(), listed.end(), copy.filename().string()), listed.end());
  }
  EXPECT_EQ(inspectCopy(dir / "MPC2000.SYS", dir / "DISK.IMG"), refusal("MPC2000.SYS"));
}

TEST_F(RecoveryCopies, RecoverPutsTheCopyBackOverACorruptedTargetAndKeepsIt) {
  const Bytes garbage = demo::Random(11).bytes(5000);
  struct Case {
    const char* what;
    std::string fileName;
    Bytes original;
    bool throughAlias;  // the copy named through a link to the same folder
  } cases[] = {
      {"system in a folder", "MPC2000.SYS", testing::demoSystem().original, false},
      {"HFE image", "FLOPPY.HFE", testing::demoHfe().original, false},
      {"IMG image, exact bytes back", "DISK.IMG", testing::floppyHolding(testing::demoSystem().original), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : fs::directory_iterator(dir.path())) fs::remove_all(e.path());
    const fs::path target = dir / c.fileName;
    tool_io::writeFile(target, c.original);
    engine.update(target, engine.inspect(target), false, [](double, const std::string&) {});
    const auto first = recoveryCopies(target);
    ASSERT_EQ(first.size(), 1u);
    // Half a write: the start of the updated file and nothing after it.
    Bytes corrupted = tool_io::readFile(target);
    corrupted.resize(corrupted.size() / 2);
    tool_io::writeFile(target, corrupted);

    fs::create_directory_symlink(dir.path(), dir / "alias");
    const fs::path backup = c.throughAlias ? dir / "alias" / first[0].path.filename() : first[0].path;
    ASSERT_EQ(recover(target, backup), "<recovered>");
    EXPECT_EQ(tool_io::readFile(target), c.original);
    EXPECT_EQ(tool_io::readFile(first[0].path), c.original) << "the copy put back was changed";
    const auto made = newCopies(target, {first[0].path});
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(tool_io::readFile(made[0]), corrupted);
    EXPECT_EQ(snapshot(dir.path()).size(), 4u) << "target, alias and two copies, nothing else";
    EXPECT_EQ(fractions(), (std::vector<double>{0.1, 0.3, 0.5, 0.7, 1.0}));
    EXPECT_EQ(reports.back().sentence,
              "Recovered in place and verified. Recovery copy: " + made[0].filename().string());
    EXPECT_EQ(engine.inspect(target).state(), FirmwareState::original);
  }

  // Whatever the copy holds goes back, supported or not; a second call with the same copy
  // would change nothing, and writes nothing.
  const fs::path target = dir / "MPC2000.SYS";
  const fs::path odd = dir / ("MPC2000.SYS.backup-" + kToken);
  tool_io::writeFile(target, testing::demoSystem().original);
  tool_io::writeFile(odd, garbage);
  ASSERT_EQ(recover(target, odd), "<recovered>");
  EXPECT_EQ(tool_io::readFile(target), garbage);
  const auto before = snapshot(dir.path());
  EXPECT_EQ(engine.recover(target, odd, [](double, const std::string&) {}), FirmwareEngine::Recovery::alreadyHeld);
  EXPECT_EQ(snapshot(dir.path()), before);
}

TEST_F(RecoveryCopies, RecoverRefusesAnythingButACopyOfThatTargetAndWritesNothing) {
  const fs::path target = dir / "MPC2000.SYS";
  tool_io::writeFile(target, testing::demoSystem().updated);
  const Bytes copyBytes = testing::demoSystem().original;
  fs::create_directories(dir / "other");
  const std::string name = "MPC2000.SYS.backup-" + kToken;
  for (const std::string& made : {"other/" + name, "OTHER.SYS.backup-" + kToken, std::string("MPC2000.SYS.backup-1"),
                                  "MPC2000.SYS.backup-" + std::string("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0")}) {
    tool_io::writeFile(dir / made, copyBytes);
  }
  struct Case {
    const char* what;
    fs::path backup;
    std::string expected;
    std::vector<double> fractions;
  } cases[] = {
      {"a copy of the same name in another folder", dir / "other" / name, refusal("MPC2000.SYS"), {}},
      {"another file's copy", dir / ("OTHER.SYS.backup-" + kToken), refusal("MPC2000.SYS"), {}},
      {"no token", dir / "MPC2000.SYS.backup-1", refusal("MPC2000.SYS"), {}},
      {"a token not as written", dir / ("MPC2000.SYS.backup-" + std::string("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0")),
       refusal("MPC2000.SYS"), {}},
      {"the target itself", target, refusal("MPC2000.SYS"), {}},
      {"a folder's path", dir.path() / "", refusal("MPC2000.SYS"), {}},
      {"a well-named copy in a folder that does not exist", dir / "missing" / name, refusal("MPC2000.SYS"), {}},
      {"a well-named copy that does not exist", dir / name,
       "Cannot open the selected file. Choose a local regular file.", {0.1, 0.3}},
  };
  const auto before = snapshot(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(recover(target, c.backup), c.expected);
    EXPECT_EQ(fractions(), c.fractions);
    EXPECT_EQ(snapshot(dir.path()), before);
  }
}

TEST_F(RecoveryCopies, RecoverUnderAnotherProgramsLockWritesNothing) {
  const fs::path target = dir / "MPC2000.SYS";
  const fs::path copy = dir / ("MPC2000.SYS.backup-" + kToken);
  tool_io::writeFile(target, testing::demoSystem().updated);
  tool_io::writeFile(copy, testing::demoSystem().original);
  struct Case {
    const char* what;
    fs::path locked;
    int operation;
    std::vector<double> fractions;
  } cases[] = {
      {"target read by another program", target, LOCK_SH, {}},
      {"target written by another program", target, LOCK_EX, {}},
      {"copy written by another program", copy, LOCK_EX, {0.1, 0.3}},
  };
  const auto before = snapshot(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LockHolder holder(c.locked, c.operation);
    EXPECT_EQ(recover(target, copy), kUnavailable);
    EXPECT_EQ(fractions(), c.fractions);
    EXPECT_EQ(snapshot(dir.path()), before);
  }
  // Another program only reading the copy does not stand in the way.
  LockHolder reader(copy, LOCK_SH);
  EXPECT_EQ(recover(target, copy), "<recovered>");
  EXPECT_EQ(tool_io::readFile(target), testing::demoSystem().original);
}

// A target that is gone, and the file recovery works on for its location: the name the
// copies carry, in their letter case, for a folder without any system; the path itself
// for an image. Without a copy there is nothing to work on, and resolve's refusal stands.
TEST_F(RecoveryCopies, RecoveryTargetIsTheFileTheCopiesBelongTo) {
  const std::string exactlyOne = "The selected folder must contain exactly one MPC2000.SYS.";
  struct Case {
    const char* what;
    std::vector<std::string> files;
    std::string location;  // "" for the folder
    std::string expected;  // the target's name, or the failure
  } cases[] = {
      {"the system itself", {"MPC2000.SYS", "DISK.IMG.backup-" + kToken}, "", "MPC2000.SYS"},
      {"a deleted system, named by its copies", {"mpc2000.Sys.backup-" + kToken}, "", "mpc2000.Sys"},
      {"no system and no copy", {"OTHER.SYS.backup-" + kToken}, "", exactlyOne},
      {"copies of two names", {"MPC2000.SYS.backup-" + kToken, "mpc2000.sys.backup-" + kToken}, "", exactlyOne},
      {"two systems beside a copy", {"MPC2000.SYS", "mpc2000.sys", "MPC2000.SYS.backup-" + kToken}, "", exactlyOne},
      {"a deleted IMG", {"DISK.IMG.backup-" + kToken}, "DISK.IMG", "DISK.IMG"},
      {"a deleted HFE", {"floppy.hfe.backup-" + kToken}, "floppy.hfe", "floppy.hfe"},
      {"a deleted IMG without copies", {"OTHER.IMG.backup-" + kToken}, "DISK.IMG", "<filesystem_error>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir folder;
    for (const std::string& name : c.files) tool_io::writeFile(folder / name, Bytes{1});
    const fs::path location = c.location.empty() ? folder.path() : folder / c.location;
    std::string outcome;
    try {
      outcome = fs::relative(recoveryTarget(location), folder.path()).string();
    } catch (const UpdateFailure& f) {
      outcome = f.message();
    } catch (const fs::filesystem_error&) {
      outcome = "<filesystem_error>";
    }
    EXPECT_EQ(outcome, c.expected);
  }
}

// The copy's bytes take the name of a target that is gone, through a verified temporary
// file, with the copy's permission bits; there is nothing to keep, so no copy is made,
// and a file that appears at the name meanwhile is someone else's and stays.
TEST_F(RecoveryCopies, RecoverBringsBackADeletedTargetWithoutReplacingANewcomer) {
  struct Case {
    const char* what;
    std::string fileName;
    Bytes content;
  } cases[] = {
      {"system in a folder", "mpc2000.sys", testing::demoSystem().original},
      {"IMG image", "DISK.IMG", testing::floppyHolding(testing::demoSystem().original)},
      {"HFE image", "FLOPPY.HFE", testing::demoHfe().updated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : fs::directory_iterator(dir.path())) fs::remove_all(e.path());
    const fs::path target = dir / c.fileName;
    const fs::path copy = dir / (c.fileName + ".backup-" + kToken);
    tool_io::writeFile(copy, c.content);
    ::chmod(copy.c_str(), 0604);

    ASSERT_EQ(recover(target, copy), "<recovered>");
    EXPECT_EQ(tool_io::readFile(target), c.content);
    EXPECT_EQ(tool_io::readFile(copy), c.content);
    EXPECT_EQ(snapshot(dir.path()).size(), 2u) << "the target and its copy, nothing else";
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    EXPECT_EQ(fractions(), (std::vector<double>{0.1, 0.3, 0.7, 1.0}));
    EXPECT_EQ(reports.back().sentence,
              "Recovered in place and verified. There was nothing to keep, so no recovery copy was made.");

    fs::remove(target);
    const Bytes newcomer{9, 8, 7};
    EXPECT_EQ(recorded([&](const ProgressCallback& progress) { engine.recover(target, copy, progress); }, "<recovered>",
                       [&](double f) {
                         if (f == 0.7) tool_io::writeFile(target, newcomer);
                       }),
              "The source changed. Nothing was replaced.");
    EXPECT_EQ(tool_io::readFile(target), newcomer);
    EXPECT_EQ(snapshot(dir.path()).size(), 2u) << "a temporary file was left behind";
  }
}

// An empty file is what a failed copy to a stick leaves: it holds nothing to keep, yet it
// is a file the copy goes back over. Checking or updating it still fails as before.
TEST_F(RecoveryCopies, RecoverOverAnEmptyTargetKeepsNoCopyOfIt) {
  const fs::path target = dir / "MPC2000.SYS";
  const fs::path copy = dir / ("MPC2000.SYS.backup-" + kToken);
  tool_io::writeFile(target, Bytes{});
  tool_io::writeFile(copy, testing::demoSystem().updated);
  try {
    engine.inspect(target);
    ADD_FAILURE() << "an empty file was identified";
  } catch (const UpdateFailure& f) {
    EXPECT_EQ(f.message(), kUnavailable);
  }

  ASSERT_EQ(recover(target, copy), "<recovered>");
  EXPECT_EQ(tool_io::readFile(target), testing::demoSystem().updated);
  EXPECT_EQ(snapshot(dir.path()).size(), 2u) << "the target and its copy, nothing else";
  EXPECT_EQ(fractions(), (std::vector<double>{0.1, 0.3, 0.7, 1.0}));
  EXPECT_EQ(engine.inspect(target).state(), FirmwareState::updated);
}

// What an interrupted write leaves is tied to its one target by name and UUID. Only the
// next write of that target removes it, under its lock; nothing else goes, and a recovery
// copy never.
TEST_F(RecoveryCopies, LeftoversAreTiedToOneTargetAndRemovedByItsNextWrite) {
  const fs::path target = dir / "MPC2000.SYS";
  tool_io::writeFile(target, testing::demoSystem().original);
  tool_io::writeFile(dir / "DISK.IMG", Bytes{1});
  const std::string t1 = "11111111-0000-0000-0000-000000000000", t2 = "22222222-0000-0000-0000-000000000000",
                    t3 = "33333333-0000-0000-0000-000000000000";
  const std::string unfinished = ".MPC2000.SYS.backup-" + t1 + ".partial";
  const std::string temporary = ".mpc-update-" + kToken + ".partial";
  tool_io::writeFile(dir / ("MPC2000.SYS.backup-" + kToken), testing::demoSystem().original);
  tool_io::writeFile(dir / unfinished, Bytes(10, 1));
  tool_io::writeFile(dir / temporary, Bytes(20, 2));
  // Not this target's: another file's unfinished copy and temporary file, a temporary
  // file whose copy is not there, and a hidden name that only looks similar.
  tool_io::writeFile(dir / ("DISK.IMG.backup-" + t2), Bytes{1});
  tool_io::writeFile(dir / (".mpc-update-" + t2 + ".partial"), Bytes{3});
  tool_io::writeFile(dir / (".DISK.IMG.backup-" + t3 + ".partial"), Bytes{4});
  tool_io::writeFile(dir / (".mpc-update-" + t3 + ".partial"), Bytes{5});
  tool_io::writeFile(dir / (".MPC2000.SYS.backup-" + t1 + ".part"), Bytes{6});
  setModified(dir / unfinished, 1'700'000'000);
  setModified(dir / temporary, 1'600'000'000);

  const auto found = leftovers(target);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].path, dir / unfinished);
  EXPECT_EQ(found[0].kind, Leftover::Kind::unfinishedCopy);
  EXPECT_EQ(found[0].size, 10u);
  EXPECT_EQ(found[1].path, dir / temporary);
  EXPECT_EQ(found[1].kind, Leftover::Kind::temporaryFile);
  EXPECT_TRUE(recoveryCopies(target).size() == 1u) << "a leftover was listed as a copy";

  auto expected = snapshot(dir.path());
  expected.erase(unfinished);
  expected.erase(temporary);
  engine.update(target, engine.inspect(target), false, [](double, const std::string&) {});
  auto after = snapshot(dir.path());
  for (const auto& copy : newCopies(target, {dir / ("MPC2000.SYS.backup-" + kToken)})) after.erase(copy.filename());
  expected["MPC2000.SYS"] = after["MPC2000.SYS"];
  EXPECT_EQ(after, expected);
  EXPECT_TRUE(leftovers(target).empty());
}

}  // namespace
}  // namespace sysmender
