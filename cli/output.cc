// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/output.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "base/terminal_columns.h"
#include "firmware/base64.h"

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

// The members whose values hold names from the file system, which need not be UTF-8: a
// name, or a command line built of names, which is pasted as it is.
bool holdsName(std::string_view member) {
  return member == "path" || member == "target" || member == "recoveryCopy" || member == "newestCopy" ||
         member == "recoverWith";
}

// Whether `text` is UTF-8 as JSON's encoder accepts it: no overlong form, no surrogate,
// nothing above U+10FFFF, no sequence cut short. Anything else it would replace.
bool validUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    unsigned char low = 0x80;  // the range of the byte after the lead
    unsigned char high = 0xBF;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
      if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;   // overlong below U+10000
      if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    const auto second = static_cast<unsigned char>(text[i + 1]);
    if (second < low || second > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if (next < 0x80 || next > 0xBF) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

std::string jsonLine(const nlohmann::ordered_json& object) {
  constexpr auto replacing = nlohmann::ordered_json::error_handler_t::replace;
  if (!object.is_object()) return object.dump(-1, ' ', false, replacing);
  nlohmann::ordered_json exact = nlohmann::ordered_json::object();
  for (const auto& [key, value] : object.items()) {
    exact[key] = value;
    if (!value.is_string() || !holdsName(key)) continue;
    const std::string& name = value.get_ref<const std::string&>();
    if (!validUtf8(name)) {
      exact[key + "Bytes"] = encodeBase64(ByteView(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
    }
  }
  return exact.dump(-1, ' ', false, replacing);
}

nlohmann::ordered_json failureObject(const std::string& given, const Failed& failed) {
  nlohmann::ordered_json object{{"path", given},
                                {"error", failed.sentence},
                                {"failure", failureId(failed.kind)},
                                {"written", mayHaveWritten(failed.kind)}};
  if (!failed.recoveryCopy.empty()) object["recoveryCopy"] = failed.recoveryCopy;
  return object;
}

Output::Output(bool json, bool several, Progress progress)
    : json_(json),
      several_(several),
      // A file or a pipe keeps every line it is given: progress there is only asked for.
      showProgress_(progress == Progress::always || (progress == Progress::onTerminal && ::isatty(STDERR_FILENO))) {}

ProgressCallback Output::progressFor(const std::string& given) {
  if (!showProgress_) return [](double, const std::string&) {};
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

void Output::failure(const std::string& given, const Failed& failed) {
  failure(given, Outcome{failureObject(given, failed), failed.sentence, true});
}

void Output::failure(const std::string& given, const Outcome& refusal) {
  endProgressLine();
  if (json_) {
    std::printf("%s\n", jsonLine(refusal.json).c_str());
    std::fflush(stdout);
  } else {
    // Every line names the program and the path as given, so that it can be told from
    // another program's in a script's log.
    std::size_t start = 0;
    while (start <= refusal.text.size()) {
      const std::size_t end = std::min(refusal.text.find('\n', start), refusal.text.size());
      std::fprintf(stderr, "sysmender-cli: %s: %.*s\n", given.c_str(), static_cast<int>(end - start),
                   refusal.text.data() + start);
      start = end + 1;
    }
    std::fflush(stderr);
  }
}

}  // namespace sysmender::cli
