// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <exception>
#include <string>

namespace sysmender {

// The one sentence a person reads for a failure, wherever a failure is shown (the window's
// status detail, the command's output). An UpdateFailure is already that sentence and
// passes unchanged. The engine passes the platform's own errors on as they come; their
// what() is a library's debugging text, so here they become a sentence that names the
// item and keeps the system's reason.
std::string failureSentence(const std::exception& error);

}  // namespace sysmender
