// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/command_line.h"

#include <optional>
#include <string_view>

#include "base/translation.h"

namespace sysmender::cli {
namespace {

std::optional<Action> actionNamed(std::string_view name) {
  if (name == "inspect") return Action::inspect;
  if (name == "apply") return Action::apply;
  if (name == "restore") return Action::restore;
  if (name == "backups") return Action::backups;
  if (name == "recover") return Action::recover;
  if (name == "help") return Action::help;
  return std::nullopt;
}

// What `help` can tell about: each verb, and the JSON that --json prints.
bool helpTopic(std::string_view topic) { return topic == "json" || (actionNamed(topic) && topic != "help"); }

UsageMistake mistake(const std::string& what) { return {"sysmender-cli: " + what}; }

}  // namespace

std::variant<CommandLine, UsageMistake> parseCommandLine(int argc, char** argv) {
  CommandLine line;
  std::optional<Action> action;
  std::string verb;
  // Showing no progress and showing it always cannot both be meant: as typed, to name them.
  std::string quiet;
  std::string progress;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && arg == "--json") {
      line.json = true;
    } else if (options && arg == "--progress") {
      line.progress = Progress::always;
      progress = arg;
    } else if (options && (arg == "--quiet" || arg == "-q")) {
      line.progress = Progress::never;
      quiet = arg;
    } else if (options && arg.rfind("--copy-dir=", 0) == 0) {
      line.copyDir = arg.substr(11);
      if (line.copyDir.empty()) return mistake(_("--copy-dir needs a folder"));
    } else if (options && arg == "--copy-dir") {
      // TRANSLATORS: --copy-dir is the option as typed.
      if (i + 1 >= argc || std::string_view(argv[i + 1]).empty()) return mistake(_("--copy-dir needs a folder"));
      line.copyDir = argv[++i];
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      return mistake(fill(_("unknown option %1$s"), {arg}));
    } else if (!action) {
      action = actionNamed(arg);
      if (!action) return mistake(fill(_("unknown verb \"%1$s\""), {arg}));
      verb = arg;
    } else if (arg.empty()) {
      // An empty argument is most often a variable that was never set: no location at all.
      // TRANSLATORS: %1$s is the verb as typed (inspect, apply…); PATH is the argument's name
      // as the usage lines call it.
      return mistake(fill(_("%1$s was given an empty PATH"), {verb}));
    } else {
      line.paths.emplace_back(arg);
    }
  }
  if (!quiet.empty() && !progress.empty()) {
    // TRANSLATORS: %1$s and %2$s are two options as typed (-q or --quiet, and --progress).
    return mistake(fill(_("%1$s and %2$s cannot be given together"), {quiet, progress}));
  }
  // TRANSLATORS: the five verbs are typed as they are and stay in English.
  if (!action) return mistake(_("missing verb: inspect, apply, restore, backups or recover"));
  if (*action == Action::help) {
    // TRANSLATORS: "help" is typed as it is; VERB is the argument's name as the usage lines
    // call it.
    if (line.paths.size() > 1) return mistake(_("help takes one VERB at most"));
    if (!line.paths.empty()) {
      line.topic = line.paths.front();
      line.paths.clear();
      // TRANSLATORS: %1$s is the word typed after "help"; the verbs and "json" stay in
      // English.
      if (!helpTopic(line.topic)) return mistake(fill(_("no help for \"%1$s\": try a verb or json"), {line.topic}));
    }
  } else if (*action == Action::recover) {
    // One file and the one copy to put back over it: never a list to guess at.
    // TRANSLATORS: "recover" is the verb as typed; PATH and BACKUP are the arguments' names
    // as the usage lines call them.
    if (line.paths.size() != 2) return mistake(_("recover needs exactly one PATH and one BACKUP"));
    line.backup = line.paths.back();
    line.paths.pop_back();
  } else if (line.paths.empty()) {
    // TRANSLATORS: %1$s is the verb as typed (inspect, apply…); PATH is the argument's name
    // as the usage lines call it.
    return mistake(fill(_("%1$s needs at least one PATH"), {verb}));
  }
  line.action = *action;
  return line;
}

}  // namespace sysmender::cli
