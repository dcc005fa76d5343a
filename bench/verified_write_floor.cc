// SPDX-License-Identifier: GPL-3.0-or-later
// verified-write-floor FILE: the least a verified in-place replacement of FILE must do,
// as a yardstick for sysmender-cli apply and restore. It takes the lock, reads the file,
// writes and flushes a recovery copy beside it, flushes the folder, writes and flushes the
// new bytes under a temporary name, reads both back from the device, renames, flushes the
// folder and reads the result back. The new bytes are the old ones with the first byte
// inverted, so running it twice gives the file back. No identification, no patching, no
// image rebuild: whatever the command spends beyond this program is its own overhead.
//
// It leaves FILE.backup-floor-PID beside the file, as the command leaves its copies.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what) {
  std::perror(what);
  std::exit(1);
}

std::vector<unsigned char> readAll(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) fail("fstat");
  std::vector<unsigned char> bytes(static_cast<std::size_t>(status.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("pread");
    done += static_cast<std::size_t>(n);
  }
  return bytes;
}

// Reads the file back from the device, not from the pages our own write left in memory.
void readBackFromDevice(int fd, const std::vector<unsigned char>& expected) {
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  if (readAll(fd) != expected) fail("read-back differs");
}

void syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) fail("folder fsync");
  ::close(fd);
}

// Creates `path`, writes `bytes` and flushes them; returns the open descriptor.
int writeNew(const std::string& path, const std::vector<unsigned char>& bytes) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) fail(path.c_str());
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("pwrite");
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) fail("fsync");
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: verified-write-floor FILE\n", stderr);
    return 2;
  }
  const std::string file = argv[1];
  const std::size_t slash = file.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : file.substr(0, slash + 1);
  const std::string tag = std::to_string(::getpid());

  const int source = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (source < 0 || ::flock(source, LOCK_EX | LOCK_NB) != 0) fail(file.c_str());
  const std::vector<unsigned char> original = readAll(source);
  if (original.empty()) fail("empty file");
  std::vector<unsigned char> replacement = original;
  replacement[0] = static_cast<unsigned char>(~replacement[0]);

  const int copy = writeNew(file + ".backup-floor-" + tag, original);
  syncFolder(folder);
  const std::string temporary = folder + ".floor-" + tag + ".partial";
  const int fresh = writeNew(temporary, replacement);
  readBackFromDevice(copy, original);
  readBackFromDevice(fresh, replacement);
  if (::rename(temporary.c_str(), file.c_str()) != 0) fail("rename");
  syncFolder(folder);

  const int result = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (result < 0) fail(file.c_str());
  readBackFromDevice(result, replacement);
  ::close(result);
  ::close(fresh);
  ::close(copy);
  ::close(source);
  return 0;
}
