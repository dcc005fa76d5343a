// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/command_line.h"

#include <optional>
#include <string_view>

namespace sysmender::cli {
namespace {

std::optional<Action> actionNamed(std::string_view name) {
  if (name == "inspect") return Action::inspect;
  if (name == "apply") return Action::apply;
  if (name == "restore") return Action::restore;
  if (name == "backups") return Action::backups;
  if (name == "recover") return Action::recover;
  return std::nullopt;
}

UsageMistake mistake(const std::string& what) { return {"sysmender-cli: " + what}; }

}  // namespace

std::variant<CommandLine, UsageMistake> parseCommandLine(int argc, char** argv) {
  CommandLine line;
  std::optional<Action> action;
  std::string verb;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && arg == "--json") {
      line.json = true;
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      return mistake("unknown option " + std::string(arg));
    } else if (!action) {
      action = actionNamed(arg);
      if (!action) return mistake("unknown verb \"" + std::string(arg) + "\"");
      verb = arg;
    } else if (arg.empty()) {
      // An empty argument is most often a variable that was never set: no location at all.
      return mistake(verb + " was given an empty PATH");
    } else {
      line.paths.emplace_back(arg);
    }
  }
  if (!action) return mistake("missing verb: inspect, apply, restore, backups or recover");
  if (*action == Action::recover) {
    // One file and the one copy to put back over it: never a list to guess at.
    if (line.paths.size() != 2) return mistake("recover needs exactly one PATH and one BACKUP");
    line.backup = line.paths.back();
    line.paths.pop_back();
  } else if (line.paths.empty()) {
    return mistake(verb + " needs at least one PATH");
  }
  line.action = *action;
  return line;
}

}  // namespace sysmender::cli
