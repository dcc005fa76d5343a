// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/copy_contents.h"

#include <cerrno>
#include <system_error>

#include "base/translation.h"
#include "engine/failure_sentence.h"
#include "engine/firmware_engine.h"
#include "engine/recovery_copies.h"

namespace sysmender {
namespace {

CopyContents problem(CopyContents::Kind kind, std::string reason) {
  CopyContents contents;
  contents.kind = kind;
  contents.reason = std::move(reason);
  return contents;
}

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
  using Kind = CopyContents::Kind;
  SourceOpening opening = tryOpenSource(recoveryCopyOf(target, backup), false);
  switch (opening.refusal) {
    case Refusal::none:
      break;
    case Refusal::cannotOpen:
    case Refusal::noStatus:
    case Refusal::locked:
      return problem(Kind::unreadable, unreadableReason(opening.error));
    case Refusal::notRegular:
      // Listed as a regular file a moment ago; replaced meanwhile.
      return problem(Kind::unreadable, _("It is no longer a regular file."));
    case Refusal::empty:
      return problem(Kind::empty, _("It is empty: there are no bytes in it to put back."));
    case Refusal::tooLarge:
      return problem(Kind::unsupported, _("It is larger than any supported system."));
  }
  FileBytes bytes;
  try {
    bytes = read(opening.fd.get());
  } catch (const UpdateFailure& failure) {
    // It was there and locked, but its bytes did not all come (a read error, a file
    // changed meanwhile): a fact about now, not about what the copy holds.
    return problem(Kind::unreadable, failure.message());
  }
  try {
    CopyContents contents;
    contents.kind = Kind::system;
    // The target's extension decides, not the copy's: a copy of DISK.IMG holds a whole image.
    contents.selection = selection(std::move(bytes), imageName(target));
    return contents;
  } catch (const std::exception& error) {
    return problem(Kind::unsupported, unidentifiedCopyReason(error));
  }
}

std::string copyProblem(const CopyContents& contents) {
  switch (contents.kind) {
    case CopyContents::Kind::unsupported:
      // TRANSLATORS: %1$s is the reason why the copy was not recognised, a sentence.
      return fill(_("It is not a supported system: %1$s"), {contents.reason});
    case CopyContents::Kind::unreadable:
      // TRANSLATORS: said of a recovery copy that cannot be read at this moment; %1$s is
      // the reason, a sentence (another program holds it, no permission, a read error).
      return fill(_("It cannot be read now: %1$s"), {contents.reason});
    case CopyContents::Kind::empty:
      return contents.reason;
    case CopyContents::Kind::system:
      break;
  }
  return {};
}

}  // namespace sysmender
