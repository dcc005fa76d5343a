// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace sysmender {

namespace terminal_detail {

// One UTF-8 character at the start of `text`: its bytes and the columns a terminal gives
// it, two for the wide characters of East Asian scripts, one for any other.
struct Character {
  std::size_t length;
  std::size_t columns;
};

inline Character characterAt(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  char32_t code = lead < 0x80 ? lead : lead & (0x3F >> (length - 1));
  for (std::size_t k = 1; k < length && k < text.size(); ++k) code = (code << 6) | (text[k] & 0x3F);
  const bool wide = (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF) ||
                    (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
                    (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
                    (code >= 0xFFE0 && code <= 0xFFE6);
  return {std::min(length, text.size()), wide ? 2u : 1u};
}

}  // namespace terminal_detail

// Columns a terminal gives UTF-8 text: two for the wide characters of East Asian scripts,
// one for any other character. Enough to line up the command's own labels and to hold
// translated help within the terminal's width.
inline std::size_t terminalColumns(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto character = terminal_detail::characterAt(text.substr(i));
    width += character.columns;
    i += character.length;
  }
  return width;
}

// One line of text cut to at most `columns` columns, ending with "…" where it was cut, so
// that a line redrawn in place never wraps onto the next one. Cuts between characters.
inline std::string fittedToColumns(std::string_view line, std::size_t columns) {
  if (terminalColumns(line) <= columns) return std::string(line);
  if (columns == 0) return {};
  std::size_t width = 0;
  std::size_t end = 0;
  while (end < line.size()) {
    const auto character = terminal_detail::characterAt(line.substr(end));
    if (width + character.columns > columns - 1) break;  // one column stays for the ellipsis
    width += character.columns;
    end += character.length;
  }
  return std::string(line.substr(0, end)) + "\u2026";
}

// A paragraph broken into lines of at most `columns` columns (the last without a line
// break). Lines break at spaces; text without spaces, such as Japanese, also breaks
// before a wide character and after the punctuation that closes a phrase, though never
// before that punctuation or a small kana, nor after a bracket that opens one. A word wider than a line stays whole on its own line.
inline std::string wrappedToColumns(std::string_view text, std::size_t columns) {
  const auto oneOf = [](std::string_view c, std::initializer_list<std::string_view> set) {
    return std::find(set.begin(), set.end(), c) != set.end();
  };
  const std::initializer_list<std::string_view> kClosing = {"、", "。", "，", "．", "」", "』", "）",
                                                            "］", "】", "〉", "》", "！", "？", "ー"};
  const std::initializer_list<std::string_view> kSmallKana = {"ぁ", "ぃ", "ぅ", "ぇ", "ぉ", "っ", "ゃ", "ゅ", "ょ",
                                                              "ァ", "ィ", "ゥ", "ェ", "ォ", "ッ", "ャ", "ュ", "ョ"};
  std::string out;
  std::string line;
  std::size_t lineWidth = 0;
  std::size_t breakAt = std::string::npos;  // bytes of `line` before the last place it may break
  bool breakAtSpace = false;
  bool afterOpening = false;
  bool afterClosing = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto character = terminal_detail::characterAt(text.substr(i));
    const std::string_view c = text.substr(i, character.length);
    i += character.length;
    if (c == " ") {
      if (line.empty() && !out.empty()) continue;  // the space a line was broken at
      breakAt = line.size();
      breakAtSpace = true;
    } else if (((character.columns == 2 && !oneOf(c, kSmallKana)) || afterClosing) && !line.empty() &&
               !afterOpening && !oneOf(c, kClosing)) {
      breakAt = line.size();
      breakAtSpace = false;
    }
    afterOpening = oneOf(c, {"「", "『", "（", "［", "【", "〈", "《"});
    afterClosing = oneOf(c, kClosing);
    if (lineWidth + character.columns > columns && breakAt != std::string::npos && breakAt > 0) {
      out += line.substr(0, breakAt) + "\n";
      line.erase(0, breakAt + (breakAtSpace ? 1 : 0));
      lineWidth = terminalColumns(line);
      breakAt = std::string::npos;
      if (c == " " && line.empty()) continue;
    }
    line += c;
    lineWidth += character.columns;
  }
  return out + line;
}

}  // namespace sysmender
