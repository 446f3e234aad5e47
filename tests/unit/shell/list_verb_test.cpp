// `list`: the query it sends, the local filters, and its text and --json answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit/shell/shell_fixture.hpp"

namespace tess::shell {
namespace {

// The fixture adds a fixed seed of issues and a helper that renders one expected text line.
class ListVerb : public test::ShellFixture {
 protected:
  // Seven issues covering States, Types, flags, tags, a Milestone and a closed one.
  void seed() {
    // The trailing numbers rely on issues being numbered from 1 in insertion order.
    add_issue("Backlog bug", {"type: BUGFIX", "state: BACKLOG"});                              // #1
    add_issue("Shelved", {"state: SHELVED"});                                                  // #2
    add_issue("Milestone", {"kind: MILESTONE", "state: WIP"});                                 // #3
    // #4 is created closed through extra fields, so only --all or --state done can bring it back.
    add_issue("Done", {"state: DONE"}, {{"state", "closed"}, {"state_reason", "completed"}});  // #4
    add_issue("Bare", {});                                                                     // #5
    add_issue("Idea", {"type: IDEA"});                                                         // #6
    add_issue("Eval only", {"state: EVAL", "perf", "flag: NEEDS-OPERATOR"});                   // #7
  }
  // The fake's own timestamp is read back, so the expected lines never hard-code a time.
  std::string updated(std::uint64_t n) const { return issue(n)["updated_at"]; }
  // For example, line(6, "?/idea", "Idea") gives "#6 [?/idea] Idea (updated <updated_at>)". The
  // bracket holds the state, or "?" when there is none, then "/type" when a type label is set.
  std::string line(std::uint64_t n, const std::string& bracket, const std::string& title) const {
    return "#" + std::to_string(n) + " [" + bracket + "] " + title + " (updated " + updated(n) + ")";
  }
};

// Any --state switches the query to state=all, because the wanted state may be closed, while
// --flag and --tag keep state=open. Labels join in the order state, type, flag, tags, URL-encoded
// with "%3A" for ':', "+" for space and "%2C" for ','. "Flag:x" passes because the reserved-prefix
// check is case-sensitive, and --attach and --needs-operator add nothing to the query.
TEST_F(ListVerb, SendsOneQueryBuiltFromTheOptions) {
  struct Case {
    const char* payload;
    const char* query;
  };
  const std::vector<Case> cases = {
      {"list", "state=open&sort=updated&direction=desc&per_page=100&page=1"},
      {"list --all", "state=all&sort=updated&direction=desc&per_page=100&page=1"},
      {"list --state shelved", "state=all&sort=updated&direction=desc&labels=state%3A+SHELVED&per_page=100&page=1"},
      {"list --tag perf --type bugfix --state wip",
       "state=all&sort=updated&direction=desc&labels=state%3A+WIP%2Ctype%3A+BUGFIX%2Cperf&per_page=100&page=1"},
      {"list --flag needs-routing",
       "state=open&sort=updated&direction=desc&labels=flag%3A+NEEDS-ROUTING&per_page=100&page=1"},
      {"list --tag Flag:x", "state=open&sort=updated&direction=desc&labels=Flag%3Ax&per_page=100&page=1"},
      {"list --attach --needs-operator", "state=open&sort=updated&direction=desc&per_page=100&page=1"},
  };
  for (const auto& c : cases) {
    fake.clear_log();
    // No issues are seeded here, so every query comes back empty.
    EXPECT_EQ(run(c.payload), "no matching Requests") << c.payload;
    const auto sent = fake.requests();
    // Each list sends exactly one request, fixed at per_page=100 and page 1.
    ASSERT_EQ(sent.size(), 1u) << c.payload;
    EXPECT_EQ(sent[0].path, "/repos/acme/hub/issues");
    EXPECT_EQ(sent[0].query, c.query) << c.payload;
  }
}

// Results come newest first. By default the closed #4 and the shelved #2 are hidden. #3 carries
// `kind: MILESTONE` and is absent even under --all and --state wip.
TEST_F(ListVerb, FiltersAndTextLines) {
  seed();
  struct Case {
    const char* payload;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"list",
       {line(7, "eval", "Eval only"), line(6, "?/idea", "Idea"), line(5, "?", "Bare"),
        line(1, "backlog/bugfix", "Backlog bug")}},
      {"list --all",
       {line(7, "eval", "Eval only"), line(6, "?/idea", "Idea"), line(5, "?", "Bare"), line(4, "done", "Done"),
        line(2, "shelved", "Shelved"), line(1, "backlog/bugfix", "Backlog bug")}},
      {"list --state shelved", {line(2, "shelved", "Shelved")}},
      {"list --state done", {line(4, "done", "Done")}},
      {"list --type idea", {line(6, "?/idea", "Idea")}},
      {"list --flag needs-operator --tag perf", {line(7, "eval", "Eval only")}},
      {"list --state wip", {}},
  };
  for (const auto& c : cases) {
    std::string expected;
    // The lines are joined with "\n", with no trailing newline. An empty table stands for the "no
    // matching Requests" answer.
    for (const auto& l : c.lines) expected += (expected.empty() ? "" : "\n") + l;
    if (c.lines.empty()) expected = "no matching Requests";
    EXPECT_EQ(run(c.payload), expected) << c.payload;
  }
  // list only reads.
  EXPECT_TRUE(writes().empty());
}

TEST_F(ListVerb, JsonArrayOfRequests) {
  seed();
  // "[]" rather than a text message, because the WIP Milestone #3 is filtered out.
  EXPECT_EQ(run("list --json --state wip"), "[]");
  // Keys come out in byte order with two-space indentation. Prefixes are stripped and values
  // lowercased, and a missing type or state becomes null.
  EXPECT_EQ(run("list --json --tag perf"),
            "[\n"
            "  {\n"
            "    \"flags\": [\n"
            "      \"needs-operator\"\n"
            "    ],\n"
            "    \"number\": 7,\n"
            "    \"state\": \"eval\",\n"
            "    \"tags\": [\n"
            "      \"perf\"\n"
            "    ],\n"
            "    \"title\": \"Eval only\",\n"
            "    \"type\": null,\n"
            "    \"updated_at\": \"" +
                updated(7) +
                "\",\n"
                "    \"url\": \"https://github.com/acme/hub/issues/7\"\n"
                "  }\n"
                "]");
  const std::string both = run("list --json --all --type idea");
  EXPECT_EQ(both,
            "[\n"
            "  {\n"
            "    \"flags\": [],\n"
            "    \"number\": 6,\n"
            "    \"state\": null,\n"
            "    \"tags\": [],\n"
            "    \"title\": \"Idea\",\n"
            "    \"type\": \"idea\",\n"
            "    \"updated_at\": \"" +
                updated(6) +
                "\",\n"
                "    \"url\": \"https://github.com/acme/hub/issues/6\"\n"
                "  }\n"
                "]");
}

// State, type and flag values are matched case-sensitively, and a reserved lowercase prefix in
// --tag is refused. With two bad values, the state is reported first.
TEST_F(ListVerb, RefusalsComeBeforeAnyRequest) {
  struct Case {
    const char* payload;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"list #3", "error: list takes no positional args (got '#3') — use --state/--type/--flag/--tag"},
      {"list --state Wip",
       "error: unknown state 'Wip' — one of backlog, eval, greenlit, wip, acceptance, done, cut, shelved"},
      {"list --type Idea", "error: unknown type 'Idea' — one of bugfix, change, addition, feature, idea"},
      {"list --flag urgent", "error: unknown flag 'urgent' — one of needs-operator, needs-routing"},
      {"list --tag flag:x",
       "error: --tag takes unprefixed tags — use --state/--type/--flag for the reserved namespaces"},
      {"list --tag kind:MILESTONE",
       "error: --tag takes unprefixed tags — use --state/--type/--flag for the reserved namespaces"},
      {"list --state bogus --type bogus",
       "error: unknown state 'bogus' — one of backlog, eval, greenlit, wip, "
       "acceptance, done, cut, shelved"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.payload), c.expected) << c.payload;
  EXPECT_TRUE(fake.requests().empty());
}

}  // namespace
}  // namespace tess::shell
