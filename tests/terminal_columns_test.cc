// SPDX-License-Identifier: GPL-3.0-or-later
// Text for a terminal: its width in columns, a line cut to fit, a paragraph wrapped.

#include "base/terminal_columns.h"

#include <gtest/gtest.h>

#include <sstream>

namespace sysmender {
namespace {

// "é…" is two one-column characters, giving 2. "使い方: x" is three wide characters (6 columns) plus
// ": x" (3 columns), giving 9. The two full-width letters take two columns each, giving 4.
TEST(TerminalColumns, CountWideCharactersTwice) {
  EXPECT_EQ(terminalColumns("abc"), 3u);
  EXPECT_EQ(terminalColumns("é…"), 2u);
  EXPECT_EQ(terminalColumns("使い方: x"), 9u);
  EXPECT_EQ(terminalColumns("ＡＢ"), 4u);
}

// At 10 columns, "[####] 10" takes 9 and the ellipsis takes the tenth. "確認しています" at 6 columns: 確認
// is 4 columns, し would bring it to 6, and the ellipsis would then make 7, so し is dropped.
TEST(TerminalColumns, ALineIsCutBetweenCharactersWithAnEllipsis) {
  const struct {
    const char* why;
    const char* line;
    std::size_t columns;
    const char* fitted;
  } cases[] = {
      {"fits as it is", "[####] 10% Checking", 19, "[####] 10% Checking"},
      {"cut, the ellipsis in the last column", "[####] 10% Checking", 10, "[####] 10…"},
      {"never inside a character", "Prüfung läuft", 3, "Pr…"},
      {"a wide character that would overhang is left out", "確認しています", 6, "確認…"},
      {"a wide character that fits is kept", "確認しています", 7, "確認し…"},
      {"no room at all", "abc", 0, ""},
  };
  for (const auto& c : cases) {
    const std::string fitted = fittedToColumns(c.line, c.columns);
    EXPECT_EQ(fitted, c.fitted) << c.why;
    // Checked for every case, including width 0, where the result is empty.
    EXPECT_LE(terminalColumns(fitted), c.columns) << c.why;
  }
}

// "one two three four" at 9 columns: "one two three" would be 13, so the break falls after "two".
// At 6 columns, "あいう。えお" cannot start a line with 。, so う moves down with it, giving "あい".
TEST(TerminalColumns, AParagraphIsWrappedAtSpacesAndBetweenWideCharacters) {
  const struct {
    const char* why;
    const char* text;
    std::size_t columns;
    const char* wrapped;
  } cases[] = {
      {"at the last space that fits", "one two three four", 9, "one two\nthree\nfour"},
      {"a word wider than a line stays whole", "a extraordinarily b", 5, "a\nextraordinarily\nb"},
      {"Japanese between characters", "あいうえおかき", 6, "あいう\nえおか\nき"},
      {"never before a closing full stop", "あいう。えお", 6, "あい\nう。え\nお"},
      {"never after an opening bracket", "あ「いう」え", 4, "あ\n「い\nう」\nえ"},
      {"after a closing comma before a Latin word", "あい、command", 6, "あい、\ncommand"},
      {"never before a small kana", "あっと", 2, "あっ\nと"},
      {"short enough already", "one two", 80, "one two"},
  };
  for (const auto& c : cases) {
    const std::string wrapped = wrappedToColumns(c.text, c.columns);
    EXPECT_EQ(wrapped, c.wrapped) << c.why;
  }
}

}  // namespace
}  // namespace sysmender
