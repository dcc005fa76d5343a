// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "cli/output.h"

namespace sysmender::cli {

// inspect, apply and restore refuse an empty target with its own sentence (an interrupted
// copy or recovery leaves one), and a missing one with the sentence of `kind` that the
// location gave. Where a recovery copy of it holds bytes, that refusal is followed by the
// command that puts the newest such copy back, as the window offers Recover; a missing
// target's refusal says first that its copies are there. Returns that refusal for the
// PATH `given`, which stands for `location`, when `sentence` is the empty target's or the
// target is gone; nullopt for any other failure, or for a target without such a copy.
std::optional<Outcome> emptyTargetRefusal(const std::string& given, const std::filesystem::path& location,
                                          const std::string& sentence, FailureKind kind);

}  // namespace sysmender::cli
