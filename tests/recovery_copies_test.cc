// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <optional>
#include <set>

#include "demo_profile.h"
#include "engine/leftovers.h"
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

// The name a write gives a copy is exact; a copy belongs to the system file in any letter
// case (the one system file of its folder, renamed between writes), to an image only
// under the image's exact name.
TEST(RecoveryCopyName, IsTheTargetsNameBackupAndAnUpperCaseToken) {
  struct Case {
    std::string target;
    std::string name;
    bool written;   // isRecoveryCopyName
    bool belongs;   // isRecoveryCopyOf
  } cases[] = {
      {"MPC2000.SYS", "MPC2000.SYS.backup-" + kToken, true, true},
      {"MPC2000.SYS", "MPC2000.SYS.backup-" + std::string("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"), false, false},  // not as written
      {"MPC2000.SYS", "mpc2000.sys.backup-" + kToken, false, true},  // the same system, named so before
      {"mpc2000.Sys", "MPC2000.SYS.backup-" + kToken, false, true},
      {"MPC2000.SYS", "MPC2000.SYS.Backup-" + kToken, false, false},
      {"MPC2000.SYS", "mpc2000.sys.backup-" + std::string("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"), false, false},
      {"MPC2000.SYS", "MPC2000.SYS.backup-" + kToken + "0", false, false},
      {"MPC2000.SYS", "MPC2000.SYS.backup-" + kToken.substr(1), false, false},
      {"MPC2000.SYS", "MPC2000.SYS.backup-0F1E2D3C4-B5A-6978-8796-A5B4C3D2E1F0", false, false},  // hyphen moved
      {"MPC2000.SYS", "MPC2000.SYS.backup-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1FG", false, false},
      {"MPC2000.SYS", "MPC2000.SYS.copy-" + kToken, false, false},
      {"MPC2000.SYS", "XMPC2000.SYS.backup-" + kToken, false, false},
      {"MPC2000.SYS", "MPC2000.SYS", false, false},
      {"MPC2000.SYS", ".mpc-update-" + kToken + ".partial", false, false},
      {"DISK.IMG", "DISK.IMG.backup-" + kToken, true, true},
      {"DISK.IMG", "disk.img.backup-" + kToken, false, false},  // another image
      {"MPC2000.SY", "MPC2000.SYS.backup-" + kToken, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isRecoveryCopyName(c.target, c.name), c.written) << c.target << " " << c.name;
    EXPECT_EQ(isRecoveryCopyOf(c.target, c.name), c.belongs) << c.target << " " << c.name;
  }
  EXPECT_FALSE(isRecoveryCopyName("", ".backup-" + kToken));
  EXPECT_FALSE(isRecoveryCopyOf("", ".backup-" + kToken));
}

// Every name a write gives its files reads back as what it is, and for which file; a name
// one character off is none of them. The leftovers and the folder's target rest on this.
TEST(RecoveryCopyName, EachNameAWriteGivesReadsBackAsItsKindAndItsFile) {
  struct Case {
    std::string name;
    std::optional<std::string> copyOf;        // copiedFileName
    std::optional<std::string> systemCopyOf;  // copiedSystemName
    bool unfinished;                          // isUnfinishedCopyName(MPC2000.SYS, name)
    bool ownTemporary;                        // isOwnTemporaryName(MPC2000.SYS, name)
    std::optional<std::string> token;         // temporaryFileToken
  } cases[] = {
      {recoveryCopyName("MPC2000.SYS", kToken), "MPC2000.SYS", "MPC2000.SYS", false, false, std::nullopt},
      {recoveryCopyName("mpc2000.sys", kToken), "mpc2000.sys", "mpc2000.sys", false, false, std::nullopt},
      {recoveryCopyName("DISK.IMG", kToken), "DISK.IMG", std::nullopt, false, false, std::nullopt},
      {recoveryCopyName("MPC2000.SYS.backup-" + kToken, kToken), "MPC2000.SYS.backup-" + kToken, std::nullopt,
       false, false, std::nullopt},  // a copy of a copy is not a copy of the system
      {unfinishedCopyName(recoveryCopyName("MPC2000.SYS", kToken)), std::nullopt, std::nullopt, true, false,
       std::nullopt},
      {unfinishedCopyName(recoveryCopyName("DISK.IMG", kToken)), std::nullopt, std::nullopt, false, false,
       std::nullopt},
      {ownTemporaryName("MPC2000.SYS", kToken), std::nullopt, std::nullopt, false, true, std::nullopt},
      {ownTemporaryName("DISK.IMG", kToken), std::nullopt, std::nullopt, false, false, std::nullopt},
      {temporaryFileName(kToken), std::nullopt, std::nullopt, false, false, kToken},
      {".mpc-update-" + kToken + ".part", std::nullopt, std::nullopt, false, false, std::nullopt},
      {".mpc-update-" + kToken.substr(1) + "0.partial", std::nullopt, std::nullopt, false, false, std::nullopt},
      {".MPC2000.SYS.backup-" + kToken + ".part", std::nullopt, std::nullopt, false, false, std::nullopt},
      {"MPC2000.SYS.backup-" + kToken + ".partial", std::nullopt, std::nullopt, false, false, std::nullopt},
      {".MPC2000.SYS.mpc-update-" + kToken, std::nullopt, std::nullopt, false, false, std::nullopt},
      {".backup-" + kToken, std::nullopt, std::nullopt, false, false, std::nullopt},
      {"MPC2000.SYS", std::nullopt, std::nullopt, false, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(copiedFileName(c.name), c.copyOf);
    EXPECT_EQ(copiedSystemName(c.name), c.systemCopyOf);
    EXPECT_EQ(isUnfinishedCopyName("MPC2000.SYS", c.name), c.unfinished);
    EXPECT_EQ(isOwnTemporaryName("MPC2000.SYS", c.name), c.ownTemporary);
    const std::optional<std::string_view> token = temporaryFileToken(c.name);
    EXPECT_EQ(token ? std::optional<std::string>(std::string(*token)) : std::nullopt, c.token);
  }
}

// The file a folder's copies belong to once its system file is gone: spelt as the newest
// copy spells it, equal times by name, as the window and the page both name it.
TEST(RecoveryCopyName, AGoneSystemIsNamedAsItsNewestCopySpellsIt) {
  const std::string upper = "MPC2000.SYS.backup-0F8FAD5B-D9CB-469F-A165-708677289501";
  const std::string lower = "mpc2000.sys.backup-0F8FAD5B-D9CB-469F-A165-708677289502";
  struct Case {
    const char* what;
    std::vector<std::string> entries;
    std::vector<ListedFile> files;
    std::optional<std::string> named;
  };
  const std::vector<Case> cases = {
      {"the newest copy's spelling", {upper, lower}, {{upper, 100}, {lower, 200}}, "mpc2000.sys"},
      {"the newest copy's spelling, listed last", {lower, upper}, {{lower, 100}, {upper, 200}}, "MPC2000.SYS"},
      {"equal times: the name that sorts first", {lower, upper}, {{lower, 100}, {upper, 100}}, "MPC2000.SYS"},
      {"a system file is still there", {"Mpc2000.Sys", upper}, {{upper, 100}}, std::nullopt},
      {"a folder named like one is there", {"MPC2000.SYS", upper}, {{upper, 100}}, std::nullopt},
      {"no copy of a system file", {"DISK.IMG.backup-0F8FAD5B-D9CB-469F-A165-708677289503"},
       {{"DISK.IMG.backup-0F8FAD5B-D9CB-469F-A165-708677289503", 100}}, std::nullopt},
      {"a name one character off", {upper + "0"}, {{upper + "0", 100}}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(goneSystemName(c.entries, c.files), c.named) << c.what;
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
      {"unsupported bytes", "MPC2000.SYS", Bytes(4096, 0xA5), testing::unsupportedSentence()},
      {"empty", "MPC2000.SYS", Bytes{},
       "MPC2000.SYS.backup-00000006-0000-0000-0000-000000000000 is empty: there are no bytes in it to identify."},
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

// What a listing says of each copy: a copy that cannot be read at this moment is told
// apart from one that was read and holds no system, and an empty one is just empty.
TEST_F(RecoveryCopies, CopyContentsSaysWhetherACopyHoldsASystemOrCannotBeReadNow) {
  const Bytes image = testing::floppyHolding(testing::demoSystem().updated);
  tool_io::writeFile(dir / "MPC2000.SYS", testing::demoSystem().original);
  tool_io::writeFile(dir / "DISK.IMG", image);
  using Kind = CopyContents::Kind;
  struct Case {
    const char* what;
    std::string target;
    Bytes content;
    int lock;  // held by another program, or 0
    Kind kind;
    std::string described;  // profile and state, or copyProblem()
  } cases[] = {
      {"original system", "MPC2000.SYS", testing::demoSystem().original, 0, Kind::system, "sys original"},
      {"updated system read by another program too", "MPC2000.SYS", testing::demoSystem().updated, LOCK_SH,
       Kind::system, "sys updated"},
      {"whole image of an IMG", "DISK.IMG", image, 0, Kind::system, "img updated"},
      {"bare system beside an IMG", "DISK.IMG", testing::demoSystem().original, 0, Kind::unsupported,
       "It is not a supported system: Use an unpartitioned FAT12/FAT16 IMG. Partitioned images and FAT32 are not "
       "supported."},
      {"unsupported bytes", "MPC2000.SYS", Bytes(4096, 0xA5), 0, Kind::unsupported,
       "It is not a supported system: " +
           (ProfileNote::demonstration ? testing::kDemonstrationLimit + " " : std::string()) +
           "Unsupported file. Use original ZAZ2000 Adadozo 1.72 firmware. Other releases must be restored with their "
           "matching updater first."},
      {"larger than any system", "MPC2000.SYS", Bytes(8'388'609, 0x5A), 0, Kind::unsupported,
       "It is not a supported system: It is larger than any supported system."},
      {"empty", "MPC2000.SYS", Bytes{}, 0, Kind::empty, "It is empty: there are no bytes in it to put back."},
      {"being written by another program", "MPC2000.SYS", testing::demoSystem().original, LOCK_EX, Kind::unreadable,
       "It cannot be read now: Another program holds it locked for writing."},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char token[37];
    std::snprintf(token, sizeof token, "%08X-0000-0000-0000-00000000C0DE", ++n);
    const fs::path copy = dir / (c.target + ".backup-" + token);
    tool_io::writeFile(copy, c.content);
    std::optional<LockHolder> lock;
    if (c.lock != 0) lock.emplace(copy, c.lock);
    const CopyContents contents = engine.copyContents(dir / c.target, copy);
    EXPECT_EQ(contents.kind, c.kind);
    ASSERT_EQ(contents.selection.has_value(), c.kind == Kind::system);
    const std::string described =
        contents.selection ? contents.selection->profileID() +
                                 (contents.selection->state() == FirmwareState::original ? " original" : " updated")
                           : copyProblem(contents);
    EXPECT_EQ(described, c.described);
    // Describing writes nothing, and the reason says nothing about writing.
    EXPECT_EQ(contents.reason.find("written"), std::string::npos) << contents.reason;
    EXPECT_EQ(tool_io::readFile(copy), c.content);
  }
  // Only a copy of that target is read at all.
  EXPECT_THROW(engine.copyContents(dir / "MPC2000.SYS", dir / "DISK.IMG"), UpdateFailure);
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
  const fs::path empty = dir / "MPC2000.SYS.backup-1F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
  tool_io::writeFile(empty, Bytes{});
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
      {"an empty copy", empty, "It is empty: there are no bytes in it to put back.", {0.1, 0.3}},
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
    EXPECT_EQ(recover(target, copy), holder.inUseSentence());
    EXPECT_EQ(fractions(), c.fractions);
    EXPECT_EQ(snapshot(dir.path()), before);
  }
  // Another program only reading the copy does not stand in the way.
  LockHolder reader(copy, LOCK_SH);
  EXPECT_EQ(recover(target, copy), "<recovered>");
  EXPECT_EQ(tool_io::readFile(target), testing::demoSystem().original);
}

// A target that is gone, and the file recovery works on for its location: for a folder
// without any system, the name the newest copy carries, in its letter case; the path
// itself for an image. Without a copy there is nothing to work on, and resolve's refusal
// stands.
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
      {"copies of two names, the newer in lower case",
       {"MPC2000.SYS.backup-" + kToken, "mpc2000.sys.backup-" + kToken}, "", "mpc2000.sys"},
      {"copies of two names, the newer in upper case",
       {"mpc2000.sys.backup-" + kToken, "MPC2000.SYS.backup-" + kToken}, "", "MPC2000.SYS"},
      {"a system beside copies of another name", {"MPC2000.SYS.backup-" + kToken, "mpc2000.sys"}, "", "mpc2000.sys"},
      {"two systems beside a copy", {"MPC2000.SYS", "mpc2000.sys", "MPC2000.SYS.backup-" + kToken}, "", exactlyOne},
      {"a deleted IMG", {"DISK.IMG.backup-" + kToken}, "DISK.IMG", "DISK.IMG"},
      {"a deleted HFE", {"floppy.hfe.backup-" + kToken}, "floppy.hfe", "floppy.hfe"},
      {"a deleted IMG without copies", {"OTHER.IMG.backup-" + kToken}, "DISK.IMG", "<filesystem_error>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir folder;
    // Each file newer than the one before it, so that only the times can pick the newest.
    std::time_t written = 1'700'000'000;
    for (const std::string& name : c.files) {
      tool_io::writeFile(folder / name, Bytes{1});
      setModified(folder / name, written += 60);
    }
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

// A system file renamed between writes left copies under both names. They are all its
// copies: listed together, newest first, and each can be put back, into the name of the
// newest one while the file is gone and into the file's own name once it is there.
// Images keep their exact names: disk.img and DISK.IMG are two images.
TEST_F(RecoveryCopies, CopiesOfTheSystemInAnyLetterCaseAreItsOwn) {
  const std::string older = "MPC2000.SYS.backup-AAAAAAAA-0000-0000-0000-000000000000";
  const std::string newer = "mpc2000.sys.backup-BBBBBBBB-0000-0000-0000-000000000000";
  const std::string otherImage = "disk.img.backup-" + kToken;
  tool_io::writeFile(dir / older, testing::demoSystem().original);
  tool_io::writeFile(dir / newer, testing::demoSystem().updated);
  tool_io::writeFile(dir / otherImage, Bytes{1});
  setModified(dir / older, 1'600'000'000);
  setModified(dir / newer, 1'700'000'000);
  EXPECT_EQ(names(recoveryCopies(dir / "MPC2000.SYS")), (std::vector<std::string>{newer, older}));
  EXPECT_TRUE(recoveryCopies(dir / "DISK.IMG").empty());

  const fs::path target = recoveryTarget(dir.path());
  EXPECT_EQ(target, dir / "mpc2000.sys");
  ASSERT_EQ(recover(target, dir / older), "<recovered>");
  EXPECT_EQ(tool_io::readFile(dir / "mpc2000.sys"), testing::demoSystem().original);
  EXPECT_EQ(testing::entries(dir.path()), (std::set<std::string>{older, newer, otherImage, "mpc2000.sys"}));

  EXPECT_EQ(recoveryTarget(dir.path()), target);
  EXPECT_EQ(engine.copyContents(target, dir / older).selection->state(), FirmwareState::original);
  ASSERT_EQ(recover(target, dir / newer), "<recovered>");
  EXPECT_EQ(tool_io::readFile(target), testing::demoSystem().updated);
  const auto made = newCopies(target, {dir / older, dir / newer});
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].filename().string().rfind("mpc2000.sys.backup-", 0), 0u) << "named after the file as it is now";
  EXPECT_EQ(tool_io::readFile(made[0]), testing::demoSystem().original);
  EXPECT_EQ(recover(dir / "DISK.IMG", dir / otherImage), refusal("DISK.IMG"));
}

// The folder is listed once to find what a recovery works on. Listed twice (the system
// file, then the copies), a system file that appeared between the two listings made the
// folder look as if it held neither, and the answer was "must contain exactly one".
TEST_F(RecoveryCopies, RecoveryTargetAnswersForWhatIsThereWhileASystemFileComesAndGoes) {
  tool_io::writeFile(dir / ("MPC2000.SYS.backup-" + kToken), testing::demoSystem().original);
  TempDir aside;
  tool_io::writeFile(aside / "mpc2000.sys", testing::demoSystem().original);
  const std::string away = (aside / "mpc2000.sys").string(), here = (dir / "mpc2000.sys").string();
  const pid_t mover = ::fork();
  if (mover == 0) {
    for (;;) {
      ::rename(away.c_str(), here.c_str());
      ::rename(here.c_str(), away.c_str());
    }
  }
  ASSERT_GT(mover, 0);
  // The gap between two listings is short: enough rounds that it is hit many times over.
  std::map<std::string, int> answers;
  for (int round = 0; round < 10000; ++round) {
    try {
      ++answers[recoveryTarget(dir.path()).filename().string()];
    } catch (const std::exception& error) {
      ++answers[error.what()];
    }
  }
  ::kill(mover, SIGKILL);
  ::waitpid(mover, nullptr, 0);
  for (const auto& [answer, times] : answers) {
    EXPECT_TRUE(answer == "MPC2000.SYS" || answer == "mpc2000.sys") << answer << " (" << times << " times)";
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
    EXPECT_EQ(f.message(), "MPC2000.SYS is empty: there are no bytes in it to identify.");
  }

  // Held by another program, it is in use like any other file, not "empty": the line that
  // suggests this recovery must not lead back to the same answer.
  {
    LockHolder holder(target, LOCK_EX);
    EXPECT_EQ(recover(target, copy), holder.inUseSentence());
    EXPECT_EQ(tool_io::readFile(target), Bytes{});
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
