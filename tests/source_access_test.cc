// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "demo_profile.h"
#include "lock_holder.h"

namespace sysmender {
namespace {

using testing::LockHolder;
using testing::TempDir;
namespace fs = std::filesystem;

// The exact message openSource gives for a symbolic link or a missing path; the table below
// expects it for both "link" and "missing".
const std::string kCannotOpen = "Cannot open the selected file. Choose a local regular file.";
const std::string kUnavailable =
    "The file is unavailable, too large or in use. Close other disk tools and try again.";

// Turns either result into one comparable string: "<open>" for a valid descriptor, otherwise the
// failure's message. The FileDescriptor goes out of scope inside the try, so each opened
// descriptor is closed before the next case runs.
std::string openOutcome(const fs::path& path, bool exclusive) {
  try {
    FileDescriptor fd = FirmwareEngineInternals::openSource(path, exclusive);
    return fd.valid() ? "<open>" : "<invalid descriptor>";
  } catch (const UpdateFailure& f) {
    return f.message();
  }
}

// The directory iterator holds a descriptor of its own while counting, but it does so on every
// call, so comparing two counts stays even.
int openDescriptorCount() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// ftruncate sets the length without writing any bytes. The ASSERTs end only this helper, not the
// calling test.
void makeFile(const fs::path& path, std::size_t size) {
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
  ASSERT_TRUE(fd.valid());
  ASSERT_EQ(::ftruncate(fd.get(), static_cast<off_t>(size)), 0);
}

// 8'388'608 is 8 × 1024 × 1024, so "limit" is exactly 8 MiB and opens, while "over" is one byte
// past it and is refused.
TEST(OpenSource, RefusesAllButLocalRegularFilesOfOneTo8MiB) {
  TempDir dir;
  makeFile(dir / "empty", 0);
  makeFile(dir / "limit", 8'388'608);
  makeFile(dir / "over", 8'388'609);
  makeFile(dir / "small", 1);
  fs::create_symlink(dir / "small", dir / "link");
  fs::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);

  struct Case {
    const char* name;
    std::string expected;
  } cases[] = {
      {"small", "<open>"},       {"limit", "<open>"},
      {"empty", "empty is empty: there are no bytes in it to identify."},  // by its name, not as in use
      {"over", kUnavailable},    {"folder", kUnavailable},    {"fifo", kUnavailable},  // no writer: must not wait
      {"link", kCannotOpen},     {"missing", kCannotOpen},
  };
  // Counted once before every case has run in both modes, so a descriptor leaked by any refused
  // open shows up in the final check.
  const int before = openDescriptorCount();
  for (const Case& c : cases) {
    for (bool exclusive : {false, true}) {
      EXPECT_EQ(openOutcome(dir / c.name, exclusive), c.expected) << c.name << " exclusive " << exclusive;
    }
  }
  EXPECT_EQ(openDescriptorCount(), before) << "a refused open left a descriptor behind";
}

// An exclusive lock held elsewhere refuses both modes. A shared lock lets only the non-exclusive
// open through. After the holder is gone, an exclusive open succeeds. A blocking open would hang
// this test instead of returning kUnavailable.
TEST(OpenSource, NeverWaitsForAnotherProcesssLock) {
  TempDir dir;
  makeFile(dir / "file", 100);
  {
    LockHolder holder(dir / "file", LOCK_EX);
    EXPECT_EQ(openOutcome(dir / "file", false), kUnavailable);
    EXPECT_EQ(openOutcome(dir / "file", true), kUnavailable);
  }
  {
    LockHolder holder(dir / "file", LOCK_SH);
    EXPECT_EQ(openOutcome(dir / "file", false), "<open>");
    EXPECT_EQ(openOutcome(dir / "file", true), kUnavailable);
  }
  EXPECT_EQ(openOutcome(dir / "file", true), "<open>");
}

std::string readOutcome(int fd) {
  try {
    FirmwareEngineInternals::read(fd);
    return "<read>";
  } catch (const UpdateFailure& f) {
    return f.message();
  }
}

// The offset is moved to 1234 before reading. Both reads still return all 300'001 bytes, and the
// offset stays at 1234, so read neither depends on nor moves the file position.
TEST(ReadSource, ReadsWholeFileFromTheStartEveryTime) {
  TempDir dir;
  const Bytes content = demo::Random(7).bytes(300'001);
  tool_io::writeFile(dir / "file", content);
  const FileDescriptor fd = FirmwareEngineInternals::openSource(dir / "file", false);
  ASSERT_EQ(::lseek(fd.get(), 1234, SEEK_SET), 1234);
  EXPECT_EQ(FirmwareEngineInternals::read(fd.get()), content);
  EXPECT_EQ(FirmwareEngineInternals::read(fd.get()), content);
  EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 1234);
}

TEST(ReadSource, RefusesAnEmptyFile) {
  TempDir dir;
  makeFile(dir / "empty", 0);
  // Opened with ::open rather than openSource, which already refuses empty files, so that read's
  // own size check is the one reached.
  FileDescriptor fd(::open((dir / "empty").c_str(), O_RDONLY));
  EXPECT_EQ(readOutcome(fd.get()), "Invalid file size.");
}

// A writer that does not lock keeps changing the file's length while we read it. Every
// read must either return one whole consistent length or say that the file changed.
TEST(ReadSource, NoticesAFileResizedWhileItIsRead) {
  TempDir dir;
  constexpr off_t kSize = 4 * 1024 * 1024;
  makeFile(dir / "file", kSize);
  // The child never leaves this branch. It keeps switching the length between kSize and kSize +
  // 65536 until it is killed and reaped below.
  const pid_t writer = ::fork();
  if (writer == 0) {
    const int fd = ::open((dir / "file").c_str(), O_WRONLY);
    for (;;) {
      (void)!::ftruncate(fd, kSize + 65536);
      (void)!::ftruncate(fd, kSize);
    }
  }
  const FileDescriptor fd(::open((dir / "file").c_str(), O_RDONLY));
  bool sawChange = false;
  // At most 5000 reads, stopping at the first one that reports the change. Every other read must
  // be either whole or report an incomplete read.
  for (int attempt = 0; attempt < 5000 && !sawChange; ++attempt) {
    const std::string outcome = readOutcome(fd.get());
    if (outcome == "The file changed while being read. Select it again.") {
      sawChange = true;
    } else {
      EXPECT_TRUE(outcome == "<read>" || outcome == "The file could not be read completely.") << outcome;
    }
  }
  ::kill(writer, SIGKILL);
  ::waitpid(writer, nullptr, 0);
  // Fails only if none of up to 5000 reads noticed a resize.
  EXPECT_TRUE(sawChange);
}

}  // namespace
}  // namespace sysmender
