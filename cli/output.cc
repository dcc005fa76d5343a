// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/output.h"

#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

namespace sysmender::cli {
namespace {

// Whether a Ctrl+C, a kill or a closed terminal is waiting for the write to end.
bool signalWaiting() {
  sigset_t pending;
  if (::sigpending(&pending) != 0) return false;
  return sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1 ||
         sigismember(&pending, SIGHUP) == 1;
}

// On a terminal progress redraws one line; clear it before anything else is printed there.
void clearProgressLine() {
  if (::isatty(STDERR_FILENO)) std::fputs("\r\033[K", stderr);
}

}  // namespace

std::string jsonLine(const nlohmann::ordered_json& object) {
  return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

ProgressCallback Output::progressFor(const std::string& given) {
  return [this, label = prefix(given)](double fraction, const std::string& sentence) {
    const int percent = static_cast<int>(std::floor(fraction * 100));
    if (::isatty(STDERR_FILENO)) {
      if (!lineKeptForSignal_ && signalWaiting()) {
        std::fputc('\n', stderr);
        lineKeptForSignal_ = true;
      }
      constexpr int kWidth = 24;
      const int filled = percent * kWidth / 100;
      std::fprintf(stderr, "\r\033[K%s[%.*s%*s] %3d%% %s", label.c_str(), filled, "########################",
                   kWidth - filled, "", percent, sentence.c_str());
      if (fraction >= 1.0) std::fputc('\n', stderr);
    } else {
      std::fprintf(stderr, "%s%3d%% %s\n", label.c_str(), percent, sentence.c_str());
    }
    std::fflush(stderr);
  };
}

void Output::result(const std::string& given, const Outcome& outcome) {
  if (json_ && outcome.json.is_array()) {
    for (const auto& object : outcome.json) std::printf("%s\n", jsonLine(object).c_str());
  } else if (json_) {
    std::printf("%s\n", jsonLine(outcome.json).c_str());
  } else if (several_) {
    std::printf("%s%s:\n%s\n", printedResult_ ? "\n" : "", given.c_str(), outcome.text.c_str());
  } else {
    std::printf("%s\n", outcome.text.c_str());
  }
  printedResult_ = true;
  // A script reading the lines as they come sees each result when its path is done.
  std::fflush(stdout);
}

void Output::failure(const std::string& given, const std::string& sentence) {
  clearProgressLine();
  if (json_) {
    std::printf("%s\n", jsonLine({{"path", given}, {"error", sentence}}).c_str());
    std::fflush(stdout);
  } else {
    std::fprintf(stderr, "%s%s\n", prefix(given).c_str(), sentence.c_str());
    std::fflush(stderr);
  }
}

}  // namespace sysmender::cli
