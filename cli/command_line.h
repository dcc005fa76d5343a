// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sysmender::cli {

enum class Action { inspect, apply, restore, backups, recover };

struct CommandLine {
  Action action = Action::inspect;
  std::vector<std::string> paths;  // one or more, as given, in order; exactly one for recover
  std::string backup;              // recover only: the recovery copy to put back, as given
  bool json = false;
};

// nullopt when the arguments do not form a command (the caller prints usage and exits 2).
// --help is answered separately.
std::optional<CommandLine> parseCommandLine(int argc, char** argv);

}  // namespace sysmender::cli
