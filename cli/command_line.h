// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace sysmender::cli {

// `help` prints the help of one topic (the short help, a verb's, or the JSON's) and
// touches no path.
enum class Action { inspect, apply, restore, backups, recover, help };

// Whether progress lines go to standard error: when it is a terminal, always
// (--progress), or never (-q, --quiet).
enum class Progress { onTerminal, always, never };

struct CommandLine {
  Action action = Action::inspect;
  std::vector<std::string> paths;  // one or more, as given, in order; exactly one for recover
  std::string backup;              // recover only: the recovery copy to put back, as given
  std::string topic;               // help only: a verb, "json", or empty for the short help
  std::string copyDir;             // --copy-dir: where the writes keep their recovery copies, as given
  bool json = false;
  Progress progress = Progress::onTerminal;  // --progress and --quiet may not both be given
};

// Arguments that do not form a command: the one line that names the mistake, beginning
// with the program's name and without a line break.
struct UsageMistake {
  std::string line;
};

// The command, or the first mistake found in its arguments (the caller prints it, points
// to --help and exits 2). --help and --version are answered separately; `help TOPIC`
// is parsed here, with its topic checked against the verbs and "json".
std::variant<CommandLine, UsageMistake> parseCommandLine(int argc, char** argv);

}  // namespace sysmender::cli
