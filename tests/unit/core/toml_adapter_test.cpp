/*
 * Tests the TOML adapter. parse() turns text into a sequence of entries, each a key and a Value
 * carrying its kind, text and position, or into a failure whose full() message ends with the line
 * and column. The typed readers from records read these Values, and read_record() applies a record
 * description such as kSample to a whole document. The cases check document order, byte order mark
 * handling, the nesting limit on dotted keys, and the order in which record failures are reported.
 */
#include "core/toml_adapter.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tess::toml {
namespace {

TEST(TomlAdapter, EntriesComeBackInDocumentOrder) {
  // The parser keeps tables ordered by key; readers must see the order as written.
  auto doc = parse("zeta = 1\nalpha = [1, 2]\n[table]\nx = 1\n");
  ASSERT_TRUE(doc) << doc.error().full();
  // There are three top-level entries: zeta, alpha and the table. x belongs inside the table.
  ASSERT_EQ(doc->size(), 3u);
  EXPECT_EQ((*doc)[0].key, "zeta");
  EXPECT_EQ((*doc)[1].key, "alpha");
  EXPECT_EQ((*doc)[2].key, "table");
  EXPECT_EQ((*doc)[1].value.position.line, 2u);
  EXPECT_EQ((*doc)[2].value.kind, Value::Kind::Table);
}

TEST(TomlAdapter, ByteOrderMarkAndEmptyTextAreFine) {
  // The text starts with a UTF-8 byte order mark, and the key after it still parses to the value
  // "v".
  auto with_bom = parse("\xEF\xBB\xBFkey = \"v\"\n");
  ASSERT_TRUE(with_bom) << with_bom.error().full();
  ASSERT_EQ(with_bom->size(), 1u);
  EXPECT_EQ((*with_bom)[0].value.text, "v");

  // Empty text is an empty document, not a failure.
  auto empty = parse("");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(TomlAdapter, InvalidDocumentsFailWithLineAndColumn) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"duplicate key", "a = 1\na = 2\n",
       "Error while parsing key-value pair: cannot redefine existing integer 'a' at line 2 column 5"},
      {"invalid UTF-8", "a = \"\xff\"\n", "Encountered invalid utf-8 sequence at line 1 column 5"},
      {"integer beyond 64 bits", "a = 9223372036854775808\n",
       "Error while parsing decimal integer: '9223372036854775808' is not representable in 64 bits at line 1 "
       "column 24"},
      {"truncated", "a = ", "Error while parsing key-value pair: encountered end-of-file at line 1 column 5"},
  };
  for (const Case& c : cases) {
    auto doc = parse(c.text);
    ASSERT_FALSE(doc) << c.name;
    EXPECT_EQ(doc.error().full(), c.expected) << c.name;
  }
}

TEST(TomlAdapter, DeeplyNestedKeysAreRefusedNotFollowed) {
  // The parser would recurse once per level and overflow the stack.
  std::string dotted;
  for (int i = 0; i < 100000; ++i) dotted += "a.";
  // The same deep key is tried in three places: a bare dotted key, a table header and an inline
  // table.
  for (const std::string& text : {dotted + "a = 1\n", "x = 1\n[" + dotted + "a]\n", "t = { " + dotted + "a = 1 }\n"}) {
    auto doc = parse(text);
    ASSERT_FALSE(doc);
    // Only the first 36 characters are compared, because the position that follows differs between
    // the three forms.
    EXPECT_EQ(doc.error().root_cause().substr(0, 36), "key nested more than 33 levels deep ");
  }
  EXPECT_EQ(parse("\n" + dotted + "a = 1\n").error().full(), "key nested more than 33 levels deep at line 2 column 66");

  // Dots in strings, comments and values do not count.
  const std::string many_dots(200, '.');
  // The text holds far more than 33 dots, but none of them are in keys. They sit in basic, literal
  // and multi-line strings (one with an escaped quote), in the 35 floats of the array, and in a
  // comment. a.b.c is only three levels deep.
  const std::string fine =
      "a.b.c = 1\n"
      "s = \"" +
      many_dots +
      "\"\n"
      "l = '" +
      many_dots +
      "'\n"
      "m = \"\"\"\n" +
      many_dots + "\n\\\"" + many_dots +
      "\"\"\"\n"
      "n = '''" +
      many_dots +
      "'''\n"
      "f = [1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9.5, "
      "1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5]\n"
      "# " +
      many_dots + "\n";
  auto doc = parse(fine);
  EXPECT_TRUE(doc) << doc.error().full();
}

// The value of `v` in a one-line document.
Value value_of(const std::string& literal) {
  auto doc = parse("v = " + literal + "\n");
  EXPECT_TRUE(doc) << literal;
  // Falls back to a default Value when parsing fails, so the table-driven test can go on to the
  // next case.
  return doc && !doc->empty() ? doc->front().value : Value{};
}

TEST(TomlAdapter, TypedReadersNameWhatTheyFoundAndExpected) {
  struct Case {
    const char* literal;
    // The captureless lambdas below convert to this function pointer type.
    Status (*read)(const Value&);
    std::string expected;  // empty: the read succeeds
  };
  using records::read;
  // map with an empty lambda drops the read value and keeps only success or the failure, as a
  // Status.
  const auto u64 = [](const Value& v) -> Status { return read<std::uint64_t>(v).map([](auto) {}); };
  const auto u32 = [](const Value& v) -> Status { return read<std::uint32_t>(v).map([](auto) {}); };
  const auto text = [](const Value& v) -> Status { return read<std::string>(v).map([](auto) {}); };
  const auto flag = [](const Value& v) -> Status { return read<bool>(v).map([](auto) {}); };
  const auto list = [](const Value& v) -> Status { return read<std::vector<std::string>>(v).map([](auto) {}); };
  // The cases separate type failures (a string or float given where u64 is expected) from value
  // failures (-1, or 4294967296, which is one above the u32 maximum).
  const Case cases[] = {
      {"9223372036854775807", u64, ""},
      {"0", u64, ""},
      {"-1", u64, "invalid value: integer `-1`, expected u64"},
      {"\"5\"", u64, "invalid type: string \"5\", expected u64"},
      {"1.5", u64, "invalid type: floating point `1.5`, expected u64"},
      {"4294967295", u32, ""},
      {"4294967296", u32, "invalid value: integer `4294967296`, expected u32"},
      {"-3", u32, "invalid value: integer `-3`, expected u32"},
      {"'lit\"eral'", text, ""},
      {"7", text, "invalid type: integer `7`, expected a string"},
      {"1979-05-27", text, "invalid type: date `1979-05-27`, expected a string"},
      {"\"true\"", flag, "invalid type: string \"true\", expected a boolean"},
      {"[]", list, ""},
      {"[\"a\", 1]", list, "invalid type: integer `1`, expected a string"},
      {"{ a = 1 }", list, "invalid type: map, expected a sequence"},
      {"[[\"nested\"]]", list, "invalid type: sequence, expected a string"},
  };
  for (const Case& c : cases) {
    const Status r = c.read(value_of(c.literal));
    if (c.expected.empty())
      EXPECT_TRUE(r) << c.literal << ": " << r.error().full();
    else
      EXPECT_EQ(r ? std::string("(success)") : r.error().full(), c.expected) << c.literal;
  }
}

// count defaults to 7 and flag to false. Only flag is optional in kSample.
struct Sample {
  std::string name;
  std::uint64_t count = 7;
  bool flag = false;
};

// clang-format off
constexpr auto kSample = records::record<Sample>("Sample",
    records::field<&Sample::name>("name"),
    records::field<&Sample::count>("count"),
    records::field<&Sample::flag>("flag").optional());
// clang-format on

TEST(TomlAdapter, RecordsSkipUnknownKeysAndKeepDefaults) {
  // extra and extra_table, including its nested inline table, are not declared fields and are
  // skipped. flag is absent, so it keeps false.
  auto s = read_record("extra = [1, 2]\ncount = 3\nname = \"n\"\n[extra_table]\ndeep = { x = 1 }\n", kSample);
  ASSERT_TRUE(s) << s.error().full();
  EXPECT_EQ(s->name, "n");
  EXPECT_EQ(s->count, 3u);
  EXPECT_FALSE(s->flag);
}

TEST(TomlAdapter, RecordErrorsFollowDocumentThenDeclarationOrder) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // First comes the earliest bad value in document order. If there is none, the first missing
  // field in declaration order is reported. A duplicate key fails in parse itself.
  const Case cases[] = {
      // The first bad key as written fails, though "count" is declared later than "name".
      {"count = -1\nname = 5\n", "invalid value: integer `-1`, expected u64 for key `count` at line 1 column 9"},
      {"flag = 1\n", "invalid type: integer `1`, expected a boolean for key `flag` at line 1 column 8"},
      // With nothing wrong in the text, the first missing field in declaration order.
      {"flag = true\n", "missing field `name`"},
      {"name = \"n\"\n", "missing field `count`"},
      {"name = \"n\"\nname = \"m\"\n",
       "Error while parsing key-value pair: cannot redefine existing string 'name' at line 2 column 8"},
  };
  for (const Case& c : cases) {
    auto s = read_record(c.text, kSample);
    ASSERT_FALSE(s) << c.text;
    EXPECT_EQ(s.error().full(), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace tess::toml
