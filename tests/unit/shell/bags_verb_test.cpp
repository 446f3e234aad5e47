/*
 * Drives the bags verb end to end through the shell fixture: each test writes a bag.json into the
 * scratch directory, runs the verb from its payload text and compares the whole answer. bag_json
 * puts a given list under acme/hub beside a fixed acme/web list. item builds one entry whose title
 * and issue URL derive from its number. line builds the expected text line for that entry at a
 * given indent. The tests also pin that the verb reads only the local file, and the texts for a
 * missing, malformed or incomplete index or an unbound instance.
 */
#include "shell/verbs/bags.hpp"

#include <gtest/gtest.h>

#include <string>

#include "unit/shell/shell_fixture.hpp"

namespace tess::shell {
namespace {

using test::ShellFixture;
using test_support::spit;

const std::string kAsOf = " as of 2023-11-14T22:13:20Z (the daemon's last cycle; not live)";

// bag.json with acme/hub's list (a JSON array) and another Project beside it.
std::string bag_json(const std::string& hub_list) {
  // The acme/web entry's holder appears in no hub case, so its absence from every answer shows
  // that only the bound repo's list is read.
  return R"({"as_of_ms":1700000000000,"projects":{"acme/hub":)" + hub_list +
         R"(,"acme/web":[{"number":1,"title":"Web","state":"wip","issue_url":"W1","tessarists":[{"id":9,"name":"Zed"}]}]}})";
}

std::string item(int number, const std::string& state, const std::string& holders) {
  const std::string n = std::to_string(number);
  return R"({"number":)" + n + R"(,"title":"T)" + n + R"(","state":")" + state +
         R"(","issue_url":"https://github.com/acme/hub/issues/)" + n + R"(","tessarists":[)" + holders + "]}";
}

const std::string kAnnJson = R"({"id":1,"name":"Ann"})";
const std::string kBoJson = R"({"id":2,"name":"Bo"})";

// Builds the text renderer's entry line: for 12 at two spaces it gives a newline, '  #12 T12 — '
// and the issue URL.
std::string line(const std::string& indent, int number) {
  const std::string n = std::to_string(number);
  return "\n" + indent + "#" + n + " T" + n + " — https://github.com/acme/hub/issues/" + n;
}

class BagsVerb : public ShellFixture {
 protected:
  // Overwrites bag.json in the fixture's scratch directory, which the verb reads as this node's
  // index.
  void write_index(const std::string& text) { spit(scratch / "bag.json", text); }
};

TEST_F(BagsVerb, RendersTheBoundRepositorysListAsText) {
  const std::string head = "Bagged Requests in acme/hub\n";
  struct Case {
    const char* name;
    std::string list;
    std::string answer;
  };
  // Entry lines sit two spaces deep under a single group level and four spaces deep under both
  // holder and State.
  const Case cases[] = {
      {"empty list", "[]", "Bagged Requests in acme/hub — none," + kAsOf},
      {"one holder, one State", "[" + item(12, "wip", kAnnJson) + "]",
       head + "1 bagged," + kAsOf + "\nall bagged by Ann\nall in wip" + line("  ", 12)},
      {"one holder, two States", "[" + item(12, "wip", kAnnJson) + "," + item(15, "eval", kAnnJson) + "]",
       head + "2 bagged," + kAsOf + "\nall bagged by Ann\n  wip" + line("    ", 12) + "\n  eval" + line("    ", 15)},
      {"two holders, one State", "[" + item(12, "wip", kAnnJson) + "," + item(15, "wip", kBoJson) + "]",
       head + "2 bagged," + kAsOf + "\nall in wip\nAnn" + line("  ", 12) + "\nBo" + line("  ", 15)},
      {"two holders, two States", "[" + item(12, "S1", kAnnJson + "," + kBoJson) + "," + item(15, "S2", kAnnJson) + "]",
       head + "3 bagged," + kAsOf + "\nAnn\n  S1" + line("    ", 12) + "\n  S2" + line("    ", 15) + "\nBo\n  S1" +
           line("    ", 12)},
  };
  for (const auto& c : cases) {
    write_index(bag_json(c.list));
    EXPECT_EQ(run("bags"), c.answer) << c.name;
    // Upper-case 'BAGS' still reaches the verb, so the verb word is matched without case, while
    // '--JSON' does not switch to JSON output.
    EXPECT_EQ(run("BAGS --JSON"), c.answer) << c.name;  // the flag word is compared exactly
  }
  // The verb answers from the file alone: no request reaches the fake GitHub and the client
  // factory is never called.
  EXPECT_TRUE(fake.requests().empty());
  EXPECT_EQ(factory_calls, 0);
}

TEST_F(BagsVerb, RendersJson) {
  write_index(bag_json("[" + item(12, "wip", kAnnJson + "," + kBoJson) + "]"));
  // --json is found among other words, and the surplus words are ignored.
  EXPECT_EQ(run("bags extra --json words"), R"({
  "as_of": "2023-11-14T22:13:20Z",
  "as_of_ms": 1700000000000,
  "bagged": [
    {
      "issue_url": "https://github.com/acme/hub/issues/12",
      "number": 12,
      "state": "wip",
      "tessarists": [
        {
          "id": 1,
          "name": "Ann"
        },
        {
          "id": 2,
          "name": "Bo"
        }
      ],
      "title": "T12"
    }
  ],
  "live": false,
  "project": "acme/hub"
})");

  // An index written under another letter case has nothing for this binding.
  write_index(R"({"as_of_ms":0,"projects":{"Acme/Hub":[)" + item(1, "wip", kAnnJson) + "]}}");
  // as_of_ms 0 renders as the epoch, and the project is named as bound even though the stored key
  // differs in case.
  EXPECT_EQ(run("bags --json"),
            "{\n  \"as_of\": \"1970-01-01T00:00:00Z\",\n  \"as_of_ms\": 0,\n  \"bagged\": [],\n  \"live\": false,\n  "
            "\"project\": \"acme/hub\"\n}");
}

TEST_F(BagsVerb, AnswersWithoutAnIndexOrABinding) {
  // With no bag.json yet, the answer points at the daemon instead of reporting a read failure.
  EXPECT_EQ(run("bags"),
            "bags: the Hub Daemon has not written a Bag index on this node yet — it writes one each reconcile cycle. "
            "Check `daemon status`; if the daemon is down, that is the answer.");

  write_index("{\"as_of_ms\": 1,");
  // A truncated file surfaces the parser's own message, with line and column, after the 'parse bag
  // index' prefix.
  EXPECT_EQ(run("bags --json"),
            "bags: the index on this node is unreadable: parse bag index: syntax error while parsing object key - "
            "unexpected end of input; expected string literal at line 1 column 15");
  // Valid JSON without as_of_ms is refused too, so the time field is required.
  write_index(R"({"projects":{}})");
  EXPECT_EQ(
      run("bags"),
      "bags: the index on this node is unreadable: parse bag index: missing field `as_of_ms` at line 1 column 15");

  write_index(bag_json("[]"));
  // The index is valid here, so the missing binding alone causes the refusal.
  context.binding.reset();
  EXPECT_EQ(run("bags"), "bags needs a bound repo — confirm one with: bind-repo <owner/repo>");
}

}  // namespace
}  // namespace tess::shell
