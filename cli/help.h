// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace sysmender::cli {

// The command's help in the user's language, its paragraphs apart by a blank line and
// every line within a terminal's 80 columns. `topic` empty: the short help of --help and
// `help`, which fits one 80×24 screen (the demonstration note included) and points to the
// rest. A verb: that verb's usage and what it does. "json": the members of --json and the
// failure ids. REQUIRES: `topic` is empty, a verb or "json" (parseCommandLine checks it).
std::string helpText(const std::string& topic);

}  // namespace sysmender::cli
