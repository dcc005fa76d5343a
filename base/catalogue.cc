// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/catalogue.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace sysmender {
namespace {

// Reads and evaluates a Plural-Forms expression: the C subset that gettext accepts (n,
// whole numbers, ! * / % + - < > <= >= == != && || ?: and parentheses), with C's
// precedence. Every branch is parsed, so a malformed expression fails whatever the count.
class PluralExpression {
 public:
  // Keeps only a view of `text`, so the string must outlive the parser; each evaluation builds a
  // new parser that starts at position 0 with the count `n` fixed.
  PluralExpression(std::string_view text, unsigned long n) : text_(text), n_(n) {}

  // The whole text must be consumed: after the top-level expression and any trailing blanks,
  // leftover text such as the "x" in "n != 1 x" makes it malformed.
  unsigned long evaluate() {
    const unsigned long value = conditional();
    skipSpace();
    if (position_ != text_.size()) fail();
    return value;
  }

 private:
  [[noreturn]] static void fail() { throw std::invalid_argument("the catalogue's plural expression cannot be read"); }

  void skipSpace() {
    while (position_ < text_.size() && (text_[position_] == ' ' || text_[position_] == '\t')) ++position_;
  }

  // Matches the exact token after blanks and advances only on success, so callers must try longer
  // tokens first: "<=" before "<", or "<" would match and leave "=" unread.
  bool take(std::string_view token) {
    skipSpace();
    if (text_.substr(position_, token.size()) != token) return false;
    position_ += token.size();
    return true;
  }

  // Right-associative, so "a ? b : c ? d : e" reads as "a ? b : (c ? d : e)"; both branches are
  // parsed and evaluated whatever the condition.
  unsigned long conditional() {
    const unsigned long condition = logicalOr();
    if (!take("?")) return condition;
    const unsigned long yes = conditional();
    if (!take(":")) fail();
    const unsigned long no = conditional();
    return condition != 0 ? yes : no;
  }

  // Both operands are always evaluated, without C's short circuit, so every part of the expression
  // is parsed; the result is 0 or 1.
  unsigned long logicalOr() {
    unsigned long value = logicalAnd();
    while (take("||")) value = (logicalAnd() != 0) | (value != 0);
    return value;
  }

  unsigned long logicalAnd() {
    unsigned long value = equality();
    while (take("&&")) value = (equality() != 0) & (value != 0);
    return value;
  }

  // Like C, each comparison yields 0 or 1 and chains from the left: "1 == 1 == 1" is (1) == 1,
  // which is 1.
  unsigned long equality() {
    unsigned long value = comparison();
    for (;;) {
      if (take("==")) {
        value = value == comparison();
      } else if (take("!=")) {
        value = value != comparison();
      } else {
        return value;
      }
    }
  }

  unsigned long comparison() {
    unsigned long value = additive();
    for (;;) {
      if (take("<=")) {
        value = value <= additive();
      } else if (take(">=")) {
        value = value >= additive();
      } else if (take("<")) {
        value = value < additive();
      } else if (take(">")) {
        value = value > additive();
      } else {
        return value;
      }
    }
  }

  // Unsigned arithmetic wraps, so "0 - 1" gives the largest unsigned long; plural() then finds
  // that index at or past forms_ and falls back to English.
  unsigned long additive() {
    unsigned long value = multiplicative();
    for (;;) {
      if (take("+")) {
        value += multiplicative();
      } else if (take("-")) {
        value -= multiplicative();
      } else {
        return value;
      }
    }
  }

  unsigned long multiplicative() {
    unsigned long value = unary();
    for (;;) {
      if (take("*")) {
        value *= unary();
      } else if (take("/") || take("%")) {
        // take() has just stepped over the one-character operator, so the character before
        // position_ tells '/' from '%'.
        const bool divide = text_[position_ - 1] == '/';
        const unsigned long divisor = unary();
        // gettext would stop the program here; a catalogue is never worth that.
        value = divisor == 0 ? 0 : divide ? value / divisor : value % divisor;
      } else {
        return value;
      }
    }
  }

  unsigned long unary() {
    // Yields 1 for a zero operand and 0 otherwise; "!!n" recurses twice and gives 1 for any
    // nonzero count.
    if (take("!")) return unary() == 0;
    return primary();
  }

  unsigned long primary() {
    if (take("(")) {
      const unsigned long value = conditional();
      if (!take(")")) fail();
      return value;
    }
    if (take("n")) return n_;
    skipSpace();
    // Anything other than "(", "n" or a digit here is malformed; digits are read in decimal, so
    // "10" becomes 1 * 10 + 0.
    if (position_ >= text_.size() || text_[position_] < '0' || text_[position_] > '9') fail();
    unsigned long value = 0;
    while (position_ < text_.size() && text_[position_] >= '0' && text_[position_] <= '9') {
      value = value * 10 + static_cast<unsigned long>(text_[position_++] - '0');
    }
    return value;
  }

  std::string_view text_;
  unsigned long n_;
  std::size_t position_ = 0;
};

// The value of `key=` in a Plural-Forms header, up to its semicolon.
std::string_view headerValue(std::string_view header, std::string_view key) {
  // A key counts only at the header's start or after a blank or semicolon, so in "nplurals=2;
  // plural=(n != 1);" the "plural" inside "nplurals" is skipped and the search resumes to find the
  // value "(n != 1)".
  std::size_t at = 0;
  while ((at = header.find(key, at)) != std::string_view::npos) {
    const bool starts = at == 0 || header[at - 1] == ' ' || header[at - 1] == ';';
    const std::size_t after = at + key.size();
    if (starts && after < header.size() && header[after] == '=') {
      const std::size_t end = header.find(';', after);
      return header.substr(after + 1, end == std::string_view::npos ? std::string_view::npos : end - after - 1);
    }
    at = after;
  }
  throw std::invalid_argument("the catalogue's plural forms lack " + std::string(key));
}

Catalogue& active() {
  static Catalogue catalogue;
  return catalogue;
}

}  // namespace

Catalogue Catalogue::fromJson(std::string_view text) {
  // Parsing without exceptions turns malformed JSON into a discarded value, which is not an object
  // and so is refused below with std::invalid_argument.
  const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
  if (!document.is_object()) throw std::invalid_argument("a catalogue is a JSON object");
  Catalogue catalogue;
  if (const auto plural = document.find("plural"); plural != document.end()) {
    if (!plural->is_string()) throw std::invalid_argument("the catalogue's plural forms are not text");
    const std::string header = plural->get<std::string>();
    const std::string forms(headerValue(header, "nplurals"));
    // Only digits and blanks pass; std::stoul skips the leading blanks, so " 2" gives 2 forms.
    if (forms.empty() || forms.find_first_not_of(" 0123456789") != std::string::npos) {
      throw std::invalid_argument("the catalogue's number of plural forms is not a number");
    }
    catalogue.forms_ = std::stoul(forms);
    catalogue.expression_ = std::string(headerValue(header, "plural"));
    // Evaluated once with n = 0 only to reject a malformed expression now; since every branch is
    // parsed, any count would find the same faults.
    PluralExpression(catalogue.expression_, 0).evaluate();
  }
  const auto messages = document.find("messages");
  if (messages == document.end() || !messages->is_object()) {
    throw std::invalid_argument("a catalogue has an object of messages");
  }
  for (const auto& [english, forms] : messages->items()) {
    // Every message keeps at least one form, which text() relies on when it reads front().
    if (!forms.is_array() || forms.empty()) throw std::invalid_argument("a message's forms are a list");
    std::vector<std::string> texts;
    for (const auto& form : forms) {
      if (!form.is_string()) throw std::invalid_argument("a message's form is not text");
      texts.push_back(form.get<std::string>());
    }
    catalogue.messages_.emplace(english, std::move(texts));
  }
  return catalogue;
}

// The expression is parsed afresh on every call; nothing parsed is cached.
unsigned long Catalogue::pluralIndex(unsigned long count) const {
  return PluralExpression(expression_, count).evaluate();
}

const char* Catalogue::text(const char* english) const {
  const auto found = messages_.find(std::string_view(english));
  if (found == messages_.end() || found->second.front().empty()) return english;
  return found->second.front().c_str();
}

const char* Catalogue::plural(const char* singular, const char* pluralEnglish, unsigned long count) const {
  // The English fallback follows English rules, one against many, whatever the catalogue's count
  // of forms; the lookup key is always the singular.
  const char* english = count == 1 ? singular : pluralEnglish;
  const auto found = messages_.find(std::string_view(singular));
  if (found == messages_.end()) return english;
  const unsigned long index = pluralIndex(count);
  // A form the catalogue lacks, or one left empty, reads in English, as with gettext.
  if (index >= forms_ || index >= found->second.size() || found->second[index].empty()) return english;
  return found->second[index].c_str();
}

const Catalogue& activeCatalogue() { return active(); }

// Move-assigns into the one static object, so a reference from activeCatalogue() stays bound and
// sees the new translations.
void useCatalogue(Catalogue catalogue) { active() = std::move(catalogue); }

}  // namespace sysmender
