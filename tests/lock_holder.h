// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

namespace sysmender::testing {

// Another process holds a flock lock on the file until told to let go. By default the
// constructor returns once the lock is held; with `untilHeld` false it returns at once,
// while the other process may still wait for the lock, and locked() waits for it.
class LockHolder {
 public:
  LockHolder(const std::filesystem::path& path, int operation, bool untilHeld = true) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(path.c_str(), O_RDONLY);
      const char ok = (fd >= 0 && ::flock(fd, operation) == 0) ? 'y' : 'n';
      (void)!::write(ready[1], &ok, 1);
      ::pause();
      ::_exit(0);
    }
    ::close(ready[1]);
    ready_ = ready[0];
    if (untilHeld) {
      EXPECT_TRUE(locked());
    }
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  ~LockHolder() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    if (ready_ >= 0) ::close(ready_);
  }

  // Whether the other process got its lock, once it has it or has given up.
  bool locked() {
    if (ready_ >= 0) {
      char ok = 'n';
      held_ = ::read(ready_, &ok, 1) == 1 && ok == 'y';
      ::close(ready_);
      ready_ = -1;
    }
    return held_;
  }

 private:
  pid_t pid_ = -1;
  int ready_ = -1;
  bool held_ = false;
};

}  // namespace sysmender::testing
