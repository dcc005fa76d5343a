// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sysmender {

// The sentences that only the page says (what a browser's refusals mean, what its pickers
// did, its demonstration files), kept here beside the window's so that one catalogue
// holds them and the page has no English of its own to keep in step.

// The sentence named `id`, in the person's language, with `values` in its placeholders
// (%1$s, %2$s…); nullopt for an id that names none. The ids:
//   browser failures, each about the file named by the first value: "NotAllowedError",
//     "NotFoundError", "QuotaExceededError", "NotReadableError",
//     "NoModificationAllowedError" (also "InvalidStateError", "TypeMismatchError"),
//     "AbortError"; "RangeError" (memory) and "unexpected", which take no value;
//   "changedWhileRead", "readIncompletely", "notReread" (file), "copyNotSaved" (file),
//   "pickerClosed", "demonstrationPickerClosed", "demonstrationPicking",
//   "demonstrationClash" (folder, file), "demonstrationWritten" (folder).
std::optional<std::string> pageSentence(std::string_view id, const std::vector<std::string>& values);

}  // namespace sysmender
