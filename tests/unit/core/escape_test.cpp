/*
 * Checks that quoted() wraps text in a quote character and escapes it by an EscapeRules value;
 * each flag is tried against the default rules so it is seen to change only its own part of the
 * output.
 */
#include "core/escape.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tess::text {
namespace {

TEST(Quoted, EachRuleChangesOnlyWhatItNames) {
  using Code = EscapeRules::Code;
  const EscapeRules plain{};
  const EscapeRules four_hex{.code = Code::FourHex};
  const EscapeRules zero{.nul_as_zero = true};
  const EscapeRules short_bf{.backspace_form_feed = true};
  const EscapeRules c1{.c1_controls = true};
  const EscapeRules separators{.line_separators = true};
  const EscapeRules bytes{.invalid_bytes = true};
  // Changing the quote changes which quote is escaped: the double quote then passes through
  // unchanged.
  const EscapeRules single{.quote = '\''};
  struct Case {
    const char* name;
    EscapeRules rules;
    std::string text;
    std::string quoted;
  };
  // In the byte cases, 0x9b stands alone and e2 80 is cut short by 'z', so neither forms a UTF-8
  // sequence; with invalid_bytes each such byte becomes \x and two lowercase hex digits.
  const std::vector<Case> cases = {
      {"empty", plain, "", R"("")"},
      {"text as it is", plain, "acme/widgets ünï ✓", R"("acme/widgets ünï ✓")"},
      {"shared escapes", plain, "\"a\\b\tc\nd\re", R"("\"a\\b\tc\nd\re")"},
      {"the other quote kept", plain, "it's", R"("it's")"},
      {"controls by code", plain, std::string("\0\x01\x1b\x7f", 4), R"("\u{0}\u{1}\u{1b}\u{7f}")"},
      {"four hex digits", four_hex, std::string("\0\x1b\x7f", 3), R"("\u0000\u001B\u007F")"},
      {"nul as zero", zero, std::string("a\0b", 3), R"("a\0b")"},
      {"backspace and form feed by code", plain, "\b\f", R"("\u{8}\u{c}")"},
      {"backspace and form feed short", short_bf, "\b\f", R"("\b\f")"},
      {"C1 kept", plain, "\xc2\x85\xc2\x9b", "\"\xc2\x85\xc2\x9b\""},
      {"C1 by code", c1, "\xc2\x85\xc2\x9b\xc2\xa0", "\"\\u{85}\\u{9b}\xc2\xa0\""},
      {"separators kept", plain, "\xe2\x80\xa8\xe2\x80\xa9", "\"\xe2\x80\xa8\xe2\x80\xa9\""},
      {"separators by code", separators, "\xe2\x80\xa8\xe2\x80\xa9", R"("\u{2028}\u{2029}")"},
      {"bytes of no sequence kept", plain, "a\x9b\xe2\x80z", "\"a\x9b\xe2\x80z\""},
      {"bytes of no sequence as hex", bytes, "a\x9b\xe2\x80z", R"("a\x9b\xe2\x80z")"},
      {"single quotes", single, "it's \"x\"", R"('it\'s "x"')"},
  };
  for (const Case& c : cases) EXPECT_EQ(quoted(c.text, c.rules), c.quoted) << c.name;
}

}  // namespace
}  // namespace tess::text
