/*
 * Tests the JSON layer. parse builds a Value; parse_members picks a few top-level keys of an
 * object; dump_compact and dump_pretty write a Value back out; describe names a value the way
 * error messages show it. The records reader turns a Value into a typed struct, and its errors
 * reuse describe.
 */
#include "core/json.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tess::json {
namespace {

using records::field;
using records::invalid_length;
using records::invalid_type;
using records::invalid_value;
using records::missing_field;
using records::read;
using records::record;

// Parses text expected to be valid; on failure it records a test failure naming the text and
// returns a default Value so the caller can go on.
Value parsed(std::string_view text) {
  auto v = parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : Value();
}

TEST(JsonParse, ReadsTextAndRefusesMalformedInput) {
  const Value v = parsed(R"({"b": [1, -2, 3.5, "x", null, true], "a": {}})");
  EXPECT_EQ(v["b"][1].get<std::int64_t>(), -2);
  EXPECT_TRUE(v["a"].is_object());

  // Each is refused: empty input, an unclosed object, a trailing comma, a missing colon, a
  // cut-short literal, two top-level values, and two strings whose bytes are not valid UTF-8.
  for (std::string_view bad : {"", "{", "[1,]", "{\"a\" 1}", "nul", "{} {}", "\"\xFF\"", "\"\xED\xA0\x80\""}) {
    auto r = parse(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_FALSE(r.error().full().empty());
  }
}

// Alternates '[' at even levels and '{"k":' at odd ones around inner (0 when empty), then closes
// in reverse; depth 3 gives [{"k":[0]}].
std::string nested(std::size_t depth, std::string_view inner = "") {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += i % 2 == 0 ? "[" : "{\"k\":";
  text += inner.empty() ? "0" : inner;
  for (std::size_t i = depth; i > 0; --i) text += (i - 1) % 2 == 0 ? "]" : "}";
  return text;
}

// Nesting up to the bound reads; one level more is refused with where it
// began, however deep the text goes on, and nothing the parser was given
// exhausts the stack.
TEST(JsonParse, NestingIsBoundedAtSixtyFourLevels) {
  // Exactly kMaxDepth levels read; the loop below walks the same alternation down to the 0.
  auto at_bound = parse(nested(kMaxDepth));
  ASSERT_TRUE(at_bound) << at_bound.error().full();
  const Value* inner = &*at_bound;
  for (std::size_t i = 0; i < kMaxDepth; ++i) inner = i % 2 == 0 ? &(*inner)[0] : &(*inner)["k"];
  EXPECT_EQ(*inner, 0);

  // The 65th opening is byte 32 * (1 + 5) + 1 = 193: 32 "[" and 32 "{\"k\":" come before it.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {nested(kMaxDepth + 1), "JSON nesting deeper than 64 levels at byte 193"},
      {nested(200000), "JSON nesting deeper than 64 levels at byte 193"},
      {std::string(200000, '[') + std::string(200000, ']'), "JSON nesting deeper than 64 levels at byte 65"},
      {R"({"a": "[[[[", "b": )" + nested(kMaxDepth + 1), "JSON nesting deeper than 64 levels at byte 207"},
  };
  // Bytes count from 1. With plain brackets, 64 one-byte openings fit and the 65th is byte 65. In
  // the last case the outer object is the first level and the prefix is 19 bytes; the 64th opening
  // of nested, a '{' after 32 '[' and 31 '{"k":', is byte 19 + 32 + 155 + 1 = 207, so the brackets
  // inside the string "[[[[" are not counted.
  for (const auto& [text, message] : refused) {
    auto r = parse(text);
    ASSERT_FALSE(r) << text.substr(0, 80);
    EXPECT_EQ(r.error().full(), message);
  }

  // Brackets inside strings, escaped quotes among them, are text.
  const std::string in_strings = R"(["\"[[", "]]]\\", )" + nested(kMaxDepth - 1) + "]";
  // nested(kMaxDepth - 1) inside the outer array makes exactly 64 levels, so this reads only if no
  // bracket inside the two strings counts and the escaped quote does not end its string.
  EXPECT_TRUE(parse(in_strings)) << in_strings;
}

// A value of a key that was not asked for is passed over, so a 'd' nested far past the 64-level
// bound does not fail the read; the result holds the asked keys that are present and no others.
TEST(JsonParse, TheMembersOfAnEnvelopeReadWhateverTheRestHolds) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  auto envelope =
      parse_members(R"({"op": 0, "d": )" + deep + R"(, "s": 42, "t": "INTERACTION_CREATE"})", {"op", "s", "t"});
  ASSERT_TRUE(envelope) << envelope.error().full();
  EXPECT_EQ(*envelope, (Value{{"op", 0}, {"s", 42}, {"t", "INTERACTION_CREATE"}}));

  auto only_some = parse_members(R"({"op": 0, "d": {"op": 1}})", {"op", "t"});
  ASSERT_TRUE(only_some);
  EXPECT_EQ(*only_some, (Value{{"op", 0}}));

  // A top level that is not an object, however deep, and a passed-over value with unbalanced
  // brackets both fail.
  for (const std::string& bad : {std::string("[1]"), std::string(R"({"op": 0, "d": [}})"), deep + "x"}) {
    auto r = parse_members(bad, {"op"});
    ASSERT_FALSE(r) << bad.substr(0, 80);
    EXPECT_FALSE(r.error().full().empty());
  }
  // The array is named with describe's word for it.
  EXPECT_EQ(parse_members("[1]", {"op"}).error().full(), "expected a JSON object, found sequence");
}

TEST(JsonParse, ObjectsHoldEachKeyOnce) {
  // A repeated key leaves a single member.
  const Value v = parsed(R"({"k": 1, "k": 2})");
  EXPECT_EQ(v.size(), 1u);
}

TEST(JsonDump, ObjectMembersComeInByteOrderOfTheirKeys) {
  Value v = Value::object();
  // Keys sort by their bytes: digits before upper case, '_' between upper and lower case, é after
  // all ASCII as its UTF-8 bytes are above 0x7F, and "10" before "9" because '1' < '9'.
  for (const char* key : {"z", "\u00E9", "B", "a", "_", "A", "aa", "10", "9"}) v[key] = 1;
  EXPECT_EQ(dump_compact(v), "{\"10\":1,\"9\":1,\"A\":1,\"B\":1,\"_\":1,\"a\":1,\"aa\":1,\"z\":1,\"\u00E9\":1}");
}

TEST(JsonDump, PrettyUsesTwoSpacesAndNoTrailingNewline) {
  const Value v = parsed(R"({"b": [1, {"y": null}], "a": "x"})");
  EXPECT_EQ(dump_pretty(v),
            "{\n"
            "  \"a\": \"x\",\n"
            "  \"b\": [\n"
            "    1,\n"
            "    {\n"
            "      \"y\": null\n"
            "    }\n"
            "  ]\n"
            "}");
  // An empty object stays on one line.
  EXPECT_EQ(dump_pretty(Value::object()), "{}");
}

TEST(JsonDescribe, NamesWhatWasFound) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"0", "integer `0`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"-3", "integer `-3`"},
      {"-9223372036854775808", "integer `-9223372036854775808`"},
      {"7.0", "floating point `7.0`"},
      {"7e0", "floating point `7.0`"},
      {"1.5", "floating point `1.5`"},
      {"-0.25", "floating point `-0.25`"},
      {R"("abc")", R"(string "abc")"},
      {R"("")", R"(string "")"},
      {R"("say \"hi\"\\ now")", R"(string "say \"hi\"\\ now")"},
      {R"("a\nb\tc\r")", R"(string "a\nb\tc\r")"},
      {R"("x\u0001y")", R"(string "x\u{1}y")"},
      {R"("\u0000\b\f\u007f'")", R"(string "\0\u{8}\u{c}\u{7f}'")"},
      {R"("\u0085\u2028")", "string \"\xC2\x85\xE2\x80\xA8\""},  // controls of ASCII only
      {R"("caf\u00e9")", "string \"caf\u00E9\""},
      {"[1, 2]", "sequence"},
      {"[]", "sequence"},
      {R"({"a": 1})", "map"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(describe(parsed(text)), expected) << text;
}

TEST(JsonDescribe, NumbersBeyondSixtyFourBitsAreFloatingPoint) {
  // One past u64::MAX and one below i64::MIN no longer fit an integer.
  for (std::string_view text : {"18446744073709551616", "-9223372036854775809", "1e300"}) {
    const std::string d = describe(parsed(text));
    // rfind at position 0 checks only the prefix, since the digits these doubles print are not
    // compared.
    EXPECT_EQ(d.rfind("floating point `", 0), 0u) << text << " -> " << d;
  }
}

TEST(JsonErrors, MessagesAreTheSystemsOwn) {
  EXPECT_EQ(missing_field("title").full(), "missing field `title`");
  EXPECT_EQ(invalid_type(Value(nullptr), "a sequence").full(), "invalid type: null, expected a sequence");
  EXPECT_EQ(invalid_value(parsed("-3"), "u64").full(), "invalid value: integer `-3`, expected u64");
  EXPECT_EQ(invalid_length(4, "struct Issue with 12 elements").full(),
            "invalid length 4, expected struct Issue with 12 elements");
}

TEST(JsonScalars, ReadU64) {
  // A float fails as a type error even when it is integral or negative zero; a negative integer
  // fails as a value error, its type being right but out of range for u64.
  const std::vector<std::pair<std::string, std::string>> failures = {
      {"-3", "invalid value: integer `-3`, expected u64"},
      {"-9223372036854775808", "invalid value: integer `-9223372036854775808`, expected u64"},
      {"7.0", "invalid type: floating point `7.0`, expected u64"},
      {"7e0", "invalid type: floating point `7.0`, expected u64"},
      {"-0.0", "invalid type: floating point `-0.0`, expected u64"},
      {R"("7")", R"(invalid type: string "7", expected u64)"},
      {"null", "invalid type: null, expected u64"},
      {"true", "invalid type: boolean `true`, expected u64"},
      {"[7]", "invalid type: sequence, expected u64"},
      {"{}", "invalid type: map, expected u64"},
  };
  for (const auto& [text, message] : failures) {
    auto r = read<std::uint64_t>(parsed(text));
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().full(), message);
  }
  EXPECT_EQ(*read<std::uint64_t>(parsed("0")), 0u);
  // Both the largest i64 and the largest u64 read exactly.
  EXPECT_EQ(*read<std::uint64_t>(parsed("9223372036854775807")), 9223372036854775807u);
  EXPECT_EQ(*read<std::uint64_t>(parsed("18446744073709551615")), UINT64_MAX);
}

TEST(JsonScalars, ReadStringsAndBooleans) {
  // Whitespace is kept and the \n escape decoded.
  EXPECT_EQ(*read<std::string>(parsed(R"("  kept as is \n")")), "  kept as is \n");
  EXPECT_EQ(read<std::string>(parsed("null")).error().full(), "invalid type: null, expected a string");
  EXPECT_EQ(read<std::string>(parsed("5")).error().full(), "invalid type: integer `5`, expected a string");

  // null reads as nullopt, while the empty string is a present empty value; any other type fails
  // with the plain string message.
  EXPECT_EQ(*read<std::optional<std::string>>(parsed("null")), std::nullopt);
  EXPECT_EQ(*read<std::optional<std::string>>(parsed(R"("")")), std::optional<std::string>(""));
  EXPECT_EQ(read<std::optional<std::string>>(parsed("false")).error().full(),
            "invalid type: boolean `false`, expected a string");

  // Booleans are strict: no integer or string stands in for one.
  EXPECT_TRUE(*read<bool>(parsed("true")));
  EXPECT_FALSE(*read<bool>(parsed("false")));
  EXPECT_EQ(read<bool>(parsed("null")).error().full(), "invalid type: null, expected a boolean");
  EXPECT_EQ(read<bool>(parsed("0")).error().full(), "invalid type: integer `0`, expected a boolean");
  EXPECT_EQ(read<bool>(parsed(R"("true")")).error().full(), R"(invalid type: string "true", expected a boolean)");
}

TEST(JsonScalars, ReadSequence) {
  using List = std::vector<std::uint64_t>;
  EXPECT_EQ(*read<List>(parsed("[3, 1, 2]")), (List{3, 1, 2}));
  EXPECT_TRUE(read<List>(parsed("[]"))->empty());
  EXPECT_EQ(read<List>(parsed("null")).error().full(), "invalid type: null, expected a sequence");
  EXPECT_EQ(read<List>(parsed(R"({"0": 1})")).error().full(), "invalid type: map, expected a sequence");
  // The first failing element fails the whole sequence with its own message.
  EXPECT_EQ(read<List>(parsed(R"([1, -2, "x"])")).error().full(), "invalid value: integer `-2`, expected u64");
}

// A small record exercising the generic reader: two required fields, a
// defaulted number and an optional text, declared out of key order.
struct Sample {
  // Declared optional in kSample, so a missing key leaves this 0.
  std::uint64_t count = 0;
  std::string name;
  // Optional both in type and in kSample: a missing key or a null leaves nullopt.
  std::optional<std::string> note;
  // Required despite its default value, since its field in kSample has no .optional().
  bool active = false;
};

// clang-format off
constexpr auto kSample = record<Sample>("Sample",
    field<&Sample::count>("count").optional(),
    field<&Sample::name>("name"),
    field<&Sample::note>("note").optional(),
    field<&Sample::active>("active"));
// clang-format on

struct RecordCase {
  std::string input;
  std::string error;  // empty: the read succeeds
};

TEST(JsonRecord, ObjectsAreReadByKey) {
  const std::vector<RecordCase> cases = {
      {R"({"name": "n", "active": true})", ""},
      {R"({"name": "n", "active": true, "extra": {"deep": [1, "x"]}, "Name": 5})", ""},
      // required fields are checked in declaration order after every key was read
      {R"({})", "missing field `name`"},
      {R"({"name": "n"})", "missing field `active`"},
      {R"({"active": true})", "missing field `name`"},
      // a key differing only in case is a different key
      {R"({"Name": "n", "active": true})", "missing field `name`"},
      // a wrongly typed value beats a missing field
      {R"({"count": "3"})", R"(invalid type: string "3", expected u64)"},
      // of two wrongly typed values, the key first in byte order wins
      {R"({"name": 1, "count": "3", "active": true})", R"(invalid type: string "3", expected u64)"},
      {R"({"name": 1, "active": "yes"})", R"(invalid type: string "yes", expected a boolean)"},
      {R"({"name": "n", "active": true, "note": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"name": "n", "active": true, "count": -1})", "invalid value: integer `-1`, expected u64"},
      {R"({"name": null, "active": true})", "invalid type: null, expected a string"},
      // anything but an object or an array names the record
      {"null", "invalid type: null, expected struct Sample"},
      {"3", "invalid type: integer `3`, expected struct Sample"},
      {R"("name")", R"(invalid type: string "name", expected struct Sample)"},
      {"false", "invalid type: boolean `false`, expected struct Sample"},
  };
  for (const auto& c : cases) {
    auto r = kSample.read(parsed(c.input));
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.input << ": " << r.error().full();
    } else {
      ASSERT_FALSE(r) << c.input;
      EXPECT_EQ(r.error().full(), c.error) << c.input;
    }
  }

  // Keys in any order fill every field; note's null gives nullopt and count 9 replaces its
  // default.
  auto full = kSample.read(parsed(R"({"active": true, "note": null, "name": "n", "count": 9})"));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->count, 9u);
  EXPECT_EQ(full->name, "n");
  EXPECT_EQ(full->note, std::nullopt);
  EXPECT_TRUE(full->active);
}

// Elements fill kSample's fields in declaration order: count, name, note, active. A short array
// fails with the position of the first required field it lacks, so [] and [5] both report 1 (name,
// count being optional) and [5, "n"] reports 3 (active, past the optional note); a long array
// reports its own length.
TEST(JsonRecord, ArraysAreReadByPosition) {
  const std::vector<RecordCase> cases = {
      {R"([5, "n", "x", true])", ""},
      {R"([5, "n", null, false])", ""},
      {R"([])", "invalid length 1, expected struct Sample with 4 elements"},
      {R"([5])", "invalid length 1, expected struct Sample with 4 elements"},
      // the optional note may be missing, the required flag after it may not
      {R"([5, "n"])", "invalid length 3, expected struct Sample with 4 elements"},
      {R"([5, "n", null])", "invalid length 3, expected struct Sample with 4 elements"},
      {R"([5, "n", null, true, 1])", "invalid length 5, expected fewer elements in array"},
      // element types are checked as the elements are read, before the length
      {R"([null, "n", null, true])", "invalid type: null, expected u64"},
      {R"([5, "n", null, null, 1])", "invalid type: null, expected a boolean"},
      {R"([5, 6])", "invalid type: integer `6`, expected a string"},
  };
  for (const auto& c : cases) {
    auto r = kSample.read(parsed(c.input));
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.input << ": " << r.error().full();
    } else {
      ASSERT_FALSE(r) << c.input;
      EXPECT_EQ(r.error().full(), c.error) << c.input;
    }
  }
  // The third element fills note, the first count.
  auto r = kSample.read(parsed(R"([5, "n", "x", true])"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->count, 5u);
  EXPECT_EQ(r->note, "x");
}

}  // namespace
}  // namespace tess::json
