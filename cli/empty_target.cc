// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/empty_target.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <vector>

#include "base/translation.h"
#include "engine/firmware_engine.h"
#include "engine/recovery_copies.h"
#include "firmware/failure_sentence.h"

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
                                          const std::string& sentence, FailureKind kind) {
  fs::path target;
  std::vector<RecoveryCopy> copies;
  bool missing = false;
  try {
    try {
      target = FirmwareEngine::resolve(location);
    } catch (const std::exception&) {
      // A system file or image that is gone while its copies remain: they are how it
      // comes back.
      target = recoveryTarget(location);
      struct stat status {};
      if (::lstat(target.c_str(), &status) == 0 || errno != ENOENT) return std::nullopt;
      missing = true;
    }
    if (!missing && sentence != emptyFileSentence(target.filename().string())) return std::nullopt;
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
  // TRANSLATORS: follows the sentence that says the folder must hold the system file, or
  // that the image does not exist. %1$s is the name of the file, MPC2000.SYS or an image.
  const std::string said =
      missing ? sentence + " " + fill(_("%1$s is missing, but its recovery copies are here."), {target.filename().string()})
              : sentence;
  Outcome refusal;
  refusal.json = failureObject(given, {said, missing ? kind : FailureKind::empty, {}});
  refusal.json.update(nlohmann::ordered_json{{"target", target.string()},
                  {"newestCopy", newest->path.string()},
                  {"recoverWith", command}});
  // TRANSLATORS: follows the sentence that says a system file or image is empty or
  // missing. %1$s is a command line, "sysmender-cli recover" with two paths, which stays
  // as it is.
  refusal.text = said + "\n" + fill(_("To put its newest recovery copy back: %1$s"), {command});
  refusal.failed = true;
  return refusal;
}

}  // namespace sysmender::cli
