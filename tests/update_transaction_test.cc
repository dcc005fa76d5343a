// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "demo_profile.h"
#include "firmware/base64.h"
#include "firmware/sha256.h"
#include "lock_holder.h"
#include "progress_recording.h"

namespace sysmender {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

using testing::entries;

fs::path onlyRecoveryCopy(const fs::path& folder, const std::string& sourceName) {
  fs::path found;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path().filename().string().rfind(sourceName + ".backup-", 0) == 0) {
      EXPECT_TRUE(found.empty()) << "two recovery copies";
      found = e.path();
    }
  }
  return found;
}

class UpdateTransaction : public ::testing::Test, protected testing::ProgressRecording {
 protected:
  TempDir profileDir;
  TempDir dir;
  FirmwareEngine engine = testing::engineFor(profileDir, testing::demoProfileText());

  // Runs update as the application would: with the selection inspect just gave.
  std::string run(const fs::path& source, bool restore, const std::function<void(double)>& during = {}) {
    const Selection shown = engine.inspect(source);
    return runWith(source, shown, restore, during);
  }
  std::string runWith(const fs::path& source, const Selection& shown, bool restore,
                      const std::function<void(double)>& during = {}) {
    return recorded([&](const ProgressCallback& progress) { engine.update(source, shown, restore, progress); },
                    "<updated>", during);
  }
};

TEST_F(UpdateTransaction, FolderSystemUpdatesInPlaceWithRecoveryCopyAndRestoresIt) {
  const fs::path source = dir / "MPC2000.SYS";
  tool_io::writeFile(source, testing::demoSystem().original);
  ::chmod(source.c_str(), 0640);

  ASSERT_EQ(run(source, false), "<updated>");
  EXPECT_EQ(tool_io::readFile(source), testing::demoSystem().updated);
  const fs::path recovery = onlyRecoveryCopy(dir.path(), "MPC2000.SYS");
  ASSERT_FALSE(recovery.empty());
  EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"MPC2000.SYS", recovery.filename().string()}));
  EXPECT_EQ(tool_io::readFile(recovery), testing::demoSystem().original);
  // "MPC2000.SYS.backup-" and an upper-case UUID.
  const std::string token = recovery.filename().string().substr(19);
  EXPECT_EQ(token.size(), 36u);
  EXPECT_EQ(token.find_first_not_of("0123456789ABCDEF-"), std::string::npos);
  for (const fs::path& written : {source, recovery}) {
    EXPECT_EQ(fs::status(written).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  }

  ASSERT_EQ(reports.size(), 5u);
  const char* sentences[] = {"Rechecking the selected location…", "Preparing the update…",
                             "Creating a recovery copy…", "Preparing and verifying the replacement…"};
  const double expected[] = {0.1, 0.3, 0.5, 0.7, 1.0};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(reports[i].fraction, expected[i]);
    if (i < 4) {
      EXPECT_EQ(reports[i].sentence, sentences[i]);
    }
  }
  EXPECT_EQ(reports[4].sentence, "Updated in place and verified. Recovery copy: " + recovery.filename().string());

  ASSERT_EQ(run(source, true), "<updated>");
  EXPECT_EQ(reports[1].sentence, "Preparing the original system…");
  EXPECT_EQ(reports[4].sentence.rfind("Restored in place and verified. Recovery copy: MPC2000.SYS.backup-", 0), 0u);
  EXPECT_EQ(tool_io::readFile(source), tool_io::readFile(recovery));
  EXPECT_EQ(entries(dir.path()).size(), 3u);
}

TEST_F(UpdateTransaction, HfeAndImgImagesAreRewrittenWhole) {
  tool_io::writeFile(dir / "FLOPPY.HFE", testing::demoHfe().original);
  ASSERT_EQ(run(dir / "FLOPPY.HFE", false), "<updated>");
  EXPECT_EQ(tool_io::readFile(dir / "FLOPPY.HFE"), testing::demoHfe().updated);

  const Bytes image = testing::floppyHolding(testing::demoSystem().original);
  tool_io::writeFile(dir / "DISK.IMG", image);
  const Selection shown = engine.inspect(dir / "DISK.IMG");
  EXPECT_EQ(shown.profileID(), "img");
  ASSERT_EQ(runWith(dir / "DISK.IMG", shown, false), "<updated>");
  EXPECT_EQ(FATImage(tool_io::readFile(dir / "DISK.IMG")).system(), testing::demoSystem().updated);
  EXPECT_EQ(tool_io::readFile(onlyRecoveryCopy(dir.path(), "DISK.IMG")), image);
  EXPECT_EQ(engine.inspect(dir / "DISK.IMG").state(), FirmwareState::updated);

  ASSERT_EQ(run(dir / "DISK.IMG", true), "<updated>");
  EXPECT_EQ(FATImage(tool_io::readFile(dir / "DISK.IMG")).system(), testing::demoSystem().original);
}

TEST_F(UpdateTransaction, RefusesBeforeWritingWhenTheFileIsNotWhatWasShown) {
  const fs::path source = dir / "MPC2000.SYS";
  tool_io::writeFile(source, testing::demoSystem().original);
  const Selection shown = engine.inspect(source);
  const std::string changed = "The selected file changed. Select its location again. Nothing was written.";

  EXPECT_EQ(runWith(source, shown, true), changed);  // restoring an original
  tool_io::writeFile(source, testing::demoSystem().updated);
  EXPECT_EQ(runWith(source, shown, false), changed);  // updated since it was inspected
  EXPECT_EQ(fractions(), std::vector<double>{0.1});

  tool_io::writeFile(source, Bytes{1, 2, 3});
  EXPECT_EQ(runWith(source, shown, false), testing::unsupportedSentence());
  EXPECT_EQ(fractions(), std::vector<double>{0.1});
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"MPC2000.SYS"});
}

// The new file is made while the folder is checked and the recovery copy written. One
// that fails its digest check then (a profile whose patches do not lead to its output)
// stops the write where it is: the copy made meanwhile goes again, the file stays as it
// was, and the refusal is the one a check before any write gives. So for both writes.
class UpdateTransactionPreparation : public ::testing::Test, protected testing::ProgressRecording {};

TEST_F(UpdateTransactionPreparation, ANewFileThatFailsItsCheckTakesAwayTheCopyMadeMeanwhile) {
  const Bytes original{1, 2, 3, 4};
  auto doc = nlohmann::ordered_json::parse(testing::demoProfileText());
  for (auto& profile : doc["profiles"]) {
    if (profile["id"] != "sys") continue;
    profile["input"] = {{"size", 4}, {"sha256", sha256Hex(original)}};
    profile["output"] = {{"size", 6}, {"sha256", sha256Hex(Bytes{9, 9, 9, 9, 9, 9})}};
    profile["patches"] = nlohmann::ordered_json::array({{{"offset", 0}, {"xor", encodeBase64(Bytes{0xFF, 0, 0, 0, 1, 2})}}});
  }
  TempDir profileDir;
  const FirmwareEngine engine = testing::engineFor(profileDir, doc.dump());
  const std::function<void(const fs::path&, const ProgressCallback&)> writes[] = {
      [&](const fs::path& source, const ProgressCallback& progress) {
        engine.update(source, engine.inspect(source), false, progress);
      },
      [&](const fs::path& source, const ProgressCallback& progress) { engine.updateAsFound(source, false, progress); },
  };
  for (const auto& write : writes) {
    TempDir dir;
    const fs::path source = dir / "MPC2000.SYS";
    tool_io::writeFile(source, original);
    EXPECT_EQ(recorded([&](const ProgressCallback& progress) { write(source, progress); }, "<updated>"),
              "The prepared system failed verification. Nothing was written.");
    // The copy was under way when the new file failed.
    EXPECT_EQ(fractions(), (std::vector<double>{0.1, 0.3, 0.5, 0.7}));
    EXPECT_EQ(tool_io::readFile(source), original);
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"MPC2000.SYS"});
  }
}

TEST_F(UpdateTransaction, WriterThatDoesNotLockIsCaughtBeforeTheRename) {
  const fs::path source = dir / "MPC2000.SYS";
  const Bytes original = testing::demoSystem().original;
  struct Case {
    const char* name;
    double when;
    std::function<void()> interfere;
  } cases[] = {
      {"same content under a new inode", 0.5,
       [&] {
         tool_io::writeFile(dir / "swap", original);
         fs::rename(dir / "swap", source);
       }},
      {"a symbolic link to the same content", 0.7,
       [&] {
         tool_io::writeFile(dir / "elsewhere", original);
         fs::remove(source);
         fs::create_symlink(dir / "elsewhere", source);
       }},
      {"bytes changed in place", 0.7,
       [&] {
         Bytes changed = original;
         changed[100] ^= 0xFF;
         FileDescriptor fd(::open(source.c_str(), O_WRONLY));
         ASSERT_EQ(::pwrite(fd.get(), changed.data(), changed.size(), 0), static_cast<ssize_t>(changed.size()));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& e : fs::directory_iterator(dir.path())) fs::remove(e.path());
    tool_io::writeFile(source, original);
    EXPECT_EQ(run(source, false, [&](double f) { if (f == c.when) c.interfere(); }),
              "The source changed. Nothing was replaced.");
    // The copy made for a write that never touched the file goes with it.
    EXPECT_TRUE(onlyRecoveryCopy(dir.path(), "MPC2000.SYS").empty());
    for (const auto& e : fs::directory_iterator(dir.path())) {
      EXPECT_EQ(e.path().filename().string().find(".mpc-update-"), std::string::npos);
    }
  }
}

TEST_F(UpdateTransaction, SourceLockedByAnotherToolIsRefusedAtOnce) {
  const fs::path source = dir / "MPC2000.SYS";
  tool_io::writeFile(source, testing::demoSystem().original);
  const Selection shown = engine.inspect(source);
  testing::LockHolder other(source, LOCK_SH);
  EXPECT_EQ(runWith(source, shown, false), other.inUseSentence());
  EXPECT_TRUE(reports.empty());
}

// A program that holds the file with any kind of lock keeps every write out: flock, fcntl
// and lockf record locks, and open-file-description locks alike. Nothing is written, and
// the same write goes through once that program lets go.
TEST_F(UpdateTransaction, EveryKindOfLockAnotherProgramHoldsKeepsTheWriteOut) {
  const fs::path source = dir / "MPC2000.SYS";
  for (const testing::OtherProgramsLock& lock : testing::kOtherProgramsLocks) {
    SCOPED_TRACE(lock.name);
    for (const auto& e : fs::directory_iterator(dir.path())) fs::remove(e.path());
    tool_io::writeFile(source, testing::demoSystem().original);
    const Selection shown = engine.inspect(source);
    {
      testing::LockHolder holder(source, lock.take);
      ASSERT_TRUE(holder.locked());
      EXPECT_EQ(runWith(source, shown, false), holder.inUseSentence(lock.named));
      EXPECT_TRUE(reports.empty());
      EXPECT_EQ(tool_io::readFile(source), testing::demoSystem().original);
      EXPECT_EQ(entries(dir.path()), std::set<std::string>{"MPC2000.SYS"});
    }
    EXPECT_EQ(runWith(source, shown, false), "<updated>");
  }
}

// Root ignores permission bits, so folder permissions are tried by a child that has given
// up its privileges. Returns what `work` said in the child.
std::string asUnprivilegedUser(const std::function<std::string()>& work) {
  int pipeFds[2];
  EXPECT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    const std::string outcome = work();
    (void)!::write(pipeFds[1], outcome.data(), outcome.size());
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string outcome;
  char buffer[256];
  ssize_t n;
  while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) outcome.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return outcome;
}

TEST_F(UpdateTransaction, ReadOnlyFolderLeavesNothingBehind) {
  const fs::path source = dir / "MPC2000.SYS";
  tool_io::writeFile(source, testing::demoSystem().original);
  // The file is the child's to write; only the folder stands in the way.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(source.c_str(), 65534, 65534), 0);
  }
  const Selection shown = engine.inspect(source);
  ::chmod(dir.path().c_str(), 0555);
  ::chmod(profileDir.path().c_str(), 0755);

  EXPECT_EQ(asUnprivilegedUser([&] { return runWith(source, shown, false); }),
            "Cannot create a recovery or temporary file in this folder.");
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"MPC2000.SYS"});
}

// A folder the user may write to but not list cannot be opened to be synced. Nothing
// failed there: the update goes on, and a retry would not pile up recovery copies.
TEST_F(UpdateTransaction, FolderThatMayNotBeListedIsUpdated) {
  const fs::path source = dir / "MPC2000.SYS";
  tool_io::writeFile(source, testing::demoSystem().original);
  ::chmod(source.c_str(), 0644);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(source.c_str(), 65534, 65534), 0);
  }
  const Selection shown = engine.inspect(source);
  // Write and search, no read, for whoever runs the child: its owner or everyone else.
  ::chmod(dir.path().c_str(), 0333);

  const std::string outcome = asUnprivilegedUser([&]() -> std::string {
    const int listing = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    if (listing >= 0) {
      ::close(listing);
      return "<the folder can be listed>";
    }
    return runWith(source, shown, false);
  });
  ::chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(outcome, "<updated>");
  EXPECT_EQ(tool_io::readFile(source), testing::demoSystem().updated);
  const fs::path recovery = onlyRecoveryCopy(dir.path(), "MPC2000.SYS");
  ASSERT_FALSE(recovery.empty());
  EXPECT_EQ(tool_io::readFile(recovery), testing::demoSystem().original);
  EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"MPC2000.SYS", recovery.filename().string()}));
}

struct Ownership {
  uid_t owner;
  gid_t group;
  mode_t bits;
  bool operator==(const Ownership&) const = default;
};

Ownership ownershipOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return {status.st_uid, status.st_gid, status.st_mode & 07777};
}

// A user's file stays theirs: run as root, the new file and its recovery copy take the
// source's owner and group, and written by anyone, all twelve of its mode bits (the
// set-group-ID and sticky bits too), whatever the file-creation mask would have removed.
TEST_F(UpdateTransaction, TheNewFileAndItsCopyKeepTheOwnerAndTheExactBits) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  struct Case {
    const char* what;
    mode_t bits;
    mode_t mask;
    bool asOwner;
  } cases[] = {
      {"0640 of another user, written as root under umask 022", 0640, 022, false},
      {"0664 of another user, written as root under umask 022", 0664, 022, false},
      {"0664 written by its owner under umask 077", 0664, 077, true},
      {"02664 of another user, written as root under umask 022", 02664, 022, false},
      {"01640 of another user, written as root under umask 022", 01640, 022, false},
      {"02664 written by its owner under umask 077", 02664, 077, true},
  };
  const fs::path source = dir / "MPC2000.SYS";
  ::chmod(dir.path().c_str(), 0777);
  ::chmod(profileDir.path().c_str(), 0755);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : fs::directory_iterator(dir.path())) fs::remove(e.path());
    tool_io::writeFile(source, testing::demoSystem().original);
    ASSERT_EQ(::chown(source.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(source.c_str(), c.bits), 0);
    const Selection shown = engine.inspect(source);
    const auto write = [&] {
      const mode_t previous = ::umask(c.mask);
      const std::string outcome = runWith(source, shown, false);
      ::umask(previous);
      return outcome;
    };
    EXPECT_EQ(c.asOwner ? asUnprivilegedUser(write) : write(), "<updated>");
    EXPECT_EQ(tool_io::readFile(source), testing::demoSystem().updated);
    const fs::path recovery = onlyRecoveryCopy(dir.path(), "MPC2000.SYS");
    ASSERT_FALSE(recovery.empty());
    for (const fs::path& written : {source, recovery}) {
      EXPECT_EQ(ownershipOf(written), (Ownership{65534, 65534, c.bits})) << written.filename();
    }
  }
}

// A user who made a file read-only meant to protect it: refused before anything is
// written or removed, though the folder would let a rename replace it, and a leftover of
// an earlier write stays. Root may write, as the system lets it.
TEST_F(UpdateTransaction, AReadOnlyFileIsRefusedBeforeAnythingIsWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "a file of another user and root's own judgement need root";
  const fs::path source = dir / "DISK.IMG";
  const Bytes image = testing::floppyHolding(testing::demoSystem().original);
  tool_io::writeFile(source, image);
  ASSERT_EQ(::chown(source.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(source.c_str(), 0444), 0);
  ::chmod(dir.path().c_str(), 0777);
  ::chmod(profileDir.path().c_str(), 0755);
  const Selection shown = engine.inspect(source);

  const std::string leftover = ".DISK.IMG.backup-00000000-1111-2222-3333-444444444444.partial";
  tool_io::writeFile(dir / leftover, Bytes{1});
  EXPECT_EQ(asUnprivilegedUser([&] { return runWith(source, shown, false); }),
            "DISK.IMG is read-only. Nothing was written.");
  EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"DISK.IMG", leftover}));
  EXPECT_EQ(tool_io::readFile(source), image);

  EXPECT_EQ(runWith(source, shown, false), "<updated>");
  EXPECT_EQ(ownershipOf(source), (Ownership{65534, 65534, 0444}));
}

// The names in `folder` that were closed after being opened for writing since `watch`
// was set on it.
std::set<std::string> closedAfterWriting(const FileDescriptor& watch) {
  std::set<std::string> names;
  alignas(struct inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(watch.get(), buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
      if ((event->mask & IN_CLOSE_WRITE) != 0 && event->len > 0) names.insert(event->name);
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
    }
  }
  return names;
}

// A file that is only read is opened for reading only: closing a file opened for writing
// tells file managers and sync tools that it was written, and they act on it. The target
// of a refused write, and the recovery copy a recovery reads, are never written.
TEST_F(UpdateTransaction, FilesThatAreOnlyReadAreNeverOpenedForWriting) {
  const fs::path source = dir / "MPC2000.SYS";
  const fs::path copy = dir / "MPC2000.SYS.backup-00000000-1111-2222-3333-444444444444";
  const struct {
    const char* what;
    Bytes target;  // empty: no target at all
    std::function<void()> write;
    std::set<std::string> closedAfterWriting;
  } cases[] = {
      {"an update of a system already updated", testing::demoSystem().updated,
       [&] { engine.updateAsFound(source, false, [](double, const std::string&) {}); }, {}},
      {"an update refused as the file changed since it was shown", testing::demoSystem().updated,
       [&] {
         TempDir elsewhere;
         tool_io::writeFile(elsewhere / "MPC2000.SYS", testing::demoSystem().original);
         const Selection shown = engine.inspect(elsewhere / "MPC2000.SYS");
         EXPECT_THROW(engine.update(source, shown, false, [](double, const std::string&) {}), UpdateFailure);
       },
       {}},
      {"a recovery into the missing name", {},
       [&] { engine.recover(source, copy, [](double, const std::string&) {}); },
       {"MPC2000.SYS"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : fs::directory_iterator(dir.path())) fs::remove(e.path());
    if (!c.target.empty()) tool_io::writeFile(source, c.target);
    tool_io::writeFile(copy, testing::demoSystem().original);
    const FileDescriptor watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ASSERT_TRUE(watch.valid());
    ASSERT_GE(::inotify_add_watch(watch.get(), dir.path().c_str(), IN_CLOSE_WRITE), 0);
    c.write();
    EXPECT_EQ(closedAfterWriting(watch), c.closedAfterWriting);
  }
}

TEST(WriteNew, ReadBackRefusesSizesOutsideTheLimitAndRemovesTheFile) {
  TempDir dir;
  const Bytes tooLarge(8'388'609, 0x5A);
  for (const Bytes* data : {&tooLarge, static_cast<const Bytes*>(nullptr)}) {
    const Bytes empty;
    try {
      FirmwareEngineInternals::writeNew(dir / "new", data ? *data : empty, 0644);
      FAIL();
    } catch (const UpdateFailure& f) {
      EXPECT_EQ(f.message(), "Invalid file size.");
    }
    EXPECT_FALSE(fs::exists(dir / "new"));
  }
}

TEST(WriteNew, NeverWritesThroughAnExistingName) {
  TempDir dir;
  tool_io::writeFile(dir / "target", Bytes{1});
  fs::create_symlink(dir / "target", dir / "link");
  for (const char* name : {"target", "link"}) {
    try {
      FirmwareEngineInternals::writeNew(dir / name, Bytes{2, 3}, 0644);
      FAIL();
    } catch (const UpdateFailure& f) {
      EXPECT_EQ(f.message(), "Cannot create a recovery or temporary file in this folder.");
    }
  }
  EXPECT_EQ(tool_io::readFile(dir / "target"), Bytes{1});
}

}  // namespace
}  // namespace sysmender
