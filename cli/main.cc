// sysmender-cli: the engine without a window, for machines without a desktop and for
// scripts. It resolves, inspects and writes exactly as the application does.

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/command_line.h"
#include "engine/firmware_engine.h"

namespace {

namespace fs = std::filesystem;
using namespace sysmender;

constexpr const char* kUsage =
    "usage: sysmender-cli [--json] inspect PATH\n"
    "       sysmender-cli [--json] apply PATH\n"
    "       sysmender-cli [--json] restore PATH\n"
    "\n"
    "PATH is a folder holding MPC2000.SYS (any letter case, not searched below), or an\n"
    "IMG or HFE disk image.\n"
    "\n"
    "  inspect   identify the system: target, profile, label, state and SHA-256\n"
    "  apply     install the update in place\n"
    "  restore   put the original system back in place\n"
    "\n"
    "Every write first keeps a verified recovery copy beside the file (NAME.backup-UUID),\n"
    "which is never removed, and reads the result back before reporting success.\n"
    "Progress goes to standard error; the last line on standard output is the result.\n"
    "\n"
    "  --json    print one JSON object on standard output: for inspect the members\n"
    "            target, profileID, label, fileExtension, sha256, state; for apply and\n"
    "            restore target and message; on failure {\"error\": SENTENCE}\n"
    "\n"
    "  --version print the program's name and version\n"
    "\n"
    "Exit status: 0 on success, 1 when the command failed (the sentence says whether\n"
    "anything was written), 2 for a usage error.\n";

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

const char* stateName(FirmwareState state) { return state == FirmwareState::original ? "original" : "updated"; }

void reportProgress(double fraction, const std::string& sentence) {
  const int percent = static_cast<int>(std::floor(fraction * 100));
  if (::isatty(STDERR_FILENO)) {
    constexpr int kWidth = 24;
    const int filled = percent * kWidth / 100;
    std::fprintf(stderr, "\r\033[K[%.*s%*s] %3d%% %s", filled, "########################", kWidth - filled, "",
                 percent, sentence.c_str());
    if (fraction >= 1.0) std::fputc('\n', stderr);
  } else {
    std::fprintf(stderr, "%3d%% %s\n", percent, sentence.c_str());
  }
  std::fflush(stderr);
}

int fail(const std::string& sentence, bool json) {
  if (::isatty(STDERR_FILENO)) std::fputs("\r\033[K", stderr);
  if (json) {
    std::printf("%s\n", nlohmann::json{{"error", sentence}}.dump().c_str());
  } else {
    std::fprintf(stderr, "%s\n", sentence.c_str());
  }
  return 1;
}

int run(const cli::CommandLine& line) {
  const FirmwareEngine engine(shippedProfile());
  const fs::path target = FirmwareEngine::resolve(standardized(line.path));
  const Selection selection = engine.inspect(target);

  if (line.action == cli::Action::inspect) {
    if (line.json) {
      const nlohmann::ordered_json out{{"target", target.string()},       {"profileID", selection.profileID()},
                                       {"label", selection.label()},         {"fileExtension", selection.fileExtension()},
                                       {"sha256", selection.sha256()},       {"state", stateName(selection.state())}};
      std::printf("%s\n", out.dump().c_str());
    } else {
      std::printf("target:  %s\nprofile: %s\nlabel:   %s\nstate:   %s\nsha256:  %s\n", target.c_str(),
                  selection.profileID().c_str(), selection.label().c_str(), stateName(selection.state()),
                  selection.sha256().c_str());
    }
    return 0;
  }

  const bool restore = line.action == cli::Action::restore;
  // The window disables the button that does not apply; here the command says why.
  if (!restore && selection.state() == FirmwareState::updated) {
    return fail("The system is already updated. Nothing was written.", line.json);
  }
  if (restore && selection.state() == FirmwareState::original) {
    return fail("The system is already the original. Nothing was written.", line.json);
  }
  std::string result;
  engine.update(target, selection, restore, [&](double fraction, const std::string& sentence) {
    reportProgress(fraction, sentence);
    result = sentence;
  });
  if (line.json) {
    std::printf("%s\n", nlohmann::ordered_json{{"target", target.string()}, {"message", result}}.dump().c_str());
  } else {
    std::printf("%s\n", result.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::string_view(argv[i]) == "--version") {
      std::printf("sysmender-cli %s\n", SYSMENDER_VERSION);
      return 0;
    }
  }
  const auto line = cli::parseCommandLine(argc, argv);
  if (!line) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  try {
    return run(*line);
  } catch (const std::exception& error) {
    // UpdateFailure's text is the whole sentence; platform errors carry their own.
    return fail(error.what(), line->json);
  }
}
