// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>

namespace sysmender::testing {

// Another process holds a flock lock on the file until told to let go. By default the
// constructor returns once the lock is held; with `untilHeld` false it returns at once,
// while the other process may still wait for the lock, and locked() waits for it.
class LockHolder {
 public:
  LockHolder(const std::filesystem::path& path, int operation, bool untilHeld = true)
      : LockHolder(path, [operation](const std::filesystem::path& file) {
          const int fd = ::open(file.c_str(), O_RDONLY);
          return fd >= 0 && ::flock(fd, operation) == 0;
        }, untilHeld) {}
  // The other process locks the file as `take` does; the descriptors it opens stay open.
  LockHolder(const std::filesystem::path& path, const std::function<bool(const std::filesystem::path&)>& take,
             bool untilHeld = true) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      const char ok = take(path) ? 'y' : 'n';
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

  // The sentence a write refused by this lock gives: the refusal of every file that
  // cannot be opened, then this process by its name and number where the system names
  // a lock's process (flock, fcntl, lockf: `named`), or another program.
  std::string inUseSentence(bool named = true) const {
    std::ifstream comm("/proc/" + std::to_string(pid_) + "/comm");
    std::string name;
    std::getline(comm, name);
    return "The file is unavailable, too large or in use. Close other disk tools and try again. " +
           (named ? name + " (process " + std::to_string(pid_) + ") holds it locked."
                  : std::string("Another program holds it locked."));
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

// Each kind of lock another program may hold on a file: flock, the classic fcntl record
// locks (lockf is one), and the record locks of an open file description. Each is taken
// through a descriptor that stays open in the holding process.
struct OtherProgramsLock {
  const char* name;
  std::function<bool(const std::filesystem::path&)> take;
  bool named = true;  // the system tells which process holds it (an open-file lock has none)
};

inline bool recordLock(const std::filesystem::path& path, int openFlags, int command, short type) {
  const int fd = ::open(path.c_str(), openFlags);
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  return fd >= 0 && ::fcntl(fd, command, &range) == 0;
}

inline const OtherProgramsLock kOtherProgramsLocks[] = {
    {"flock, shared", [](const std::filesystem::path& p) {
       const int fd = ::open(p.c_str(), O_RDONLY);
       return fd >= 0 && ::flock(fd, LOCK_SH | LOCK_NB) == 0;
     }},
    {"flock, exclusive", [](const std::filesystem::path& p) {
       const int fd = ::open(p.c_str(), O_RDONLY);
       return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
     }},
    {"lockf", [](const std::filesystem::path& p) {
       const int fd = ::open(p.c_str(), O_RDWR);
       return fd >= 0 && ::lockf(fd, F_TLOCK, 0) == 0;
     }},
    {"fcntl, read", [](const std::filesystem::path& p) { return recordLock(p, O_RDONLY, F_SETLK, F_RDLCK); }},
    {"fcntl, write", [](const std::filesystem::path& p) { return recordLock(p, O_RDWR, F_SETLK, F_WRLCK); }},
    {"open file description, read",
     [](const std::filesystem::path& p) { return recordLock(p, O_RDONLY, F_OFD_SETLK, F_RDLCK); }, false},
    {"open file description, write",
     [](const std::filesystem::path& p) { return recordLock(p, O_RDWR, F_OFD_SETLK, F_WRLCK); }, false},
};

}  // namespace sysmender::testing
