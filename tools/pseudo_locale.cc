// SPDX-License-Identifier: GPL-3.0-or-later
// sysmender-pseudo: turns one English text into its en@pseudo form, for msgfilter. Every
// letter is accented, the text is about 40% longer, and it sits between visible brackets,
// so that a text that escaped translation, a text cut short and a layout too tight for a
// longer language all show at a glance. Placeholders ("%1$s", "%%") and line breaks stay
// as they are, so the pseudo-catalogue passes the same checks as a real one.

#include <iostream>
#include <iterator>
#include <string>

namespace {

// Accented forms of a–z and A–Z, each a UTF-8 sequence of its own.
const char* const kLower[] = {"á", "ƀ", "ç", "ð", "é", "ƒ", "ĝ", "ĥ", "í", "ĵ", "ķ", "ĺ", "ɱ",
                              "ñ", "ö", "þ", "ǫ", "ŕ", "š", "ţ", "û", "ṽ", "ŵ", "ẋ", "ý", "ž"};
const char* const kUpper[] = {"Å", "Ɓ", "Ç", "Ð", "É", "Ƒ", "Ĝ", "Ĥ", "Î", "Ĵ", "Ķ", "Ļ", "Ṁ",
                              "Ñ", "Ö", "Þ", "Ǫ", "Ŕ", "Š", "Ţ", "Û", "Ṽ", "Ŵ", "Ẋ", "Ý", "Ž"};

// The length of the placeholder at `at`, or 0: "%%" or "%N$s".
std::size_t placeholderAt(const std::string& text, std::size_t at) {
  if (text[at] != '%' || at + 1 >= text.size()) return 0;
  if (text[at + 1] == '%') return 2;
  std::size_t end = at + 1;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  if (end == at + 1 || end + 1 >= text.size() || text[end] != '$' || text[end + 1] != 's') return 0;
  return end + 2 - at;
}

// The text with every letter accented and every placeholder kept.
std::string accented(const std::string& line) {
  std::string out;
  for (std::size_t i = 0; i < line.size();) {
    if (const std::size_t length = placeholderAt(line, i)) {
      out += line.substr(i, length);
      i += length;
      continue;
    }
    const char c = line[i++];
    if (c >= 'a' && c <= 'z') {
      out += kLower[c - 'a'];
    } else if (c >= 'A' && c <= 'Z') {
      out += kUpper[c - 'A'];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

int main() {
  const std::string text{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  // The brackets go around the text, inside a final line break, so that a help paragraph
  // still ends its line.
  const bool lineBreak = !text.empty() && text.back() == '\n';
  const std::string body = lineBreak ? text.substr(0, text.size() - 1) : text;
  std::string out = "[" + accented(body);
  // About 40% more, as tildes before the closing bracket.
  const std::size_t extra = (body.size() * 2 + 4) / 5;
  if (extra > 0) out += " " + std::string(extra > 1 ? extra - 1 : 0, '~');
  out += "]";
  if (lineBreak) out += '\n';
  std::cout << out;
  return 0;
}
