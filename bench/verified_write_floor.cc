// SPDX-License-Identifier: GPL-3.0-or-later
// verified-write-floor FILE: the least a verified in-place replacement of FILE must do,
// as a yardstick for sysmender-cli apply. In order: read the file; write and flush a
// recovery copy beside it, then the new bytes under a temporary name; flush the folder;
// read both back from the device (O_DIRECT); rename the new file over FILE; flush the
// folder; read the result back from the device. The new bytes are the old ones with the
// first byte inverted. No lock, no identification, no patching, no image rebuild, no
// check of the name: whatever the command spends beyond this program is its own.
//
// It leaves FILE.backup-floor-PID beside the file, as the command leaves its copies; the
// benchmark gives each run a fresh copy of the image.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kAlignment = 4096;  // what O_DIRECT asks of buffers and lengths

[[noreturn]] void fail(const char* what) {
  std::perror(what);
  std::exit(1);
}

// Reads `size` bytes from offset 0 into `to`; short reads are continued, EINTR retried.
void readInto(int fd, unsigned char* to, std::size_t size, std::size_t request) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, to + done, request - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("pread");
    done += static_cast<std::size_t>(n);
  }
}

std::vector<unsigned char> readAll(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) fail("fstat");
  std::vector<unsigned char> bytes(static_cast<std::size_t>(status.st_size));
  readInto(fd, bytes.data(), bytes.size(), bytes.size());
  return bytes;
}

// Reads `path` back from the device, past every cached page, and compares it.
void readBackFromDevice(const std::string& path, const std::vector<unsigned char>& expected) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
  if (fd < 0) fail("open O_DIRECT");
  const std::size_t whole = (expected.size() + kAlignment - 1) / kAlignment * kAlignment;
  void* memory = nullptr;
  if (::posix_memalign(&memory, kAlignment, whole) != 0) fail("posix_memalign");
  const std::unique_ptr<unsigned char, decltype(&std::free)> buffer(static_cast<unsigned char*>(memory), &std::free);
  // Whole aligned blocks are asked for; the last read comes back short at the end.
  readInto(fd, buffer.get(), expected.size(), whole);
  if (std::memcmp(buffer.get(), expected.data(), expected.size()) != 0) fail("read-back differs");
  ::close(fd);
}

void syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) fail("folder fsync");
  ::close(fd);
}

// Creates `path`, writes `bytes` and flushes them.
void writeNew(const std::string& path, const std::vector<unsigned char>& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) fail(path.c_str());
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("pwrite");
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) fail("fsync");
  ::close(fd);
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
  if (source < 0) fail(file.c_str());
  const std::vector<unsigned char> original = readAll(source);
  ::close(source);
  if (original.empty()) fail("empty file");
  std::vector<unsigned char> replacement = original;
  replacement[0] = static_cast<unsigned char>(~replacement[0]);

  const std::string copy = file + ".backup-floor-" + tag;
  const std::string temporary = folder + ".floor-" + tag + ".partial";
  writeNew(copy, original);
  writeNew(temporary, replacement);
  syncFolder(folder);
  readBackFromDevice(copy, original);
  readBackFromDevice(temporary, replacement);
  if (::rename(temporary.c_str(), file.c_str()) != 0) fail("rename");
  syncFolder(folder);
  readBackFromDevice(file, replacement);
  return 0;
}
