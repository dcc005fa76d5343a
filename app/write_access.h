// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>

#include "workflow/status.h"

namespace sysmender {

// Whether the user running the program may change `target` in place, asked of the system
// with the program's effective identity, as the write itself will be: the file must be
// writable, and its folder must take the recovery copy and the new file. A superuser is
// judged by the same question, so a file that only lacks its write bits stays writable
// for them, while a volume mounted read-only refuses everyone. Returns why not, or
// nothing when the write may go ahead (or when the answer is not a refusal, such as a
// file that went away: the write's own checks say that).
std::optional<ReadOnly> readOnlyReason(const std::filesystem::path& target);

}  // namespace sysmender
