// SPDX-License-Identifier: GPL-3.0-or-later
// sysmender-cli: the engine without a window, for machines without a desktop and for
// scripts. It resolves, inspects and writes exactly as the application does, for each
// path it is given in turn.

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "base/terminal_columns.h"
#include "base/translation.h"
#include "cli/command_line.h"
#include "cli/empty_target.h"
#include "cli/held_signals.h"
#include "cli/help.h"
#include "cli/interruption.h"
#include "cli/output.h"
#include "engine/firmware_engine.h"
#include "engine/leftovers.h"
#include "engine/recovery_copies.h"
#include "engine/removable_media.h"
#include "engine/user_language.h"
#include "firmware/copy_contents.h"
#include "firmware/failure_sentence.h"
#include "firmware/profile_note.h"
#include "firmware/space_text.h"

namespace {

namespace fs = std::filesystem;
using namespace sysmender;
using cli::Outcome;

fs::path shippedProfile() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return (error ? fs::path(".") : self.parent_path()) / ".." / "share" / "sysmender" / "firmware_patch.json";
}

// The location as the user meant it: absolute, with "." and ".." taken out and no
// trailing separator, so the reported target is a plain absolute path.
fs::path standardized(const std::string& text) {
  fs::path path = fs::absolute(fs::path(text)).lexically_normal();
  if (!path.has_filename() && path.has_parent_path() && path != path.root_path()) path = path.parent_path();
  return path;
}

// A PATH as the command takes it: standardized, and the system file itself, as people
// type it (any letter case), taken as its folder, which every verb knows how to search.
// The window has no such rule: its chooser offers folders and images only. A folder that
// happens to carry the name stays a folder.
fs::path location(const std::string& given) {
  const fs::path path = standardized(given);
  std::string name = path.filename().string();
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
  struct stat status {};
  const bool folder = ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
  return name == "MPC2000.SYS" && !folder ? path.parent_path() : path;
}

const char* stateName(FirmwareState state) { return state == FirmwareState::original ? "original" : "updated"; }

// The state as a person reads it in the text form; JSON keeps stateName().
const char* shownState(FirmwareState state) {
  // TRANSLATORS: the state of a system in the command's text output: it holds the
  // original system, or the updated one.
  if (state == FirmwareState::original) return _("original");
  return _("updated");
}

// Lines of "label: value", the values lined up one column after the longest label.
std::string labelledLines(std::initializer_list<std::pair<const char*, std::string>> lines) {
  std::size_t widest = 0;
  for (const auto& [label, value] : lines) widest = std::max(widest, terminalColumns(label));
  std::string text;
  for (const auto& [label, value] : lines) {
    if (!text.empty()) text += '\n';
    text += label + std::string(widest + 1 - terminalColumns(label), ' ') + value;
  }
  return text;
}

// What a verb may print while it works on one location, before the result it returns:
// progress on standard error, and lines of text that must be seen before it writes (with
// --json they are not printed: the verb's result carries what they say).
struct Reporting {
  ProgressCallback progress;
  std::function<void(const Outcome&)> early;
};

// One PATH of the command: as given, which every JSON result repeats so that a script
// can match results to its arguments, and the location it stands for.
struct Given {
  std::string path;
  fs::path location;
};

// One verb of the command, applied to one PATH. Returns what to print; throws what went
// wrong.
using Verb = std::function<Outcome(const FirmwareEngine&, const Given&, const Reporting&)>;

// The engine's refusals of a location speak of what the window's choosers picked
// ("Choose a folder containing…", "The selected folder…"); the command says them of the
// PATH it was given. Passes every other failure on.
template <typename Work>
auto sayingPath(const fs::path& location, Work work) -> decltype(work()) {
  try {
    return work();
  } catch (const UpdateFailure& failure) {
    if (failure.kind() != FailureKind::notALocation) throw;
    std::error_code error;
    if (fs::is_directory(fs::symlink_status(location, error))) {
      throw UpdateFailure(FailureKind::notALocation, _("This folder must hold exactly one MPC2000.SYS."));
    }
    throw UpdateFailure(FailureKind::notALocation,
                        _("It is not a folder holding MPC2000.SYS, that system file, or an IMG or HFE disk image."));
  }
}

fs::path resolved(const fs::path& location) {
  return sayingPath(location, [&] { return FirmwareEngine::resolve(location); });
}

Outcome inspect(const FirmwareEngine& engine, const Given& given, const Reporting&) {
  const fs::path target = resolved(given.location);
  Selection selection = [&] {
    try {
      return engine.inspect(target);
    } catch (const UpdateFailure& failure) {
      // inspect never writes, so its refusals do not say that nothing was written.
      throw UpdateFailure(failure.kind(), withoutWriteClosing(failure.message()), failure.recoveryCopy());
    }
  }();
  Outcome outcome;
  outcome.json = {{"path", given.path},
                  {"target", target.string()},
                  {"profileID", selection.profileID()},
                  {"label", selection.label()},
                  {"fileExtension", selection.fileExtension()},
                  {"sha256", selection.sha256()},
                  {"state", stateName(selection.state())}};
  // TRANSLATORS: the labels of the lines inspect prints; each ends with a colon.
  outcome.text = labelledLines({{_("target:"), target.string()},
                                {_("profile:"), selection.profileID()},
                                {_("label:"), _(selection.label().c_str())},
                                {_("state:"), shownState(selection.state())},
                                {_("sha256:"), selection.sha256()}});
  return outcome;
}

// What a write came to, in the words scripts read: never translated, never changed.
enum class Change { updated, restored, recovered, alreadyUpdated, alreadyOriginal, alreadyHeld };

const char* changeName(Change change) {
  switch (change) {
    case Change::updated: return "updated";
    case Change::restored: return "restored";
    case Change::recovered: return "recovered";
    case Change::alreadyUpdated: return "alreadyUpdated";
    case Change::alreadyOriginal: return "alreadyOriginal";
    case Change::alreadyHeld: return "alreadyHeld";
  }
  return "";
}

// What apply, restore and recover print: the sentence that says what was done, and for
// scripts the same as names, with the new recovery copy's path when one was made.
Outcome changeReport(const Given& given, const fs::path& target, Change change, const fs::path& copy,
                     const std::string& message) {
  Outcome outcome{{{"path", given.path}, {"target", target.string()}, {"outcome", changeName(change)}}, message};
  if (!copy.empty()) outcome.json["recoveryCopy"] = copy.string();
  outcome.json["message"] = message;
  return outcome;
}

// A write to a stick or a memory card is synced, but its volume stays marked in use until
// it is unmounted: the result of such a write ends by saying so, naming the device.
Outcome endingOnRemovableMedia(Outcome outcome, const fs::path& target) {
  if (const auto volume = removableVolumeOf(target)) {
    outcome.json["ejectBefore"] = volume->device;
    outcome.text += "\n" + ejectBeforeUnplugging(*volume);
  }
  return outcome;
}

// Passes a write's progress on and keeps its last sentence in `last`: the one that says
// what was done.
ProgressCallback keepingLast(const ProgressCallback& progress, std::string& last) {
  return [&progress, &last](double fraction, const std::string& sentence) {
    progress(fraction, sentence);
    last = sentence;
  };
}

// Passes a write's progress on, all but its first report, which waits for the next one
// or for a failure: the write reports once it holds the lock, before it knows whether
// there is anything to write, and a system already as wanted is said on standard output
// alone. `held` is that report until it is passed on.
struct HeldReport {
  double fraction = 0;
  std::string sentence;
  bool waiting = false;
  bool passed = false;
};
ProgressCallback holdingFirst(ProgressCallback progress, HeldReport& held) {
  return [progress = std::move(progress), &held](double fraction, const std::string& sentence) {
    if (!held.waiting && !held.passed) {
      held = {fraction, sentence, true, false};
      return;
    }
    if (held.waiting) progress(held.fraction, held.sentence);
    held.waiting = false;
    held.passed = true;
    progress(fraction, sentence);
  };
}

Verb changeInPlace(bool restore) {
  return [restore](const FirmwareEngine& engine, const Given& given, const Reporting& reporting) {
    const fs::path target = resolved(given.location);
    // Nothing was shown before, so the file is identified once, under the write's own lock.
    std::string done;
    HeldReport held;
    const ProgressCallback progress = holdingFirst(keepingLast(reporting.progress, done), held);
    fs::path copy;
    FirmwareState found{};
    try {
      found = engine.updateAsFound(target, restore, progress, &copy);
    } catch (const std::exception&) {
      // What was found under the lock went wrong after the recheck had begun.
      if (held.waiting) reporting.progress(held.fraction, held.sentence);
      throw;
    }
    // The window disables the button that does not apply; here the command says why, and
    // a system already as wanted is what the user asked for.
    if (!restore && found == FirmwareState::updated) {
      return changeReport(given, target, Change::alreadyUpdated, {},
                          _("The system is already updated. Nothing was written."));
    }
    if (restore && found == FirmwareState::original) {
      return changeReport(given, target, Change::alreadyOriginal, {},
                          _("The system is already the original. Nothing was written."));
    }
    return endingOnRemovableMedia(changeReport(given, target, restore ? Change::restored : Change::updated, copy, done),
                                  target);
  };
}

// A modification time as ISO 8601 in UTC, to the second: what scripts read.
std::string isoTime(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  struct tm utc {};
  char text[32] = "";
  if (::gmtime_r(&seconds, &utc) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// The same time in the user's time zone, to the minute, as a person reads it beside the
// clock ("2023-11-14 23:14"); the exact time, in UTC, is in JSON.
std::string localTime(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  struct tm local {};
  char text[32] = "";
  if (::localtime_r(&seconds, &local) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

// A copy's file name as a line of 80 columns has room for it: the UUID that makes the
// name unique cut to its first eight digits, which the shell completes. Full paths are in
// JSON.
std::string shortName(const std::string& name) {
  const auto uuidAt = [&](std::size_t at) {
    if (name.size() - at < 36) return false;
    for (std::size_t i = 0; i < 36; ++i) {
      const char c = name[at + i];
      const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
      if (dash ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
  };
  for (std::size_t at = 0; at + 36 <= name.size(); ++at) {
    if (uuidAt(at)) return name.substr(0, at + 8) + "\u2026" + name.substr(at + 36);
  }
  return name;
}

// One line of `backups`: when, how large, what it holds, and which file, in columns.
struct CopyLine {
  std::string time;
  std::string size;
  std::string state;
  std::string name;
};

std::string padded(const std::string& text, std::size_t columns, bool right) {
  const std::size_t width = terminalColumns(text);
  const std::string fill(columns > width ? columns - width : 0, ' ');
  return right ? fill + text : text + fill;
}

std::string joined(const CopyLine& line, std::size_t sizeColumns = 0, std::size_t stateColumns = 0) {
  return line.time + "  " + padded(line.size, sizeColumns, true) + "  " + padded(line.state, stateColumns, false) +
         "  " + shortName(line.name);
}

// The state of a copy that holds no identified system, as one word.
const char* problemState(CopyContents::Kind kind) {
  // TRANSLATORS: what a recovery copy holds, in the column of `backups` that otherwise
  // says "original" or "updated": nothing at all; no system this program knows; or it
  // cannot be read at this moment.
  if (kind == CopyContents::Kind::empty) return _("empty");
  if (kind == CopyContents::Kind::unreadable) return _("unreadable");
  return _("unsupported");
}

// One recovery copy: a JSON object, and its line of text. A copy that holds no identified
// system is described by what is wrong with it; describing writes nothing, so nothing is
// said about writing. One that cannot be read now keeps its own member, so that a script
// never takes it for a copy that holds no system.
std::pair<Outcome, CopyLine> describeCopy(const FirmwareEngine& engine, const fs::path& target,
                                          const RecoveryCopy& copy) {
  Outcome outcome;
  outcome.json = {{"path", copy.path.string()},
                  {"target", target.string()},
                  {"size", copy.size},
                  {"modified", isoTime(copy.modified)}};
  CopyLine line{localTime(copy.modified), spaceText(copy.size, false), {}, copy.path.filename().string()};
  // A copy in the folder of copies is identified as a copy of the target's name there.
  const CopyContents contents = engine.copyContents(copy.path.parent_path() / target.filename(), copy.path);
  if (const auto& selection = contents.selection) {
    outcome.json["profileID"] = selection->profileID();
    outcome.json["state"] = stateName(selection->state());
    line.state = shownState(selection->state());
  } else {
    line.state = problemState(contents.kind);
    outcome.json[contents.kind == CopyContents::Kind::unreadable ? "unreadable" : "error"] = contents.reason;
  }
  outcome.text = joined(line);
  return {std::move(outcome), std::move(line)};
}

// A file an interrupted write left behind, listed so that nobody mistakes it for a copy.
std::pair<Outcome, CopyLine> describeLeftover(const fs::path& target, const Leftover& leftover) {
  const bool copy = leftover.kind == Leftover::Kind::unfinishedCopy;
  Outcome outcome;
  outcome.json = {{"path", leftover.path.string()},
                  {"target", target.string()},
                  {"size", leftover.size},
                  {"modified", isoTime(leftover.modified)},
                  {"leftover", copy ? "unfinishedCopy" : "temporaryFile"}};
  // TRANSLATORS: in the same column, a file an interrupted write left behind, which the
  // next write of the file removes: an unfinished recovery copy, or a temporary file.
  CopyLine line{localTime(leftover.modified), spaceText(leftover.size, false), copy ? _("unfinished") : _("temporary"),
                leftover.path.filename().string()};
  outcome.text = joined(line);
  return {std::move(outcome), std::move(line)};
}

// A target that is gone still has its copies listed: they are how it comes back. Each
// copy on one line, its columns lined up, so that a listing fits a terminal of 80
// columns.
Outcome backups(const FirmwareEngine& engine, const Given& given, const Reporting&) {
  const fs::path target = sayingPath(given.location, [&] { return recoveryTarget(given.location); });
  std::vector<RecoveryCopy> copies = recoveryCopies(target);
  if (!engine.copyFolder().empty()) {
    for (RecoveryCopy& kept : recoveryCopies(engine.copyFolder() / target.filename())) copies.push_back(std::move(kept));
    std::stable_sort(copies.begin(), copies.end(),
                     [](const RecoveryCopy& a, const RecoveryCopy& b) { return a.modified > b.modified; });
  }
  Outcome outcome{nlohmann::ordered_json::array(), labelledLines({{_("target:"), target.string()}})};
  if (copies.empty()) outcome.text += std::string("\n") + _("No recovery copies.");
  std::vector<CopyLine> listed;
  for (const RecoveryCopy& copy : copies) {
    auto [one, line] = describeCopy(engine, target, copy);
    outcome.json.push_back(std::move(one.json));
    listed.push_back(std::move(line));
  }
  for (const Leftover& leftover : leftovers(target)) {
    auto [one, line] = describeLeftover(target, leftover);
    outcome.json.push_back(std::move(one.json));
    listed.push_back(std::move(line));
  }
  std::size_t sizeColumns = 0;
  std::size_t stateColumns = 0;
  for (const CopyLine& line : listed) {
    sizeColumns = std::max(sizeColumns, terminalColumns(line.size));
    stateColumns = std::max(stateColumns, terminalColumns(line.state));
  }
  for (const CopyLine& line : listed) outcome.text += "\n" + joined(line, sizeColumns, stateColumns);
  return outcome;
}

// BACKUP as the user gave it: a path, or a name as `backups` prints it. A name without a
// folder is looked up in the target's own folder: as it is, then as the shortened name
// (the UUID cut to its first eight digits and "…") of the one copy there that has it;
// found in neither, it is a path from the working folder, or, leading to nothing there
// either, the name in the target's folder, which recover then says is not there.
fs::path chosenCopy(const std::string& given, const fs::path& location, const fs::path& copyFolder) {
  const fs::path asPath = standardized(given);
  if (given.find('/') != std::string::npos) return asPath;
  fs::path target;
  try {
    target = recoveryTarget(location);
  } catch (const std::exception&) {
    return asPath;
  }
  const fs::path inFolder = target.parent_path() / given;
  struct stat status {};
  if (::lstat(inFolder.c_str(), &status) == 0) return inFolder;
  if (!copyFolder.empty() && ::lstat((copyFolder / given).c_str(), &status) == 0) return copyFolder / given;
  const std::string ellipsis = "\u2026";
  if (const std::size_t cut = given.find(ellipsis); cut != std::string::npos) {
    const std::string head = given.substr(0, cut), tail = given.substr(cut + ellipsis.size());
    std::vector<fs::path> matching;
    try {
      std::vector<RecoveryCopy> copies = recoveryCopies(target);
      if (!copyFolder.empty()) {
        for (RecoveryCopy& kept : recoveryCopies(copyFolder / target.filename())) copies.push_back(std::move(kept));
      }
      for (const RecoveryCopy& copy : copies) {
        const std::string name = copy.path.filename().string();
        if (name.size() >= head.size() + tail.size() && name.compare(0, head.size(), head) == 0 &&
            name.compare(name.size() - tail.size(), tail.size(), tail) == 0) {
          matching.push_back(copy.path);
        }
      }
    } catch (const std::exception&) {
      // A folder that cannot be listed has no copy to match.
    }
    if (matching.size() == 1) return matching.front();
  }
  if (::lstat(asPath.c_str(), &status) == 0) return asPath;
  return inFolder;
}

Verb recoverFrom(const std::string& chosen) {
  return [chosen](const FirmwareEngine& engine, const Given& given, const Reporting& reporting) {
    const fs::path chosenPath = chosenCopy(chosen, given.location, engine.copyFolder());
    // A system file that is gone comes back under the name the chosen copy gives it.
    const fs::path target = sayingPath(given.location, [&] { return recoveryTarget(given.location, chosenPath); });
    // A name that leads to nothing is not a copy that exists, whatever its name says.
    struct stat status {};
    if (::lstat(chosenPath.c_str(), &status) != 0 && errno == ENOENT) {
      // TRANSLATORS: %1$s is the name of a recovery copy as the user gave it, %2$s the
      // file it would be a copy of (MPC2000.SYS or an image).
      throw UpdateFailure(FailureKind::notFound,
                          fill(_("There is no recovery copy named %1$s in the folder of %2$s. Nothing was written."),
                               {chosenPath.filename().string(), target.filename().string()}));
    }
    // A BACKUP that is not a copy of this target is refused before anything is read; one
    // in the folder of copies is as good as one beside it.
    fs::path copy;
    try {
      copy = recoveryCopyOf(target, chosenPath);
    } catch (const UpdateFailure&) {
      if (engine.copyFolder().empty()) throw;
      copy = recoveryCopyOf(engine.copyFolder() / target.filename(), chosenPath);
    }
    // What is about to come back, said before the write begins. When nothing is there to
    // describe, the write's own open says so.
    // JSON keeps one object per PATH: the description goes into the result as "backup".
    std::optional<nlohmann::ordered_json> backup;
    if (const auto found = recoveryCopyAt(copy)) {
      Outcome described = describeCopy(engine, target, *found).first;
      // TRANSLATORS: %1$s is the line describing the recovery copy about to be put back.
      described.text = fill(_("putting back: %1$s"), {described.text});
      reporting.early(described);
      backup = std::move(described.json);
    }
    const auto withBackup = [&](Outcome outcome) {
      if (backup) outcome.json["backup"] = *backup;
      return outcome;
    };
    std::string done;
    fs::path made;
    const FirmwareEngine::Recovery recovery =
        engine.recover(target, copy, keepingLast(reporting.progress, done), &made);
    // The file already as wanted is what the user asked for, as with apply.
    if (recovery == FirmwareEngine::Recovery::alreadyHeld) {
      return withBackup(changeReport(given, target, Change::alreadyHeld, {},
                                     _("The file already holds the bytes of this recovery copy. Nothing was written.")));
    }
    return withBackup(endingOnRemovableMedia(changeReport(given, target, Change::recovered, made, done), target));
  };
}

// inspect, apply and restore, with the refusal of an empty target that says how to put
// it back from a recovery copy.
// A write that the volume has no room for, refused with nothing written, names the
// option that keeps the recovery copy elsewhere, unless it was given.
Verb offeringCopyFolder(Verb verb) {
  return [verb = std::move(verb)](const FirmwareEngine& engine, const Given& given, const Reporting& reporting) {
    try {
      return verb(engine, given, reporting);
    } catch (const UpdateFailure& failure) {
      if (failure.kind() != FailureKind::noSpace || !engine.copyFolder().empty()) throw;
      // TRANSLATORS: follows the sentence that says the volume has no room for the write;
      // --copy-dir and DIR stay as they are.
      throw UpdateFailure(failure.kind(),
                          failure.message() + " " + _("To keep its recovery copy in another folder, give --copy-dir DIR."),
                          failure.recoveryCopy());
    }
  };
}

Verb offeringRecovery(Verb verb) {
  return [verb = std::move(verb)](const FirmwareEngine& engine, const Given& given, const Reporting& reporting) {
    try {
      return verb(engine, given, reporting);
    } catch (const std::exception& error) {
      std::optional<Outcome> refusal =
          cli::emptyTargetRefusal(given.path, given.location, failureSentence(error), failureKind(error));
      if (!refusal) throw;
      return std::move(*refusal);
    }
  };
}

// Applies the verb to each path in order. One path's failure is reported and the next
// one taken. A signal ends the command: at once between writes, and once the path's
// result is out during a write.
int runEach(const cli::CommandLine& line, const Verb& verb) {
  cli::Output output(line.json, line.paths.size() > 1, line.progress);
  cli::Interruption interruption(line.paths, line.json);
  std::optional<FirmwareEngine> engine;
  cli::Failed unavailable;
  try {
    engine.emplace(shippedProfile());
    if (!line.copyDir.empty()) engine = engine->keepingCopiesIn(standardized(line.copyDir));
  } catch (const std::exception& error) {
    // Whatever the system said about it, what is missing is the program's own data.
    unavailable = {failureSentence(error), FailureKind::updateData, {}};
  }

  int status = 0;
  for (std::size_t i = 0; i < line.paths.size(); ++i) {
    const std::string& given = line.paths[i];
    // Held from the first step of a write (or the first line printed about the path)
    // until its result is out and counted: a path is either handled, its result printed,
    // or reported as not handled, never both or neither.
    std::optional<cli::HeldSignals> held;
    const auto hold = [&] {
      if (!held) held.emplace();
    };
    std::optional<Outcome> outcome;
    cli::Failed failure = unavailable;
    if (engine) {
      try {
        const ProgressCallback progress = output.progressFor(given);
        const Reporting reporting{[&](double fraction, const std::string& sentence) {
                                    hold();
                                    progress(fraction, sentence);
                                  },
                                  [&](const Outcome& early) {
                                    hold();
                                    // In JSON it goes into the path's one object instead.
                                    if (!line.json) output.result(given, early);
                                  }};
        outcome = verb(*engine, Given{given, location(given)}, reporting);
      } catch (const std::exception& error) {
        const auto* ours = dynamic_cast<const UpdateFailure*>(&error);
        failure = {failureSentence(error), failureKind(error), ours != nullptr ? ours->recoveryCopy() : std::string()};
      }
    }
    hold();
    if (outcome && outcome->failed) {
      output.failure(given, *outcome);
      status = 1;
    } else if (outcome) {
      output.result(given, *outcome);
    } else {
      output.failure(given, failure);
      status = 1;
    }
    interruption.handled(i + 1);
    held.reset();
    if (const int signal = cli::HeldSignals::received()) interruption.end(signal);
  }
  return status;
}

Verb verbFor(const cli::CommandLine& line) {
  switch (line.action) {
    case cli::Action::inspect: return offeringRecovery(inspect);
    case cli::Action::apply: return offeringRecovery(offeringCopyFolder(changeInPlace(false)));
    case cli::Action::restore: return offeringRecovery(offeringCopyFolder(changeInPlace(true)));
    case cli::Action::backups: return backups;
    case cli::Action::recover: return offeringCopyFolder(recoverFrom(line.backup));
    case cli::Action::help: break;  // answered before any path is touched
  }
  return inspect;
}

}  // namespace

int main(int argc, char** argv) {
  useUserLanguage(false);
  // After "--" every argument is a verb or a path, even one called --help.
  for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
    if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
      std::fputs(cli::helpText({}).c_str(), stdout);
      return 0;
    }
    if (std::string_view(argv[i]) == "--version") {
      std::printf("sysmender-cli %s\n", SYSMENDER_VERSION);
      if (ProfileNote::demonstration) std::printf("%s\n", ProfileNote::wrappedSentence().c_str());
      return 0;
    }
  }
  const auto parsed = cli::parseCommandLine(argc, argv);
  if (const auto* mistake = std::get_if<cli::UsageMistake>(&parsed)) {
    std::fprintf(stderr, "%s\n%s\n", mistake->line.c_str(), _("Try 'sysmender-cli --help' for more information."));
    return 2;
  }
  const auto& line = std::get<cli::CommandLine>(parsed);
  if (line.action == cli::Action::help) {
    std::fputs(cli::helpText(line.topic).c_str(), stdout);
    return 0;
  }
  return runEach(line, verbFor(line));
}
