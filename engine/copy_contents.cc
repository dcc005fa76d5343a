// SPDX-License-Identifier: GPL-3.0-or-later
#include <cerrno>
#include <system_error>

#include "base/translation.h"
#include "engine/firmware_engine.h"
#include "engine/recovery_copies.h"
#include "firmware/copy_contents.h"
#include "firmware/failure_sentence.h"

namespace sysmender {
namespace {

// Why a copy could not be opened for reading, as the user can act on it.
std::string unreadableReason(int error) {
  if (error == EACCES || error == EPERM) return _("This user is not allowed to read it.");
  if (error == EWOULDBLOCK) {
    // A shared lock is refused only while another program holds the file exclusively.
    return _("Another program holds it locked for writing.");
  }
  return failureSentence(std::system_error(error, std::generic_category()));
}

}  // namespace

CopyContents FirmwareEngine::copyContents(const std::filesystem::path& target, const std::filesystem::path& backup) const {
  using Refusal = SourceOpening::Refusal;
  SourceOpening opening = tryOpenSource(recoveryCopyOf(target, backup), false);
  switch (opening.refusal) {
    case Refusal::none:
      break;
    case Refusal::cannotOpen:
    case Refusal::noStatus:
    case Refusal::locked:
      return unreadableCopy(unreadableReason(opening.error));
    case Refusal::notRegular:
      // Listed as a regular file a moment ago; replaced meanwhile.
      return unreadableCopy(_("It is no longer a regular file."));
    case Refusal::empty:
      return *copyContentsBySize(0);
    case Refusal::tooLarge:
      return *copyContentsBySize(static_cast<std::uintmax_t>(UpdateProfiles::maxFileSize) + 1);
  }
  FileBytes bytes;
  try {
    bytes = read(opening.fd.get());
  } catch (const UpdateFailure& failure) {
    // It was there and locked, but its bytes did not all come (a read error, a file
    // changed meanwhile): a fact about now, not about what the copy holds.
    return unreadableCopy(failure.message());
  }
  // The target's extension decides, not the copy's: a copy of DISK.IMG holds a whole image.
  return copyContentsOf(profiles_, std::move(bytes), imageName(target));
}

}  // namespace sysmender
