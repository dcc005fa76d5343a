// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "base/update_failure.h"

namespace sysmender {

// The one sentence a person reads for a failure, wherever a failure is shown (the window's
// status detail, the command's output, the page). An UpdateFailure is already that
// sentence and passes unchanged. The engine passes the platform's own errors on as they
// come; their what() is a library's debugging text, so here they become a sentence that
// names the item and keeps the system's reason.
std::string failureSentence(const std::exception& error);

// The kind of a failure, for scripts: an UpdateFailure's own, and for the platform's
// errors the one their error number stands for (failureKindOfError), the JSON decoder's
// the update data's, a lack of memory its own.
FailureKind failureKind(const std::exception& error);

// The kind that a system error number stands for, when it is why an item could not be
// opened, read, listed or written: the one place where errno becomes a kind. Anything
// without a kind of its own is a read error, as reading is what raises them here.
FailureKind failureKindOfError(int error);

// A failure sentence without its closing "Nothing was written." or "The source is
// unchanged.", in English or in the user's language: what is left says why a file was
// refused, for a description that never attempts a write.
std::string withoutWriteClosing(std::string sentence);

// The refusal of a file named `name` that holds no bytes at all: what an interrupted copy
// or recovery leaves behind, and what no other refusal describes truly.
std::string emptyFileSentence(std::string_view name);

// Why a recovery copy cannot be identified: withoutWriteClosing of the failure's sentence.
std::string unidentifiedCopyReason(const std::exception& error);

}  // namespace sysmender
