// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmware/failure_sentence.h"

#include <cerrno>
#include <filesystem>
#include <new>
#include <nlohmann/json.hpp>
#include <system_error>

#include "base/translation.h"
#include "base/update_failure.h"

namespace sysmender {
namespace {

namespace fs = std::filesystem;

// A reason as it goes into a sentence whose full stop the translation writes (Japanese
// ends it with 「。」): without the full stop or line break the text may have brought.
std::string bare(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '.')) text.pop_back();
  return text;
}

// The item as a person knows it: its own name, not the path that leads to it. A trailing
// separator ("folder/") still names the folder.
std::string itemName(const fs::path& path) {
  const fs::path normal = path.lexically_normal();
  fs::path name = normal.filename();
  if (name.empty()) name = normal.parent_path().filename();
  if (name.empty()) name = normal;
  return name.string();
}

// The library prefixes its messages with "[json.exception.parse_error.101] ", a tag for
// programmers; the rest is the reason.
std::string jsonReason(const char* what) {
  std::string text = what;
  if (!text.empty() && text.front() == '[') {
    const auto end = text.find("] ");
    if (end != std::string::npos) text.erase(0, end + 2);
  }
  return text;
}

bool endsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

std::string failureSentence(const std::exception& error) {
  if (const auto* failure = dynamic_cast<const UpdateFailure*>(&error)) return failure->message();
  // Everything in this program that raises a file-system error is reading: the chosen
  // location's type, a folder's listing, the update data. The system's reason comes in
  // the user's language from the C library.
  if (const auto* fsError = dynamic_cast<const fs::filesystem_error*>(&error)) {
    const std::string reason = bare(fsError->code().message());
    // TRANSLATORS: %1$s is the system's reason, in the user's language but without a
    // full stop: the sentence ends with the one of its translation.
    if (fsError->path1().empty()) return fill(_("The selected item cannot be read: %1$s."), {reason});
    // TRANSLATORS: %1$s is the name of a file or folder, %2$s the system's reason, without
    // a full stop of its own.
    return fill(_("“%1$s” cannot be read: %2$s."), {itemName(fsError->path1()), reason});
  }
  if (const auto* systemError = dynamic_cast<const std::system_error*>(&error)) {
    // TRANSLATORS: %1$s is the system's reason, without a full stop of its own.
    return fill(_("The system refused the operation: %1$s."), {bare(systemError->code().message())});
  }
  // The only JSON this program decodes is its own update data. The decoder's reason is
  // its own English text.
  if (const auto* jsonError = dynamic_cast<const nlohmann::json::exception*>(&error)) {
    // TRANSLATORS: %1$s is the decoder's reason, in English, without a full stop.
    return fill(_("The update data cannot be decoded: %1$s. Extract the application again."),
                {bare(jsonReason(jsonError->what()))});
  }
  if (dynamic_cast<const std::bad_alloc*>(&error)) return _("There is not enough memory for this work.");
  // TRANSLATORS: %1$s is a reason in English, without a full stop.
  return fill(_("An unexpected error stopped the work: %1$s."), {bare(error.what())});
}

FailureKind failureKindOfError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG: return FailureKind::notFound;
    // A link where the item itself was expected, or a device or pipe: not a location.
    case ELOOP:
    case ENXIO:
    case ENODEV: return FailureKind::notALocation;
    case EACCES:
    case EPERM: return FailureKind::permissionDenied;
    case EROFS: return FailureKind::readOnly;
    case ENOSPC:
    case EDQUOT: return FailureKind::noSpace;
    case EWOULDBLOCK:
    case EBUSY:
    case ETXTBSY: return FailureKind::inUse;
    case ENOMEM: return FailureKind::noMemory;
    default: return FailureKind::readError;
  }
}

FailureKind failureKind(const std::exception& error) {
  if (const auto* failure = dynamic_cast<const UpdateFailure*>(&error)) return failure->kind();
  if (const auto* systemError = dynamic_cast<const std::system_error*>(&error)) {
    // filesystem_error is a system_error too; both carry the number the system gave.
    const std::error_code& code = systemError->code();
    if (code.category() == std::generic_category() || code.category() == std::system_category()) {
      return failureKindOfError(code.value());
    }
    return FailureKind::unexpected;
  }
  if (dynamic_cast<const nlohmann::json::exception*>(&error)) return FailureKind::updateData;
  if (dynamic_cast<const std::bad_alloc*>(&error)) return FailureKind::noMemory;
  return FailureKind::unexpected;
}

std::string emptyFileSentence(std::string_view name) {
  // TRANSLATORS: %1$s is a file name, such as MPC2000.SYS or DISK.IMG. Said of a system
  // file or disk image of 0 bytes, which nothing can identify.
  return fill(_("%1$s is empty: there are no bytes in it to identify."), {name});
}

std::string withoutWriteClosing(std::string reason) {
  // The closings as the failure sentences end in English and in the user's language; a
  // catalogue test holds every translated sentence to its language's closing.
  const std::string_view closings[] = {
      " Nothing was written.", " The source is unchanged.",
      // TRANSLATORS: the exact closing, leading space included, with which every
      // translated failure sentence that ends "Nothing was written." ends. It is cut off
      // when a recovery copy is described, since describing writes nothing.
      _(" Nothing was written."),
      // TRANSLATORS: the same for the sentences that end "The source is unchanged.".
      _(" The source is unchanged.")};
  for (const std::string_view closing : closings) {
    if (!closing.empty() && endsWith(reason, closing)) {
      reason.erase(reason.size() - closing.size());
      break;
    }
  }
  return reason;
}

std::string unidentifiedCopyReason(const std::exception& error) { return withoutWriteClosing(failureSentence(error)); }

}  // namespace sysmender
