// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "base/translation.h"
#include "engine/file_lock.h"
#include "engine/firmware_engine.h"
#include "engine/lock_owner.h"
#include "firmware/failure_sentence.h"
#include "firmware/sha256.h"
#include "firmware/space_text.h"

namespace sysmender {
namespace {

// Sources hold 1 to 8 MiB: one unsigned comparison refuses 0 bytes and anything larger.
bool sizeWithinLimit(off_t size) {
  return static_cast<std::uint64_t>(size) - 1 <= std::uint64_t{8'388'607};
}

}  // namespace

FirmwareEngine::SourceOpening FirmwareEngine::tryOpenSource(const std::filesystem::path& url, bool exclusive) {
  using Refusal = SourceOpening::Refusal;
  SourceOpening opening;
  // A FIFO, a device or a link as the last component is opened without waiting or
  // following it, and refused just below.
  FileDescriptor fd = openToLock(url);
  struct stat& status = opening.status;
  if (!fd.valid()) {
    opening.refusal = Refusal::cannotOpen;
    opening.error = errno;
  } else if (::fstat(fd.get(), &status) != 0) {
    opening.refusal = Refusal::noStatus;
    opening.error = errno;
  } else if (!S_ISREG(status.st_mode)) {
    opening.refusal = Refusal::notRegular;
  } else if (!sizeWithinLimit(status.st_size)) {
    opening.refusal = status.st_size == 0 ? Refusal::empty : Refusal::tooLarge;
  } else if (!lockWholeFile(fd.get(), exclusive)) {
    // The lock never waits: another disk tool holding the file is reported at once.
    opening.refusal = Refusal::locked;
    opening.error = errno;
  } else {
    opening.fd = std::move(fd);
  }
  return opening;
}

FileDescriptor FirmwareEngine::openSource(const std::filesystem::path& url, bool exclusive) {
  SourceOpening opening = tryOpenSource(url, exclusive);
  // An empty file is what an interrupted copy or recovery leaves: sending the user after
  // other disk tools would hide that, and that a recovery copy can put it back.
  if (opening.refusal == SourceOpening::Refusal::empty) {
    throw UpdateFailure(FailureKind::empty, emptyFileSentence(url.filename().string()));
  }
  return opened(std::move(opening));
}

UpdateFailure FirmwareEngine::unavailableFailure(FailureKind kind, const std::string& cause) {
  std::string sentence = _("The file is unavailable, too large or in use. Close other disk tools and try again.");
  if (!cause.empty()) sentence += " " + cause;
  return UpdateFailure(kind, sentence);
}

namespace {

// What a file that is not a regular one is, as a second sentence.
std::string notAFileSentence(mode_t mode) {
  if (S_ISDIR(mode)) return _("It is a folder, not a file.");
  if (S_ISCHR(mode) || S_ISBLK(mode)) return _("It is a device, not a file.");
  return _("It is a pipe or a socket, not a file.");
}

}  // namespace

UpdateFailure FirmwareEngine::inUseFailure(const struct stat& status) {
  const LockOwner owner = lockOwner(status.st_dev, status.st_ino);
  // TRANSLATORS: follows "The file is unavailable, too large or in use…". %1$s is the
  // name of the program that holds the file (as the system calls it, such as "rsync"),
  // %2$s its process number.
  const std::string cause = owner.program.empty()
                                ? _("Another program holds it locked.")
                                : fill(_("%1$s (process %2$s) holds it locked."),
                                       {owner.program, std::to_string(owner.process)});
  return unavailableFailure(FailureKind::inUse, cause);
}

FileDescriptor FirmwareEngine::opened(SourceOpening&& opening) {
  using Refusal = SourceOpening::Refusal;
  switch (opening.refusal) {
    case Refusal::none: return std::move(opening.fd);
    case Refusal::cannotOpen:
      throw UpdateFailure(failureKindOfError(opening.error), _("Cannot open the selected file. Choose a local regular file."));
    case Refusal::noStatus: throw unavailableFailure(failureKindOfError(opening.error));
    case Refusal::empty: throw unavailableFailure(FailureKind::empty);
    case Refusal::notRegular: throw unavailableFailure(FailureKind::notAFile, notAFileSentence(opening.status.st_mode));
    case Refusal::tooLarge:
      // TRANSLATORS: follows "The file is unavailable, too large or in use…". %1$s is the
      // file's size, such as "33.6 MB".
      throw unavailableFailure(
          FailureKind::tooLarge,
          fill(_("It holds %1$s, more than the 8 MiB a system file or disk image can hold."),
               {spaceText(static_cast<std::uint64_t>(opening.status.st_size), false)}));
    case Refusal::locked: throw inUseFailure(opening.status);
  }
  throw unavailableFailure(FailureKind::unexpected);
}

namespace {

// The bytes of a file of `size` bytes, every one read over from the start, in pieces of
// at most `piece` bytes; `arrived` hears how many are in place after each.
void readInto(int fd, FileBytes& bytes, std::size_t piece, const std::function<void(std::size_t)>& arrived) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Positioned reads leave the descriptor's offset alone, so the caller can read the
    // same descriptor again from the start. Short reads are normal; EINTR read nothing.
    const ssize_t n = ::pread(fd, bytes.data() + done, std::min(piece, bytes.size() - done), static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw UpdateFailure(FailureKind::readError, _("The file could not be read completely."));
    done += static_cast<std::size_t>(n);
    if (arrived) arrived(done);
  }
}

// The length of the file about to be read, within the limits.
std::size_t sizeToRead(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !sizeWithinLimit(status.st_size)) {
    throw UpdateFailure(FailureKind::changed, _("Invalid file size."));
  }
  return static_cast<std::size_t>(status.st_size);
}

void requireLength(int fd, std::size_t size) {
  struct stat after {};
  if (::fstat(fd, &after) != 0 || static_cast<std::size_t>(after.st_size) != size) {
    throw UpdateFailure(FailureKind::changed, _("The file changed while being read. Select it again."));
  }
}

// The SHA-256 of bytes still being filled in, digested on a thread of its own as far as
// arrived() says. Dropped before get(), it stops at the next piece and waits for its thread.
class FollowingDigest {
 public:
  explicit FollowingDigest(ByteView bytes) : bytes_(bytes), thread_([this] { run(); }) {}
  ~FollowingDigest() { arrived(kAbandoned); }
  FollowingDigest(const FollowingDigest&) = delete;
  FollowingDigest& operator=(const FollowingDigest&) = delete;

  // The first `count` bytes are in place.
  void arrived(std::size_t count) {
    ready_.store(count);
    ready_.notify_one();
  }
  // The digest, or what computing it threw. REQUIRES: every byte arrived. Call once.
  std::string get() {
    thread_.join();
    if (failure_) std::rethrow_exception(failure_);
    return std::move(digest_);
  }

 private:
  static constexpr std::size_t kAbandoned = SIZE_MAX;

  void run() {
    try {
      Sha256 digest;
      for (std::size_t done = 0; done < bytes_.size();) {
        const std::size_t ready = ready_.load();
        if (ready == kAbandoned) return;
        if (ready == done) {
          ready_.wait(done);
          continue;
        }
        digest.add(bytes_.subspan(done, ready - done));
        done = ready;
      }
      digest_ = digest.hex();
    } catch (...) {
      failure_ = std::current_exception();
    }
  }

  ByteView bytes_;
  std::atomic<std::size_t> ready_{0};
  std::string digest_;
  std::exception_ptr failure_;
  std::jthread thread_;  // last: starts once the rest is in place, and is joined first
};

// The digest follows the read this far behind at most: a piece is digested while the next
// is read.
constexpr std::size_t kDigestedPiece = std::size_t{512} << 10;

}  // namespace

FileBytes FirmwareEngine::read(int fd) {
  // Every byte is read over, or the read fails and the buffer is dropped.
  FileBytes bytes = FileBytes::forOverwrite(sizeToRead(fd));
  readInto(fd, bytes, bytes.size(), nullptr);
  requireLength(fd, bytes.size());
  return bytes;
}

Selection FirmwareEngine::readImage(int fd) const {
  FileBytes bytes = FileBytes::forOverwrite(sizeToRead(fd));
  // Declared after the buffer, so that a failure stops the digest before the buffer goes.
  FollowingDigest digest(bytes);
  readInto(fd, bytes, kDigestedPiece, [&](std::size_t count) { digest.arrived(count); });
  requireLength(fd, bytes.size());
  return profiles_.imageSelection(bytes, [&] { return digest.get(); });
}

}  // namespace sysmender
