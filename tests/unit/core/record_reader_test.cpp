/*
 * Tests the record reader, which turns a parsed JSON value into a struct or a failure with a
 * message. kPoint, kShape and kSingle each list their struct's fields, and read() accepts two
 * forms: an object keyed by field name, or an array in declaration order. A field given a reader
 * of its own, kPoint or the kTag lambda, hands its value to that reader, including each element
 * inside vector and map containers. The tests cover both forms, null and absent optionals,
 * keyed-only fields, and the exact message for each failure.
 */
#include "core/record_reader.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace tess::records {
namespace {

using json::Value;

// Nested records, containers of them, a field read by a reader of its own and
// a field only the keyed form has.
struct Point {
  std::uint64_t x = 0;
  std::uint64_t y = 0;
  bool operator==(const Point&) const = default;
};

// note is keyed-only, so the positional array has a slot only for name, origin, paths and tags.
struct Shape {
  std::string name;
  std::optional<Point> origin;
  std::map<std::string, std::vector<Point>> paths;
  std::vector<std::string> tags;  // each lower-case ASCII
  std::optional<std::string> note;
  bool operator==(const Shape&) const = default;
};

// Reads one tag; an upper-case letter is an invalid value.
constexpr auto kTag = [](const Value& v, std::string& out) -> Status {
  // A value that is not a string fails here with the string reader's message, as the `[1]` tags
  // case expects, before any letter is checked.
  TRY_ASSIGN(out, read<std::string>(v));
  for (const char c : out)
    if (c >= 'A' && c <= 'Z') return fail(invalid_value(v, "a lower-case tag"));
  return {};
};

// clang-format off
constexpr auto kPoint = record<Point>("Point",
    field<&Point::x>("x"),
    field<&Point::y>("y").optional());

// Only name is required. The `[]` case reports "struct Shape with 4 elements", which counts the
// four positional fields and leaves note out.
constexpr auto kShape = record<Shape>("Shape",
    field<&Shape::name>("name"),
    field<&Shape::origin>("origin", kPoint).optional(),
    field<&Shape::paths>("paths", kPoint).optional(),
    field<&Shape::tags>("tags", kTag).optional(),
    field<&Shape::note>("note").keyed_only());

struct Single {
  std::string name;
  std::string hint;
};

// With a single positional field, the length message uses the singular "element".
constexpr auto kSingle = record<Single>("Single",
    field<&Single::name>("name"),
    field<&Single::hint>("hint").keyed_only());
// clang-format on

Value parsed(std::string_view text) {
  // A parse failure is reported here, and a default Value is returned so the calling test still
  // runs to its own checks.
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : Value();
}

TEST(RecordReader, ReadsNestedRecordsThroughContainers) {
  // origin is Point{1, 0} because the keyed input gives only x, and the optional y keeps its
  // default.
  const Shape expected{"s", Point{1, 0}, {{"a", {Point{2, 3}}}, {"b", {}}}, {"x", "y"}, "n"};
  EXPECT_EQ(
      kShape.read(parsed(R"({"name":"s","origin":{"x":1},"paths":{"b":[],"a":[[2,3]]},"tags":["x","y"],"note":"n"})")),
      expected);
  // The positional form has no place for the keyed-only note.
  Shape positional = expected;
  positional.note.reset();
  // Each nested record accepts either form on its own: origin is the array `[1]`, while the points
  // inside paths are keyed objects.
  EXPECT_EQ(kShape.read(parsed(R"(["s",[1],{"a":[{"x":2,"y":3}],"b":[]},["x","y"]])")), positional);
  // A null optional is none, also for a nested record.
  EXPECT_EQ(kShape.read(parsed(R"({"name":"s","origin":null})")), (Shape{"s", std::nullopt, {}, {}, std::nullopt}));
}

TEST(RecordReader, FailuresComeFromWhereTheyArise) {
  // Each message names the level where the failure arose. For example, a missing `x` is reported
  // by the nested Point, not by Shape.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"name":"s","origin":{"y":1}})", "missing field `x`"},
      {R"({"name":"s","origin":[]})", "invalid length 0, expected struct Point with 2 elements"},
      {R"({"name":"s","origin":"o"})", "invalid type: string \"o\", expected struct Point"},
      {R"({"name":"s","paths":[]})", "invalid type: sequence, expected a map"},
      {R"({"name":"s","paths":{"a":{}}})", "invalid type: map, expected a sequence"},
      {R"({"name":"s","paths":{"a":[[1,2,3]]}})", "invalid length 3, expected fewer elements in array"},
      {R"({"name":"s","tags":["ok","Bad"]})", "invalid value: string \"Bad\", expected a lower-case tag"},
      {R"({"name":"s","tags":[1]})", "invalid type: integer `1`, expected a string"},
      {R"({"name":"s","note":5})", "invalid type: integer `5`, expected a string"},
      {R"(["s",null,{},[],"n"])", "invalid length 5, expected fewer elements in array"},
      {R"([])", "invalid length 0, expected struct Shape with 4 elements"},
  };
  for (const auto& [text, message] : cases) {
    auto r = kShape.read(parsed(text));
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().full(), message) << text;
  }
}

TEST(RecordReader, OnePositionalFieldIsOneElement) {
  EXPECT_EQ(kSingle.read(parsed("[]")).error().full(), "invalid length 0, expected struct Single with 1 element");
  // Two elements exceed the single positional field, because hint is keyed-only.
  EXPECT_EQ(kSingle.read(parsed(R"(["n","h"])")).error().full(), "invalid length 2, expected fewer elements in array");
  // hint can be read only from the keyed form.
  auto keyed = kSingle.read(parsed(R"({"name":"n","hint":"h"})"));
  ASSERT_TRUE(keyed);
  EXPECT_EQ(keyed->hint, "h");
}

}  // namespace
}  // namespace tess::records
