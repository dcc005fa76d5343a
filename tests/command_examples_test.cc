// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "run_process.h"
#include "temp_dir.h"

namespace sysmender {
namespace {

namespace fs = std::filesystem;

// One example session of docs/command.md: a block fenced as ```console, run in a folder of
// its own from its first line to its last.
struct Session {
  int line = 0;  // where its block starts in the page
  std::vector<std::pair<std::string, std::vector<std::string>>> commands;  // "$ COMMAND", what it prints
};

std::vector<Session> sessions(const fs::path& page) {
  std::ifstream in(page);
  std::vector<Session> found;
  bool inside = false;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (!inside && line == "```console") {
      inside = true;
      found.push_back({number, {}});
    } else if (inside && line == "```") {
      inside = false;
    } else if (inside && line.rfind("$ ", 0) == 0) {
      found.back().commands.push_back({line.substr(2), {}});
    } else if (inside && !found.back().commands.empty()) {
      found.back().commands.back().second.push_back(line);
    }
  }
  return found;
}

// A line the page shows, as a pattern of what the program may print there: "…" stands for
// any text, and a time (local, or ISO 8601 in UTC), a UUID and a short recovery copy name
// for any of their kind,
// since they differ on every run. Everything else is matched as it is written.
std::regex linePattern(const std::string& shown) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  std::string pattern = std::regex_replace(shown, special, R"(\$&)");
  const std::pair<const char*, const char*> kinds[] = {
      {"\u2026", ".*"},
      {R"(\d{4}-\d\d-\d\d \d\d:\d\d)", R"(\d{4}-\d\d-\d\d \d\d:\d\d)"},
      {R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)", R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"},
      {R"([0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})", "[0-9A-F-]{36}"},
      {R"(backup-[0-9A-F]{8}\.\*)", R"(backup-[0-9A-F]{8}…)"},
  };
  for (const auto& [what, any] : kinds) pattern = std::regex_replace(pattern, std::regex(what), any);
  return std::regex(pattern);
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What docs/command.md shows the command printing is what it prints: each session runs
// in a new folder, with this build's programs first on PATH and English sentences, and
// each command's standard output, then its standard error, must match the lines the page
// shows under it.
TEST(CommandExamples, PrintWhatThePageShows) {
  const fs::path page = fs::path(SYSMENDER_SOURCE_DIR) / "docs/command.md";
  const auto all = sessions(page);
  ASSERT_FALSE(all.empty()) << "no ```console block in " << page;
  for (const Session& session : all) {
    const testing::TempDir dir;
    for (const auto& [command, shown] : session.commands) {
      SCOPED_TRACE("docs/command.md:" + std::to_string(session.line) + ": $ " + command);
      const auto run = testing::runProcess(
          {"/usr/bin/env", "-u", "LANGUAGE", "-u", "LC_MESSAGES", "LC_ALL=C.UTF-8",
           "PATH=" + testing::binDir().string() + ":/usr/bin:/bin", "TZ=UTC", "sh", "-c",
           "cd '" + dir.path().string() + "' && " + command});
      const std::vector<std::string> printed = linesOf(run.out + run.err);
      ASSERT_EQ(printed.size(), shown.size()) << run.out << run.err;
      for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_TRUE(std::regex_match(printed[i], linePattern(shown[i])))
            << "line " << i + 1 << "\n  shown:   " << shown[i] << "\n  printed: " << printed[i];
      }
    }
  }
}

}  // namespace
}  // namespace sysmender
