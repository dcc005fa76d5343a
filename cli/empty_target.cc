// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/empty_target.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "base/translation.h"
#include "engine/failure_sentence.h"
#include "engine/firmware_engine.h"
#include "engine/recovery_copies.h"

namespace sysmender::cli {
namespace {

namespace fs = std::filesystem;

// `word` as one word of a shell command line, quoted only when it needs to be. Bytes
// above ASCII pass as they are: a shell gives them no meaning, and a name that is not
// UTF-8 must reach the command unchanged.
std::string shellWord(const std::string& word) {
  const auto plain = [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80 ||
           std::string_view("/._-+,:@%=").find(static_cast<char>(c)) != std::string_view::npos;
  };
  if (!word.empty() && std::all_of(word.begin(), word.end(), plain)) return word;
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

std::optional<Outcome> emptyTargetRefusal(const std::string& given, const fs::path& location,
                                          const std::string& sentence) {
  fs::path target;
  std::vector<RecoveryCopy> copies;
  try {
    target = FirmwareEngine::resolve(location);
    if (sentence != emptyFileSentence(target.filename().string())) return std::nullopt;
    copies = recoveryCopies(target);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // An empty copy would only be refused in turn.
  const auto newest =
      std::find_if(copies.begin(), copies.end(), [](const RecoveryCopy& copy) { return copy.size > 0; });
  if (newest == copies.end()) return std::nullopt;
  const std::string command =
      "sysmender-cli recover " + shellWord(target.string()) + " " + shellWord(newest->path.string());
  Outcome refusal;
  refusal.json = failureObject(given, {sentence, FailureKind::empty, {}});
  refusal.json.update(nlohmann::ordered_json{{"target", target.string()},
                  {"newestCopy", newest->path.string()},
                  {"recoverWith", command}});
  // TRANSLATORS: follows the sentence that says a system file or image is empty. %1$s is
  // a command line, "sysmender-cli recover" with two paths, which stays as it is.
  refusal.text = sentence + "\n" + fill(_("To put its newest recovery copy back: %1$s"), {command});
  refusal.failed = true;
  return refusal;
}

}  // namespace sysmender::cli
