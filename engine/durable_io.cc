// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/durable_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "engine/file_descriptor.h"

namespace sysmender::durable {

bool flushFile(int fd) {
#ifdef F_FULLFSYNC
  if (::fcntl(fd, F_FULLFSYNC) == 0) return true;
#endif
  return ::fsync(fd) == 0;
}

bool flushFolder(const std::filesystem::path& folder) {
  FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A folder the user may write to but not list (mode 0733) cannot be opened to be
  // synced; the system refuses the sync there as a file system without it does.
  if (!fd.valid()) return errno == EACCES || errno == EPERM;
  if (flushFile(fd.get())) return true;
  return errno == EINVAL || errno == ENOTSUP;
}

void dropCachedPages(int fd) {
#ifdef POSIX_FADV_DONTNEED
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
#else
  (void)fd;
#endif
}

}  // namespace sysmender::durable
