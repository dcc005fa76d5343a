// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace sysmender {
namespace {

// A whole-file record lock owned by the open file description, not by the process:
// unlike a classic fcntl lock it is not dropped when some other descriptor of ours to the
// same file is closed, and it moves with the file when a rename gives it another name.
struct flock wholeFile(short type) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = 0;
  range.l_len = 0;  // to the end, however the file grows
  return range;
}

bool recordLocksUnsupported(int error) { return error == EINVAL || error == ENOLCK || error == EOPNOTSUPP; }

bool recordLock(int fd, bool exclusive) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  const bool writable = (flags & O_ACCMODE) != O_RDONLY;
  struct flock lock = wholeFile(exclusive && writable ? F_WRLCK : F_RDLCK);
  if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) return recordLocksUnsupported(errno);
  if (!exclusive || writable) return true;
  // A descriptor that may only read cannot hold a write lock. Its read lock keeps writers
  // out; whether another program holds a read lock is asked separately.
  struct flock probe = wholeFile(F_WRLCK);
  if (::fcntl(fd, F_OFD_GETLK, &probe) != 0) return recordLocksUnsupported(errno);
  if (probe.l_type == F_UNLCK) return true;
  errno = EAGAIN;
  return false;
}

}  // namespace

FileDescriptor openToLock(const std::filesystem::path& path) {
  // O_NONBLOCK: a FIFO or device must not make the open wait; the caller refuses it.
  // O_NOFOLLOW: a symbolic link as the last component could point anywhere after we checked.
  // Read-only whatever the lock: no file opened here is ever written through this
  // descriptor (a write replaces it by a new file), and a file opened for writing tells
  // file managers and sync tools on its close that it was written. Its exclusive lock is
  // flock's and a record read lock, which keeps out every writer that locks.
  return FileDescriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
}

bool lockWholeFile(int fd, bool exclusive) {
  if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) return false;
  return recordLock(fd, exclusive);
}

}  // namespace sysmender
