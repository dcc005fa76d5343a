// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/output.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "base/terminal_columns.h"

namespace sysmender::cli {
namespace {

// Whether a Ctrl+C, a kill or a closed terminal is waiting for the write to end.
bool signalWaiting() {
  sigset_t pending;
  if (::sigpending(&pending) != 0) return false;
  return sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1 ||
         sigismember(&pending, SIGHUP) == 1;
}

// The columns a redrawn line may fill: one less than the terminal's width, because a
// line that reaches the last column leaves some terminals about to wrap, and the next
// carriage return then lands on a line of its own. Asked at every redraw: the window may
// be resized during a write.
std::size_t usableColumns() {
  struct winsize size {};
  const std::size_t width = ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
  return width - 1;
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
      char bar[64];
      std::snprintf(bar, sizeof bar, "[%.*s%*s] %3d%% ", filled, "########################", kWidth - filled, "",
                    percent);
      const std::string line = fittedToColumns(label + bar + sentence, usableColumns());
      std::fprintf(stderr, "\r\033[K%s", line.c_str());
      progressLineOpen_ = true;
    } else {
      std::fprintf(stderr, "%s%3d%% %s\n", label.c_str(), percent, sentence.c_str());
    }
    std::fflush(stderr);
  };
}

void Output::endProgressLine() {
  if (!progressLineOpen_) return;
  progressLineOpen_ = false;
  // On the same terminal the result says what the last progress sentence said; with the
  // results going to a file or a pipe, the line is all the terminal will show of it.
  std::fputs(::isatty(STDOUT_FILENO) ? "\r\033[K" : "\n", stderr);
  std::fflush(stderr);
}

void Output::result(const std::string& given, const Outcome& outcome) {
  endProgressLine();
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
  endProgressLine();
  if (json_) {
    std::printf("%s\n", jsonLine({{"path", given}, {"error", sentence}}).c_str());
    std::fflush(stdout);
  } else {
    std::fprintf(stderr, "%s%s\n", prefix(given).c_str(), sentence.c_str());
    std::fflush(stderr);
  }
}

}  // namespace sysmender::cli
