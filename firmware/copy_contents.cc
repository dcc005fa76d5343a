// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmware/copy_contents.h"

#include <utility>

#include "base/translation.h"
#include "firmware/failure_sentence.h"
#include "firmware/update_profiles.h"

namespace sysmender {
namespace {

CopyContents problem(CopyContents::Kind kind, std::string reason) {
  CopyContents contents;
  contents.kind = kind;
  contents.reason = std::move(reason);
  return contents;
}

template <typename Read>
CopyContents identified(const UpdateProfiles& profiles, Read&& bytes, bool image) {
  if (auto bySize = copyContentsBySize(bytes.size())) return std::move(*bySize);
  try {
    CopyContents contents;
    contents.kind = CopyContents::Kind::system;
    contents.selection = profiles.selection(std::forward<Read>(bytes), image);
    return contents;
  } catch (const std::exception& error) {
    return problem(CopyContents::Kind::unsupported, unidentifiedCopyReason(error));
  }
}

}  // namespace

CopyContents copyContentsOf(const UpdateProfiles& profiles, FileBytes&& bytes, bool image) {
  return identified(profiles, std::move(bytes), image);
}

CopyContents copyContentsOf(const UpdateProfiles& profiles, ByteView bytes, bool image) {
  return identified(profiles, bytes, image);
}

std::optional<CopyContents> copyContentsBySize(std::uintmax_t size) {
  if (size == 0) return problem(CopyContents::Kind::empty, _("It is empty: there are no bytes in it to put back."));
  if (size > static_cast<std::uintmax_t>(UpdateProfiles::maxFileSize)) {
    return problem(CopyContents::Kind::unsupported, _("It is larger than any supported system."));
  }
  return std::nullopt;
}

CopyContents unreadableCopy(std::string reason) { return problem(CopyContents::Kind::unreadable, std::move(reason)); }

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
