#include "core/text.hpp"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <string>
#include <string_view>
#include <vector>

namespace tess::text {
namespace {

using namespace std::string_literals;

// U+FFFD as UTF-8.
const std::string R = "\xEF\xBF\xBD";

TEST(TextWhiteSpace, IsExactlyTheUnicodeWhiteSpaceSet) {
  const std::vector<char32_t> white = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,  0x1680,
                                       0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t c : white) EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
  // Look-alikes that are not White_Space: zero-width space and joiners, BOM,
  // Mongolian vowel separator (removed from the set in Unicode 6.3), NUL.
  const std::vector<char32_t> not_white = {0x00,   0x08,   0x1F,   0x21,   0x84,   0x86,   0x9F,   0x180E,
                                           0x200B, 0x200C, 0x200D, 0x2060, 0xFEFF, 0x1FFF, 0x2030, 0xFFFD};
  for (char32_t c : not_white) EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
}

struct TrimCase {
  std::string input;
  std::string trimmed;
  std::string start_trimmed;
  std::string end_trimmed;
};

TEST(TextTrim, RemovesUnicodeWhiteSpaceAtBothEnds) {
  const std::vector<TrimCase> cases = {
      {"", "", "", ""},
      {"abc", "abc", "abc", "abc"},
      {" \t\r\n abc \n", "abc", "abc \n", " \t\r\n abc"},
      // no-break space, ideographic space, next line, thin space, paragraph separator
      {"\u00A0\u3000abc\u0085\u2009\u2029", "abc", "abc\u0085\u2009\u2029", "\u00A0\u3000abc"},
      // interior white space is kept
      {"\u3000a \u00A0b\u3000", "a \u00A0b", "a \u00A0b\u3000", "\u3000a \u00A0b"},
      // a zero-width space is not white space, so it stops the trim
      {"\u200B abc \u200B", "\u200B abc \u200B", "\u200B abc \u200B", "\u200B abc \u200B"},
      {" \u200B ", "\u200B", "\u200B ", " \u200B"},
      // only white space
      {" \u00A0\t\u3000\u0085", "", "", ""},
      // multi-byte content next to the trimmed ends survives intact
      {"\u3000\u00E9\U0001F600\u3000", "\u00E9\U0001F600", "\u00E9\U0001F600\u3000", "\u3000\u00E9\U0001F600"},
      // invalid bytes are content, never white space: a lone continuation byte
      // 0xA0 (the tail of U+00A0's encoding) and a lone 0x85 are kept
      {" \xA0 ", "\xA0", "\xA0 ", " \xA0"},
      {"\x85 x \xC2", "\x85 x \xC2", "\x85 x \xC2", "\x85 x \xC2"},
      {"a\xE3\x80", "a\xE3\x80", "a\xE3\x80", "a\xE3\x80"},
      {"\x80\u3000", "\x80", "\x80\u3000", "\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim(c.input), c.trimmed) << '"' << c.input << '"';
    EXPECT_EQ(trim_start(c.input), c.start_trimmed) << '"' << c.input << '"';
    EXPECT_EQ(trim_end(c.input), c.end_trimmed) << '"' << c.input << '"';
  }
}

TEST(TextSplitTokens, CutsAtRunsOfWhiteSpaceWithoutQuoting) {
  using Tokens = std::vector<std::string_view>;
  const std::vector<std::pair<std::string, Tokens>> cases = {
      {"", {}},
      {" \t\u3000 ", {}},
      {"one", {"one"}},
      {"  a\u00A0b\t\tc\u3000 ", {"a", "b", "c"}},
      {"create --title x", {"create", "--title", "x"}},
      // quotes and backslashes have no meaning
      {"\"a b\" 'c d' e\\ f", {"\"a", "b\"", "'c", "d'", "e\\", "f"}},
      // zero-width space does not separate
      {"a\u200Bb c", {"a\u200Bb", "c"}},
      {"x\u0085y\u2028z", {"x", "y", "z"}},
      // invalid bytes stay inside their token
      {"a\xFF b\xC2", {"a\xFF", "b\xC2"}},
      {"\u00E9t\u00E9 \U0001F600", {"\u00E9t\u00E9", "\U0001F600"}},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(split_tokens(input), expected) << '"' << input << '"';
}

struct CaseMapping {
  std::string input;
  std::string expected;
};

TEST(TextSplit, KeepsEveryPieceBetweenSeparators) {
  const std::vector<std::pair<std::pair<std::string, std::string>, std::vector<std::string_view>>> cases = {
      {{"", ","}, {""}},
      {{"a", ","}, {"a"}},
      {{"a,,b", ","}, {"a", "", "b"}},
      {{",a,", ","}, {"", "a", ""}},
      {{"https://h/o/r", "://"}, {"https", "h/o/r"}},
      {{"a:/b://c", "://"}, {"a:/b", "c"}},
  };
  for (const auto& [input, pieces] : cases) EXPECT_EQ(split(input.first, input.second), pieces) << input.first;
}

TEST(TextSplitList, TrimsEachItemAndDropsEmptyOnes) {
  const std::vector<std::pair<std::string, std::vector<std::string_view>>> cases = {
      {"", {}},
      {" , ,", {}},
      {"wip", {"wip"}},
      {" wip , done,,\u00A0ready\u3000 ", {"wip", "done", "ready"}},
      {"a b, c", {"a b", "c"}},  // only the separator cuts
  };
  for (const auto& [input, items] : cases) EXPECT_EQ(split_list(input), items) << input;
  EXPECT_EQ(split_list("#1; #2 ;", ';'), (std::vector<std::string_view>{"#1", "#2"}));
}

TEST(TextCase, LowerCasingIsTheFullUnicodeMapping) {
  const std::vector<CaseMapping> cases = {
      {"", ""},
      {"HeLLo-123", "hello-123"},
      {"\u00C0\u00C9\u00CE\u00D6", "\u00E0\u00E9\u00EE\u00F6"},
      // Greek capital sigma becomes final sigma at the end of a word
      {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},
      {"\u03A3\u0391 \u039F\u03A3 \u03A3", "\u03C3\u03B1 \u03BF\u03C2 \u03C3"},
      // capital I with dot above lower-cases to i + combining dot, whatever the locale
      {"\u0130", "i\u0307"},
      {"I\u0130", "ii\u0307"},
      {"\u0130STANBUL", "i\u0307stanbul"},
      {"\u0401\u0416", "\u0451\u0436"},  // Cyrillic
      {"\U00010400", "\U00010428"},      // Deseret, outside the BMP
      {"\u00DF", "\u00DF"},
      {"\u212A", "k"},  // Kelvin sign
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower(c.input), c.expected) << c.input;
}

TEST(TextCase, UpperCasingIsTheFullUnicodeMapping) {
  const std::vector<CaseMapping> cases = {
      {"hello-123", "HELLO-123"},         {"stra\u00DFe", "STRASSE"}, {"\uFB01le", "FILE"},  // the fi ligature expands
      {"\u00E9t\u00E9", "\u00C9T\u00C9"}, {"i\u0131", "II"},  // dotless i upper-cases to plain I
      {"\u03C2\u03C3", "\u03A3\u03A3"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_upper(c.input), c.expected) << c.input;
}

TEST(TextCase, MappingIgnoresTheDefaultLocale) {
  // Under a Turkish default locale a locale-sensitive mapping would give
  // dotless i for I and keep U+0130 as a plain i.
  const icu::Locale saved = icu::Locale::getDefault();
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
  ASSERT_TRUE(U_SUCCESS(status));
  const std::string lower = to_lower("\u00C9I\u0130");
  const std::string upper = to_upper("\u00E9i");
  icu::Locale::setDefault(saved, status);
  EXPECT_EQ(lower, "\u00E9ii\u0307");
  EXPECT_EQ(upper, "\u00C9I");
}

TEST(TextCase, AsciiHelpersTouchOnlyAsciiLetters) {
  EXPECT_EQ(ascii_lower("Title \u00C4B"), "title \u00C4b");
  EXPECT_TRUE(ascii_iequals("State:WIP", "state:wip"));
  EXPECT_FALSE(ascii_iequals("\u00C4", "\u00E4"));
  EXPECT_FALSE(ascii_iequals("abc", "abcd"));
  EXPECT_FALSE(ascii_iequals("a[", "A{"));  // '[' and '{' differ by 0x20 but are not letters
}

TEST(TextScalarCount, CountsScalarsNotBytes) {
  const std::vector<std::pair<std::string, std::size_t>> cases = {
      {"", 0},
      {"abc", 3},
      {"\u00E9", 1},
      {"\u20AC", 1},
      {"\U0001F600", 1},
      {"a\u00E9\u20AC\U0001F600", 4},
      {"e\u0301", 2},  // a combining mark is its own scalar
      // invalid input counts its lossy-decoded scalars: one per maximal subpart
      {"\xF0\x9F\x98"
       "a",
       2},
      {"\xFF\xFE", 2},
      {"\xE0\x80\xAF", 3},
  };
  for (const auto& [input, count] : cases) EXPECT_EQ(scalar_count(input), count) << input;
}

TEST(TextUtf8, ValidityFollowsTheWellFormedTable) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},
      {"plain", true},
      {"a\0b"s, true},
      {"\u00E9\u20AC\U0001F600\U0010FFFF", true},
      {"\xC2\x80", true},
      {"\xC1\xBF", false},          // overlong two-byte
      {"\xE0\x9F\xBF", false},      // overlong three-byte
      {"\xED\xA0\x80", false},      // surrogate U+D800
      {"\xED\x9F\xBF", true},       // U+D7FF, just below the surrogates
      {"\xF0\x8F\xBF\xBF", false},  // overlong four-byte
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xE2\x82", false},  // truncated
      {"\x80", false},
  };
  for (const auto& [input, valid] : cases) EXPECT_EQ(is_valid_utf8(input), valid) << input;
}

TEST(TextUtf8, LossyDecodingReplacesEachMaximalSubpart) {
  const std::vector<CaseMapping> cases = {
      {"", ""},
      {"ok \u00E9\U0001F600", "ok \u00E9\U0001F600"},
      {"a\0b"s, "a\0b"s},
      // a truncated four-byte sequence is one subpart
      {"\xF0\x9F\x98"
       "a",
       R + "a"},
      {"a\xF0\x9F\x98", "a" + R},
      {"\xE2\x82", R},
      // bytes that can never start a sequence: one replacement each
      {"\x80\x80", R + R},
      {"\xC0\xAF", R + R},
      {"\xF5\x80", R + R},
      {"\xFF", R},
      // overlongs: the second byte is out of range, so every byte stands alone
      {"\xE0\x80\xAF", R + R + R},
      {"\xF0\x80\x80\xAF", R + R + R + R},
      // surrogates and values above U+10FFFF
      {"\xED\xA0\x80", R + R + R},
      {"\xED\xBF\xBF"
       "z",
       R + R + R + "z"},
      {"\xF4\x90\x80\x80", R + R + R + R},
      // a valid lead interrupted by a new lead
      {"\xE2\xC3\xA9", R + "\u00E9"},
      // the example of the Unicode standard (table 3-8)
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", "a" + R + R + R + "b" + R + "c" + R + R + "d"},
  };
  for (const auto& c : cases) {
    const std::string decoded = decode_utf8_lossy(c.input);
    EXPECT_EQ(decoded, c.expected) << c.input;
    EXPECT_TRUE(is_valid_utf8(decoded));
  }
}

TEST(TextUtf8, AppendEncodesEveryLength) {
  std::string out;
  for (char32_t c : {U'A', U'\u00E9', U'\u20AC', U'\U0001F600', U'\U0010FFFF'}) append_utf8(out, c);
  EXPECT_EQ(out, "A\u00E9\u20AC\U0001F600\U0010FFFF");
}

TEST(TextUtf16, LossyDecodingOfLittleEndianPairs) {
  const std::vector<CaseMapping> cases = {
      {"", ""},
      {"h\0i\0"s, "hi"},
      {"\xE9\0\xAC\x20"s, "\u00E9\u20AC"},
      // a last odd byte is dropped
      {"h\0i"s, "h"},
      {"x"s, ""},
      // a surrogate pair joins into one scalar
      {"\x3D\xD8\x00\xDE"s, "\U0001F600"},
      // unpaired surrogates become U+FFFD
      {"\x3D\xD8"s, R},
      {"\x00\xDE"
       "a\0"s,
       R + "a"},
      {"\x3D\xD8"
       "a\0"s,
       R + "a"},
      {"\x3D\xD8\x3D\xD8\x00\xDE"s, R + "\U0001F600"},
      {"\x3D\xD8\x00\xDE\x00\xDE"s, "\U0001F600" + R},
      // a high surrogate cut off by the odd last byte
      {"a\0\x3D\xD8\x00"s, "a" + R},
      // NUL units survive as NUL characters
      {"a\0\0\0"s, "a\0"s},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_utf16le_lossy(c.input), c.expected);
}

TEST(TextStartsWith, ComparesBytes) {
  EXPECT_TRUE(starts_with("state:wip", "state:"));
  EXPECT_FALSE(starts_with("State:wip", "state:"));
  EXPECT_FALSE(starts_with("st", "state:"));
  EXPECT_TRUE(starts_with("x", ""));
}

TEST(TextShortenBytes, CutsBeforeAUtf8SequenceAndMarksTheCut) {
  struct Case {
    std::string input;
    std::size_t max;
    std::string expected;
  };
  const Case cases[] = {
      {"abc", 3, "abc"},        {"abcd", 3, "abc…"}, {"", 0, ""}, {"ab", 0, "…"}, {"aé", 2, "a…"},  // é is two bytes
      {"aéb", 3, "aé…"},         // the cut falls after é
      {"a🎒", 4, "a…"},           // four bytes, cut inside
      {"a🎒b", 5, "a🎒…"},         // cut right after the emoji
      {"\x80\x80\x80", 2, "…"},  // nothing but continuation bytes
  };
  for (const auto& c : cases) EXPECT_EQ(shorten_bytes(c.input, c.max), c.expected) << c.input << " " << c.max;
}

}  // namespace
}  // namespace tess::text
