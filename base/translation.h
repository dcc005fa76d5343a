// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#if defined(__EMSCRIPTEN__)
#include "base/catalogue.h"
#else
#include <libintl.h>
#endif

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace sysmender {

// Every sentence a person reads is looked up in the "sysmender" catalogue of the user's
// language (po/ holds the sources; po/README says how a new text gets there). The English
// text is the key and the fallback: without a catalogue the program reads as before.
//
// Marking a text is one of three calls, which xgettext knows by these names:
//   _("English")                     the sentence in the user's language, now
//   N_("English")                    marks a text that is looked up later, with _()
//   P_("one", "%1$s many", count)    the form of a sentence that suits a count
// A placeholder is "%1$s", "%2$s"…, numbered so that a translation may move it; fill()
// puts the values in. "%%" is a percent sign.
inline constexpr const char* kTextDomain = "sysmender";

//
// The browser has no gettext: there the page loads the same catalogues into
// useCatalogue() (base/catalogue.h), and the lookups read that.
#if defined(__EMSCRIPTEN__)
inline const char* _(const char* english) { return activeCatalogue().text(english); }

inline const char* P_(const char* singular, const char* plural, unsigned long count) {
  return activeCatalogue().plural(singular, plural, count);
}
#else
inline const char* _(const char* english) { return ::dgettext(kTextDomain, english); }

inline const char* P_(const char* singular, const char* plural, unsigned long count) {
  return ::dngettext(kTextDomain, singular, plural, count);
}
#endif

constexpr const char* N_(const char* english) { return english; }

// The pattern with each "%N$s" replaced by the N-th value, counted from 1, and "%%" by
// "%". Anything else after a percent sign is kept as it is, so a stray one in a
// translation shows rather than swallowing text.
inline std::string fill(std::string_view pattern, std::span<const std::string_view> values) {
  std::string out;
  out.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%' || i + 1 >= pattern.size()) {
      out += pattern[i];
    } else if (pattern[i + 1] == '%') {
      out += '%';
      ++i;
    } else {
      std::size_t digits = i + 1;
      std::size_t number = 0;
      while (digits < pattern.size() && pattern[digits] >= '0' && pattern[digits] <= '9') {
        number = number * 10 + static_cast<std::size_t>(pattern[digits] - '0');
        ++digits;
      }
      const bool positional = digits > i + 1 && digits + 1 < pattern.size() && pattern[digits] == '$' &&
                              pattern[digits + 1] == 's' && number >= 1 && number <= values.size();
      if (positional) {
        out += values[number - 1];
        i = digits + 1;
      } else {
        out += '%';
      }
    }
  }
  return out;
}

inline std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
  return fill(pattern, std::span<const std::string_view>(values.begin(), values.size()));
}

// Two sentences one after the other, as the user's language writes them: English puts a
// space between them, Japanese none after its 「。」. An empty one adds nothing.
inline std::string joinedSentences(std::string_view first, std::string_view second) {
  if (first.empty()) return std::string(second);
  if (second.empty()) return std::string(first);
  // TRANSLATORS: two whole sentences, one after the other. Keep the space if your
  // language puts one between sentences; Japanese puts none after 「。」.
  return fill(_("%1$s %2$s"), {first, second});
}

}  // namespace sysmender
