// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue the page's engine translates with, where there is no gettext: the same
// plural rules and fallbacks as gettext, over the JSON form of a po/ catalogue.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "base/catalogue.h"

namespace sysmender {
namespace {

Catalogue withPlural(const std::string& header) {
  return Catalogue::fromJson(R"({"plural": ")" + header + R"(", "messages": {}})");
}

TEST(CatalogueTest, PluralFormsFollowTheHeaderExpression) {
  struct Case {
    const char* header;
    unsigned long count;
    unsigned long form;
  };
  const Case cases[] = {
      // The forms of po/: German and most others, French and Brazilian Portuguese, Japanese.
      {"nplurals=2; plural=(n != 1);", 0, 1},
      {"nplurals=2; plural=(n != 1);", 1, 0},
      {"nplurals=2; plural=(n != 1);", 2, 1},
      {"nplurals=2; plural=(n > 1);", 0, 0},
      {"nplurals=2; plural=(n > 1);", 1, 0},
      {"nplurals=2; plural=(n > 1);", 2, 1},
      {"nplurals=1; plural=0;", 7, 0},
      // Precedence, nesting and every operator, through the Slavic rule.
      {"nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);", 1, 0},
      {"nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);", 11, 2},
      {"nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);", 22, 1},
      {"nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);", 112, 2},
      {"nplurals=3; plural=n==1 ? 0 : !(n - 2) ? 1 : 2 * 1;", 2, 1},
      {"nplurals=3; plural=n==1 ? 0 : !(n - 2) ? 1 : 2 * 1;", 5, 2},
      {"nplurals=2; plural=n / 2 <= 0;", 1, 1},
      {"nplurals=2; plural=n / 2 <= 0;", 3, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(withPlural(c.header).pluralIndex(c.count), c.form) << c.header << " n=" << c.count;
  }
}

TEST(CatalogueTest, RefusesWhatGettextWouldNotRead) {
  const char* const refused[] = {
      R"({"plural": "nplurals=2; plural=(n != 1;", "messages": {}})",
      R"({"plural": "nplurals=2; plural=n ? 1;", "messages": {}})",
      R"({"plural": "nplurals=2; plural=n +;", "messages": {}})",
      R"({"plural": "plural=(n != 1);", "messages": {}})",
      R"({"plural": "nplurals=two; plural=(n != 1);", "messages": {}})",
      R"({"messages": {"Ready": "Bereit"}})",
      R"({"messages": {"Ready": [1]}})",
      R"({"messages": {"Ready": []}})",
      R"({"plural": 2, "messages": {}})",
      R"(["Ready"])",
      "not json",
  };
  for (const char* json : refused) EXPECT_THROW(Catalogue::fromJson(json), std::invalid_argument) << json;
}

TEST(CatalogueTest, LooksUpLikeGettext) {
  const Catalogue german = Catalogue::fromJson(R"({
    "plural": "nplurals=2; plural=(n != 1);",
    "messages": {
      "Ready": ["Bereit"],
      "Checking file": [""],
      "There is %1$s copy.": ["Es gibt %1$s Kopie.", "Es gibt %1$s Kopien."],
      "One form only": ["Nur eine Form"]
    }})");
  EXPECT_STREQ(german.text("Ready"), "Bereit");
  // An empty translation and an unknown text both read in English.
  EXPECT_STREQ(german.text("Checking file"), "Checking file");
  EXPECT_STREQ(german.text("Update complete"), "Update complete");
  EXPECT_STREQ(german.plural("There is %1$s copy.", "There are %1$s copies.", 1), "Es gibt %1$s Kopie.");
  EXPECT_STREQ(german.plural("There is %1$s copy.", "There are %1$s copies.", 3), "Es gibt %1$s Kopien.");
  // A counted text the catalogue lacks, or lacks the form of, takes gettext's English form.
  EXPECT_STREQ(german.plural("One form only", "Many forms", 4), "Many forms");
  EXPECT_STREQ(german.plural("%1$s byte", "%1$s bytes", 1), "%1$s byte");
  EXPECT_STREQ(german.plural("%1$s byte", "%1$s bytes", 0), "%1$s bytes");

  const Catalogue english;
  EXPECT_STREQ(english.text("Ready"), "Ready");
  EXPECT_STREQ(english.plural("%1$s byte", "%1$s bytes", 1), "%1$s byte");
  EXPECT_STREQ(english.plural("%1$s byte", "%1$s bytes", 2), "%1$s bytes");
}

TEST(CatalogueTest, TheActiveCatalogueIsReplacedWhole) {
  useCatalogue(Catalogue::fromJson(R"({"messages": {"Ready": ["Prêt"]}})"));
  EXPECT_STREQ(activeCatalogue().text("Ready"), "Prêt");
  useCatalogue(Catalogue());
  EXPECT_STREQ(activeCatalogue().text("Ready"), "Ready");
}

}  // namespace
}  // namespace sysmender
