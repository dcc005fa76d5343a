// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/command_line.h"

#include <string_view>

namespace sysmender::cli {

std::optional<CommandLine> parseCommandLine(int argc, char** argv) {
  CommandLine line;
  std::optional<Action> action;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && arg == "--json") {
      line.json = true;
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      return std::nullopt;
    } else if (!action) {
      if (arg == "inspect") action = Action::inspect;
      else if (arg == "apply") action = Action::apply;
      else if (arg == "restore") action = Action::restore;
      else if (arg == "backups") action = Action::backups;
      else if (arg == "recover") action = Action::recover;
      else return std::nullopt;
    } else if (arg.empty()) {
      return std::nullopt;
    } else {
      line.paths.emplace_back(arg);
    }
  }
  if (!action || line.paths.empty()) return std::nullopt;
  if (*action == Action::recover) {
    // One file and the one copy to put back over it: never a list to guess at.
    if (line.paths.size() != 2) return std::nullopt;
    line.backup = line.paths.back();
    line.paths.pop_back();
  }
  line.action = *action;
  return line;
}

}  // namespace sysmender::cli
