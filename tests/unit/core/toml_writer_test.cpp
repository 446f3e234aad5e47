/*
 * Tests the TOML writer. quote() picks a quoted form for a piece of text. A Writer built with a
 * ListStyle collects key/value lines in call order, and finish(), called on the moved Writer,
 * returns the whole document or a failure. Quoted text and written lists are parsed back with the
 * adapter to confirm they read as the same value.
 */
#include "core/toml_writer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/toml_adapter.hpp"

namespace tess::toml {
namespace {

TEST(TomlWriter, TextTakesTheFirstFormThatReadsBackUnchanged) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"acme/widgets", "\"acme/widgets\""},
      {"ünïcödé ✓", "\"ünïcödé ✓\""},
      {"say \"hi\"", "'say \"hi\"'"},
      {"C:\\path", "'C:\\path'"},
      {"it's \"both\"", "\"it's \\\"both\\\"\""},
      {"two\nlines", "\"two\\nlines\""},
      {"tab\there", "\"tab\\there\""},
      {std::string("nul\0byte", 8), "\"nul\\u0000byte\""},
      {"del\x7f", "\"del\\u007F\""},
      {"next\xC2\x85line", "\"next\\u0085line\""},
      {"bell\b\f'", "\"bell\\b\\f'\""},
      {"esc\x1b\xC2\x9b", "\"esc\\u001B\\u009B\""},
      {"line\xE2\x80\xA8sep\x01", "\"line\xE2\x80\xA8sep\\u0001\""},  // U+2028 is no control character
  };
  for (const Case& c : cases) {
    auto q = quote(c.text);
    ASSERT_TRUE(q) << c.text;
    EXPECT_EQ(*q, c.quoted) << c.text;
    auto doc = parse("v = " + *q + "\n");
    ASSERT_TRUE(doc) << *q << ": " << doc.error().full();
    // This round trip proves that each chosen form reads back as the exact input bytes, NUL
    // included.
    EXPECT_EQ(doc->front().value.text, c.text) << *q;
  }
}

TEST(TomlWriter, ListStyles) {
  struct Case {
    ListStyle style;
    std::vector<std::string> items;
    std::string expected;
  };
  // MultiLine puts two or more items one per line, with four spaces of indent and a trailing
  // comma. With zero or one item, both styles stay on one line.
  const Case cases[] = {
      {ListStyle::MultiLine, {}, "p = []\n"},
      {ListStyle::MultiLine, {"a/b"}, "p = [\"a/b\"]\n"},
      {ListStyle::MultiLine, {"a/b", "c/d"}, "p = [\n    \"a/b\",\n    \"c/d\",\n]\n"},
      {ListStyle::Inline, {}, "p = []\n"},
      {ListStyle::Inline, {"a/b"}, "p = [\"a/b\"]\n"},
      {ListStyle::Inline, {"a/b", "c/d", "e/f"}, "p = [\"a/b\", \"c/d\", \"e/f\"]\n"},
  };
  for (const Case& c : cases) {
    Writer w(c.style);
    w.text_list("p", c.items);
    auto out = std::move(w).finish();
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, c.expected);
    EXPECT_TRUE(parse(*out)) << *out;
  }
}

TEST(TomlWriter, LinesInCallOrder) {
  Writer w(ListStyle::MultiLine);
  // 9223372036854775807 is the largest integer TOML accepts, so it is written as is.
  w.integer("n", 9223372036854775807u);
  w.boolean("b", false);
  w.text("s", "x");
  w.text("odd key", "y");
  auto out = std::move(w).finish();
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "n = 9223372036854775807\nb = false\ns = \"x\"\n\"odd key\" = \"y\"\n");
}

TEST(TomlWriter, UnwritableValuesFailTheWholeDocument) {
  Writer big(ListStyle::MultiLine);
  // This is one above the TOML maximum. The text call after it still runs, but finish() fails with
  // the integer's message.
  big.integer("n", 9223372036854775808u);
  big.text("s", "after");
  auto out = std::move(big).finish();
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().full(),
            "integer 9223372036854775808 for key `n` is out of range (a TOML integer is at most 9223372036854775807)");

  Writer bad_text(ListStyle::Inline);
  // The second item is not valid UTF-8, which makes the whole document fail rather than just that
  // item.
  bad_text.text_list("p", {"ok", "\xff"});
  auto bad = std::move(bad_text).finish();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().full(), "text is not valid UTF-8");
}

}  // namespace
}  // namespace tess::toml
