// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "base/translation.h"
#include "engine/failure_sentence.h"
#include "engine/file_lock.h"
#include "engine/firmware_engine.h"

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
  FileDescriptor fd = openToLock(url, exclusive);
  struct stat status {};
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

FileDescriptor FirmwareEngine::opened(SourceOpening&& opening) {
  if (opening.refusal == SourceOpening::Refusal::cannotOpen) {
    throw UpdateFailure(failureKindOfError(opening.error), _("Cannot open the selected file. Choose a local regular file."));
  }
  if (opening.refusal != SourceOpening::Refusal::none) {
    // One sentence covers several causes; a script is told which.
    using Refusal = SourceOpening::Refusal;
    FailureKind kind = FailureKind::inUse;
    if (opening.refusal == Refusal::notRegular) kind = FailureKind::notALocation;
    if (opening.refusal == Refusal::tooLarge) kind = FailureKind::unsupported;
    if (opening.refusal == Refusal::empty) kind = FailureKind::empty;
    if (opening.refusal == Refusal::noStatus) kind = failureKindOfError(opening.error);
    throw UpdateFailure(kind,
                        _("The file is unavailable, too large or in use. Close other disk tools and try again."));
  }
  return std::move(opening.fd);
}

FileBytes FirmwareEngine::read(int fd) {
  struct stat before {};
  if (::fstat(fd, &before) != 0 || !sizeWithinLimit(before.st_size)) {
    throw UpdateFailure(FailureKind::changed, _("Invalid file size."));
  }
  // Every byte is read over, or the read fails and the buffer is dropped.
  FileBytes bytes = FileBytes::forOverwrite(static_cast<std::size_t>(before.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Positioned reads leave the descriptor's offset alone, so the caller can read the
    // same descriptor again from the start. Short reads are normal; EINTR read nothing.
    const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw UpdateFailure(FailureKind::readError, _("The file could not be read completely."));
    done += static_cast<std::size_t>(n);
  }
  struct stat after {};
  if (::fstat(fd, &after) != 0 || after.st_size != before.st_size) {
    throw UpdateFailure(FailureKind::changed, _("The file changed while being read. Select it again."));
  }
  return bytes;
}

}  // namespace sysmender
