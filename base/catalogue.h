// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace sysmender {

// The translations of one language, for a build that has no gettext (the page in the
// browser), made from the same po/ catalogues as the compiled ones. _() and P_() look
// texts up here there, with gettext's own rules: the English text is the key and the
// fallback, an empty translation counts as none, and the plural form is chosen by the
// catalogue's own Plural-Forms expression.
class Catalogue {
 public:
  // No translations: every text reads in English.
  Catalogue() = default;

  // A catalogue from its JSON form:
  //   {"plural": "nplurals=2; plural=(n != 1);",
  //    "messages": {"English": ["Deutsch"], "one %1$s": ["form 0", "form 1"]}}
  // "plural" is the po header's Plural-Forms value (absent: English rules); each message
  // maps the English text (the singular, for a plural message) to its forms. Throws
  // std::invalid_argument for anything else, an expression gettext would not read
  // included, so a damaged catalogue is refused rather than half used.
  static Catalogue fromJson(std::string_view json);

  // The translation of `english`, or `english` itself. The pointer stays valid as long
  // as this catalogue.
  const char* text(const char* english) const;
  // The form of a counted message for `count`, or the English one for it.
  const char* plural(const char* singular, const char* pluralEnglish, unsigned long count) const;

  // The index of the plural form for `count` by this catalogue's expression.
  unsigned long pluralIndex(unsigned long count) const;

 private:
  std::string expression_ = "n != 1";
  unsigned long forms_ = 2;
  std::map<std::string, std::vector<std::string>, std::less<>> messages_;
};

// The catalogue that _() and P_() read in a build without gettext. Replacing it is not
// safe while another thread translates, and invalidates the texts it gave.
const Catalogue& activeCatalogue();
void useCatalogue(Catalogue catalogue);

}  // namespace sysmender
