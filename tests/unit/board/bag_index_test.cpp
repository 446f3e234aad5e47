/*
 * Tests the bag index file: its pretty JSON text, the parser that reads it back, read_bag_index on
 * a directory's bag.json, and BagIndexWriter, which merges one Project's list into that file.
 * Texts round-trip through bag_index_text and parse_bag_index. The file tests write with a writer
 * and read with read_bag_index, each in a ScratchDir of its own. Parse errors are compared as
 * whole strings, so their wording and the line and column they report are part of what is checked.
 */
#include "board/bag_index.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.hpp"

namespace tess::board {
namespace {

using test_support::error_text;
using test_support::ScratchDir;
using test_support::slurp;
using test_support::spit;

// Title and issue url are derived from the number, so number 3 gives "T3" and "U3". Two entries
// from this helper then differ only through number, state or holders.
IndexEntry entry(std::uint64_t number, std::string state, std::vector<Tessarist> holders) {
  return IndexEntry{number, "T" + std::to_string(number), std::move(state), "U" + std::to_string(number),
                    std::move(holders)};
}

const Tessarist kAnn{1, "Ann"};

TEST(BagIndexFile, TextIsPrettyJsonInFieldOrder) {
  // as_of_ms is the largest u64, so the text must print it in full. The map is written z/last
  // first, yet the text lists a/first first. The first title mixes a quote, a backslash, a
  // newline, an accented letter, control bytes, a tab and a slash.
  const BagIndex index{
      18446744073709551615u,
      {{"z/last", {}},
       {"a/first",
        {IndexEntry{7, "say \"hi\" \\ now\nnext caf\xC3\xA9 \x01\x1f\t/", "wip", "https://x/7", {Tessarist{42, "Ann"}}},
         IndexEntry{8, "", "", "", {}}}}}};
  auto text = bag_index_text(index);
  ASSERT_TRUE(text) << error_text(text);
  EXPECT_EQ(*text, R"({
  "as_of_ms": 18446744073709551615,
  "projects": {
    "a/first": [
      {
        "number": 7,
        "title": "say \"hi\" \\ now\nnext café \u0001\u001f\t/",
        "state": "wip",
        "issue_url": "https://x/7",
        "tessarists": [
          {
            "id": 42,
            "name": "Ann"
          }
        ]
      },
      {
        "number": 8,
        "title": "",
        "state": "",
        "issue_url": "",
        "tessarists": []
      }
    ],
    "z/last": []
  }
})");
  // An equal index on reading back means every escape above decodes to the original bytes.
  auto back = parse_bag_index(*text);
  ASSERT_TRUE(back) << error_text(back);
  EXPECT_EQ(*back, index);

  // A title the serializer rejects yields an error; rfind at position 0 returning 0 checks that
  // its text starts with the given prefix.
  EXPECT_EQ(error_text(bag_index_text(BagIndex{1, {{"o/r", {IndexEntry{1, "\xFF", "", "", {}}}}}}))
                .rfind("serialize bag index: ", 0),
            0u);
  // An empty index still writes both fields, with the empty project map as {}.
  EXPECT_EQ(*bag_index_text(BagIndex{}), "{\n  \"as_of_ms\": 0,\n  \"projects\": {}\n}");
}

TEST(BagIndexFile, ReadingRules) {
  struct Case {
    const char* name;
    std::string text;
    std::string error;  // empty: reads back as `expected`
    BagIndex expected{};
  };
  const BagIndex one{5, {{"o/r", {IndexEntry{1, "t", "s", "u", {Tessarist{9, "n"}}}}}}};
  // Arrays are read by position in field order: an entry as number, title, state, issue_url,
  // tessarists, and a holder as id, name. Unknown members are skipped at any depth. A repeated map
  // key keeps its later value, but a repeated struct field is an error. Numbers must be
  // non-negative integers, so 1e3 fails although it is whole.
  const std::vector<Case> cases = {
      {"object form",
       R"({"as_of_ms":5,"projects":{"o/r":[{"number":1,"title":"t","state":"s","issue_url":"u","tessarists":[{"id":9,"name":"n"}]}]}})",
       "", one},
      {"array forms", R"([5,{"o/r":[[1,"t","s","u",[[9,"n"]]]]}])", "", one},
      {"unknown members are skipped",
       R"({"extra":{"deep":[1,2,{"x":null}]},"as_of_ms":5,"projects":{"o/r":[{"number":1,"title":"t","state":"s","issue_url":"u","tessarists":[{"id":9,"name":"n","nick":"x"}],"more":true}]}})",
       "", one},
      {"white space after the value", "{\"as_of_ms\":5,\"projects\":{}}\r\n\t ", "", BagIndex{5, {}}},
      {"a repeated Project keeps its later list",
       R"({"as_of_ms":5,"projects":{"o/r":[{"number":2,"title":"","state":"","issue_url":"","tessarists":[]}],"o/r":[]}})",
       "", BagIndex{5, {{"o/r", {}}}}},
      {"missing as_of_ms", R"({"projects":{}})", "missing field `as_of_ms` at line 1 column 15"},
      {"missing entry field", "{\"as_of_ms\":1,\n\"projects\":{\"o/r\":[{\"number\":1}]}}",
       "missing field `title` at line 2 column 31"},
      {"repeated field", R"({"as_of_ms":1,"as_of_ms":2,"projects":{}})",
       "duplicate field `as_of_ms` at line 1 column 27"},
      {"short array", R"([1])", "invalid length 1, expected struct BagIndex with 2 elements at line 1 column 3"},
      {"short entry array", R"([1,{"o/r":[[1,"t"]]}])",
       "invalid length 2, expected struct IndexEntry with 5 elements at line 1 column 18"},
      {"short holder array", R"([1,{"o/r":[[1,"t","s","u",[[9]]]]}])",
       "invalid length 1, expected struct Tessarist with 2 elements at line 1 column 30"},
      {"long array", R"([1,{},3])", "invalid length 3, expected fewer elements in array at line 1 column 8"},
      {"negative number", R"({"as_of_ms":-1,"projects":{}})",
       "invalid value: integer `-1`, expected u64 at line 1 column 15"},
      {"fraction", R"({"as_of_ms":1.5,"projects":{}})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 16"},
      {"exponent", R"({"as_of_ms":1e3,"projects":{}})",
       "invalid type: floating point `1000.0`, expected u64 at line 1 column 16"},
      {"string where a record is expected", R"("x")",
       "invalid type: string \"x\", expected struct BagIndex at line 1 column 3"},
      {"number where an entry is expected", R"({"as_of_ms":1,"projects":{"o/r":[7]}})",
       "invalid type: integer `7`, expected struct IndexEntry at line 1 column 35"},
      {"projects not a map", R"({"as_of_ms":1,"projects":[]})",
       "invalid type: sequence, expected a map at line 1 column 27"},
      {"title not a string", R"([1,{"o/r":[[1,2,"s","u",[]]]}])",
       "invalid type: integer `2`, expected a string at line 1 column 16"},
  };
  for (const auto& c : cases) {
    auto read = parse_bag_index(c.text);
    if (c.error.empty()) {
      // ASSERT ends the loop at the first case that fails to parse, because the next line
      // dereferences the result.
      ASSERT_TRUE(read) << c.name << ": " << error_text(read);
      EXPECT_EQ(*read, c.expected) << c.name;
    } else {
      EXPECT_EQ(error_text(read), c.error) << c.name;
    }
  }
}

TEST(BagIndexFile, ReadFindsNothingWhereNothingWasWritten) {
  ScratchDir dir;
  // No file is a success holding an empty optional, both for a directory without bag.json and for
  // a directory that does not exist.
  auto none = read_bag_index(dir.path());
  ASSERT_TRUE(none) << error_text(none);
  EXPECT_FALSE(*none);
  auto missing_dir = read_bag_index(dir / "missing");
  ASSERT_TRUE(missing_dir) << error_text(missing_dir);
  EXPECT_FALSE(*missing_dir);

  // A truncated document is a parse error, not an absent index.
  spit(dir / "bag.json", "{\"as_of_ms\":1,");
  EXPECT_EQ(error_text(read_bag_index(dir.path())).rfind("parse bag index: ", 0), 0u);

  std::filesystem::remove(dir / "bag.json");
  // A directory standing where the file should be fails at reading, and the path appears in the
  // prefix.
  std::filesystem::create_directory(dir / "bag.json");
  EXPECT_EQ(error_text(read_bag_index(dir.path())).rfind("read " + (dir / "bag.json").string() + ": ", 0), 0u);
}

TEST(BagIndexFile, WriteReplacesOneProjectAndKeepsTheOthers) {
  ScratchDir dir;
  BagIndexWriter writer;
  // as_of_ms follows the latest write: alpha/a at 200 after zeta/b at 100 leaves 200, with both
  // Projects present.
  ASSERT_TRUE(writer.write(dir.path(), "zeta/b", {entry(1, "S", {kAnn})}, 100));
  ASSERT_TRUE(writer.write(dir.path(), "alpha/a", {}, 200));
  auto read = read_bag_index(dir.path());
  ASSERT_TRUE(read && *read) << error_text(read);
  EXPECT_EQ(**read, (BagIndex{200, {{"alpha/a", {}}, {"zeta/b", {entry(1, "S", {kAnn})}}}}));
  // The file on disk is exactly the pretty text of what it holds, and the writer's bag.json.tmp is
  // gone once it is renamed into place.
  EXPECT_EQ(slurp(dir / "bag.json"), *bag_index_text(**read));
  EXPECT_FALSE(std::filesystem::exists(dir / "bag.json.tmp"));

  // Writing zeta/b again replaces its whole list: entry 1 is gone and entry 2 stands.
  ASSERT_TRUE(writer.write(dir.path(), "zeta/b", {entry(2, "S", {})}, 300));
  EXPECT_EQ(**read_bag_index(dir.path()), (BagIndex{300, {{"alpha/a", {}}, {"zeta/b", {entry(2, "S", {})}}}}));

  // A broken old file is dropped without a word.
  spit(dir / "bag.json", "not json");
  // With the old file unreadable, only the Project just written remains.
  ASSERT_TRUE(writer.write(dir.path(), "alpha/a", {entry(3, "S", {})}, 400));
  EXPECT_EQ(**read_bag_index(dir.path()), (BagIndex{400, {{"alpha/a", {entry(3, "S", {})}}}}));
}

TEST(BagIndexFile, AFailedRenameIsTheSystemsMessageAloneAndLeavesNoTemporaryFile) {
  ScratchDir dir;
  std::filesystem::create_directories(dir / "bag.json" / "occupied");  // a directory cannot be renamed over
  // Renaming bag.json.tmp onto a non-empty directory fails. The error holds only the system's
  // message, with no path prefix, and the writer removes its temporary file.
  const Status written = BagIndexWriter().write(dir.path(), "alpha/a", {entry(1, "S", {kAnn})}, 100);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().full(), "Is a directory");
  EXPECT_FALSE(std::filesystem::exists(dir / "bag.json.tmp"));
  // The directory in the way is left as it was.
  EXPECT_TRUE(std::filesystem::is_directory(dir / "bag.json" / "occupied"));
}

TEST(BagIndexFile, WriteNeverCreatesTheDirectory) {
  ScratchDir dir;
  const auto missing = dir / "missing";
  // The writer does not create the missing directory, so opening bag.json.tmp fails, and that path
  // heads the message.
  auto written = BagIndexWriter().write(missing, "o/r", {}, 1);
  EXPECT_EQ(error_text(written).rfind("write " + (missing / "bag.json.tmp").string() + ": ", 0), 0u)
      << error_text(written);
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(BagIndexFile, ConcurrentWritersForDifferentProjectsBothSurvive) {
  ScratchDir dir;
  // Both threads share one writer and one file. If two writes could each read the file before the
  // other renamed, one Project would be missing at the end.
  BagIndexWriter shared;
  constexpr int kRounds = 200;
  auto writer = [&](std::string project, std::uint64_t base) {
    for (int i = 0; i < kRounds; ++i) {
      // Numbers and as_of_ms rise each round: a/one writes 1000 to 1199, and b/two writes 5000 to
      // 5199.
      const auto number = base + static_cast<std::uint64_t>(i);
      auto written = shared.write(dir.path(), project, {entry(number, "S", {kAnn})}, number);
      ASSERT_TRUE(written) << error_text(written);
    }
  };
  std::thread a(writer, "a/one", 1000);
  std::thread b(writer, "b/two", 5000);
  a.join();
  b.join();

  auto read = read_bag_index(dir.path());
  ASSERT_TRUE(read && *read) << error_text(read);
  ASSERT_EQ((*read)->projects.size(), 2u);
  // Every write read the file the previous one left, so each Project holds its last list.
  EXPECT_EQ((*read)->projects.at("a/one"), std::vector<IndexEntry>{entry(1000 + kRounds - 1, "S", {kAnn})});
  EXPECT_EQ((*read)->projects.at("b/two"), std::vector<IndexEntry>{entry(5000 + kRounds - 1, "S", {kAnn})});
}

}  // namespace
}  // namespace tess::board
