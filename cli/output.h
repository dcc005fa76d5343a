// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "base/update_failure.h"
#include "cli/command_line.h"
#include "engine/firmware_engine.h"

namespace sysmender::cli {

// One object as one line of JSON, without the line break. A name that is not valid UTF-8
// is still printed, its stray bytes replaced, rather than ending the command; a member
// that holds a file name or a command line of them (path, target, recoveryCopy,
// newestCopy, recoverWith) is then followed by the same name + "Bytes" holding its exact
// bytes in base64, so that a script can hand the name back or run the command.
std::string jsonLine(const nlohmann::ordered_json& object);

// A path that failed: the sentence, its kind for scripts, and the recovery copy that holds
// what the target held when the failure may have changed it.
struct Failed {
  std::string sentence;
  FailureKind kind = FailureKind::unexpected;
  std::string recoveryCopy;
};

// The JSON object of a failed path: path (as given), error (the sentence), failure (the
// kind's id), written (whether the target may have changed), and recoveryCopy when
// there is one.
nlohmann::ordered_json failureObject(const std::string& given, const Failed& failed);

// What one path came to, in both of the command's forms.
struct Outcome {
  nlohmann::ordered_json json;  // one object, or an array of them, each printed on one line with --json
  std::string text;             // lines without the final line break
  // A refusal that says what can be done about it: printed where failures go, and the
  // path counts as failed.
  bool failed = false;
};

// Everything the command prints. Standard output carries the results, one per path in
// order: as text, or as JSON Lines with --json. Standard error carries progress, and the
// failure sentences in text form. With several paths every result and every progress
// line names the path as given, so output can be told apart; a failure line always
// begins with the program's name and the path as given, as other commands' do.
class Output {
 public:
  // `progress` decides whether progress is shown at all; on a terminal it is by default.
  Output(bool json, bool several, Progress progress);

  // Progress of one path's write. On a terminal it redraws one line, cut to the
  // terminal's width so that it never wraps; once a signal is waiting (held until the
  // write ends) that line is finished first, so that the ^C the terminal echoed after it
  // stays visible. Elsewhere, when asked for, one line per report. Valid while this
  // Output lives.
  ProgressCallback progressFor(const std::string& given);
  // Each clears the progress line from the terminal first, so that what the write came to
  // is shown once, as the result; when the results go elsewhere, the line stays.
  void result(const std::string& given, const Outcome& outcome);
  void failure(const std::string& given, const Failed& failed);
  // A failure with more to say than its sentence: json is one object, text its lines.
  void failure(const std::string& given, const Outcome& refusal);

 private:
  std::string prefix(const std::string& given) const { return several_ ? given + ": " : std::string(); }
  void endProgressLine();

  bool json_;
  bool several_;
  bool showProgress_;
  bool printedResult_ = false;
  bool lineKeptForSignal_ = false;
  bool progressLineOpen_ = false;  // a redrawn progress line without its line break
};

}  // namespace sysmender::cli
