#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sysmender::cli {

enum class Action { inspect, apply, restore };

struct CommandLine {
  Action action = Action::inspect;
  std::vector<std::string> paths;  // one or more, as given, in order
  bool json = false;
};

// nullopt when the arguments do not form a command (the caller prints usage and exits 2).
// --help is answered separately.
std::optional<CommandLine> parseCommandLine(int argc, char** argv);

}  // namespace sysmender::cli
