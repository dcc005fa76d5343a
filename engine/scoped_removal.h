// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <utility>

namespace sysmender {

// Removes a file this write created when it goes out of scope, unless released: the
// temporary file of an update, a half-written new file, a placeholder. It is armed only
// once the file exists, from the descriptor that created it, and removes the name only
// while it still leads to that very file (same device and inode, a regular file): a name
// that something else has taken since is not ours to remove. With `emptyOnly`, only
// while the file is still empty too, so that bytes another program wrote into it stay.
// Release it as soon as the name is no longer ours (after the rename). Removal failures
// are ignored: there is nobody left to tell.
class ScopedRemoval {
 public:
  ScopedRemoval() = default;
  ScopedRemoval(std::filesystem::path path, int fd, bool emptyOnly = false)
      : path_(std::move(path)), emptyOnly_(emptyOnly) {
    struct stat status {};
    armed_ = ::fstat(fd, &status) == 0;
    device_ = status.st_dev;
    inode_ = status.st_ino;
  }
  ScopedRemoval(ScopedRemoval&& other) noexcept
      : path_(std::move(other.path_)), device_(other.device_), inode_(other.inode_),
        emptyOnly_(other.emptyOnly_), armed_(std::exchange(other.armed_, false)) {}
  ScopedRemoval& operator=(ScopedRemoval&& other) noexcept {
    if (this != &other) {
      removeIfOurs();
      path_ = std::move(other.path_);
      device_ = other.device_;
      inode_ = other.inode_;
      emptyOnly_ = other.emptyOnly_;
      armed_ = std::exchange(other.armed_, false);
    }
    return *this;
  }
  ScopedRemoval(const ScopedRemoval&) = delete;
  ScopedRemoval& operator=(const ScopedRemoval&) = delete;
  ~ScopedRemoval() { removeIfOurs(); }

  void release() { armed_ = false; }
  const std::filesystem::path& path() const { return path_; }

  // Removes the file now, as going out of scope would, and disarms. Returns false only
  // when the name still leads to our file afterwards: the removal was refused, and the
  // caller has a file of its own left to name.
  bool remove() {
    if (!armed_) return true;
    removeIfOurs();
    return !stillOurs();
  }

 private:
  bool stillOurs() const {
    struct stat named {};
    return ::lstat(path_.c_str(), &named) == 0 && S_ISREG(named.st_mode) && named.st_dev == device_ &&
           named.st_ino == inode_;
  }

  void removeIfOurs() {
    if (!armed_) return;
    armed_ = false;
    struct stat named {};
    if (::lstat(path_.c_str(), &named) == 0 && S_ISREG(named.st_mode) && named.st_dev == device_ &&
        named.st_ino == inode_ && (!emptyOnly_ || named.st_size == 0)) {
      ::unlink(path_.c_str());
    }
  }

  std::filesystem::path path_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool emptyOnly_ = false;
  bool armed_ = false;
};

}  // namespace sysmender
