// The flag and type verbs, driven through the runtime against the fake GitHub.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "unit/shell/request_log.hpp"
#include "unit/shell/shell_fixture.hpp"

namespace tess::shell {
namespace {

using fakes::Json;
using test::Sent;
using test::sent_requests;
using Names = std::vector<std::string>;

// Exact body the flag verb posts as its audit comment when a removal really drops `flag:
// NEEDS-OPERATOR`; the tests wrap it as {"body": ...} and compare the JSON text byte for byte.
const std::string kCleared =
    "`flag: NEEDS-OPERATOR` cleared by **agent-a** — recorded as the Operator discussion having happened.";

// REST path the fake logs for issue n of the bound repo; for n = 7 it yields
// /repos/acme/hub/issues/7, and the audit comment goes to that path plus /comments.
std::string issue_path(std::uint64_t n) { return fmt::format("/repos/acme/hub/issues/{}", n); }
// Expected PATCH body: the whole label list under one labels key, so the verb is checked to
// replace every label in a single write, and any change in label order fails the comparison.
std::string labels_body(const Names& names) { return Json{{"labels", names}}.dump(); }

class ShellFlag : public test::ShellFixture {};

TEST_F(ShellFlag, SetsAndClearsFlagsWithOneLabelWrite) {
  // One issue's starting labels, the tokens after its ref, the full label list the PATCH must
  // carry, and the flags the answer must show, which read (none) once no flag remains.
  struct Case {
    Names labels;
    const char* args;
    Names sent;
    const char* flags;
    bool audit;  // the clearing comment follows the PATCH
  };
  // Removed labels drop out where they stood and additions append at the end; for example
  // -needs-operator +needs-routing on {state: EVAL, flag: NEEDS-OPERATOR} sends {state: EVAL,
  // flag: NEEDS-ROUTING} and posts the audit comment because a set flag was really cleared. A
  // repeated addition yields one label.
  const std::vector<Case> cases = {
      {{"state: EVAL"}, "+needs-operator", {"state: EVAL", "flag: NEEDS-OPERATOR"}, "needs-operator", false},
      {{"state: BACKLOG", "perf"},
       "needs-operator",
       {"state: BACKLOG", "perf", "flag: NEEDS-OPERATOR"},
       "needs-operator",
       false},
      // Every spelling of an addition of Needs Routing; any State will do for it.
      {{"state: WIP"}, "needs-routing", {"state: WIP", "flag: NEEDS-ROUTING"}, "needs-routing", false},
      {{"state: WIP"}, "+NEEDS-ROUTING", {"state: WIP", "flag: NEEDS-ROUTING"}, "needs-routing", false},
      {{"state: WIP"}, "+flag:needs-routing", {"state: WIP", "flag: NEEDS-ROUTING"}, "needs-routing", false},
      {{"state: WIP"}, "flag:Needs-Routing", {"state: WIP", "flag: NEEDS-ROUTING"}, "needs-routing", false},
      {{}, "+needs-routing +needs-routing", {"flag: NEEDS-ROUTING"}, "needs-routing", false},
      // Already set: the PATCH is still sent and the answer shows the flags as they stand.
      {{"flag: NEEDS-ROUTING", "state: WIP"},
       "+needs-routing",
       {"flag: NEEDS-ROUTING", "state: WIP"},
       "needs-routing",
       false},
      // Clearing Needs Operator is legal in any State and leaves the audit comment.
      {{"state: DONE", "flag: NEEDS-OPERATOR", "perf"}, "-needs-operator", {"state: DONE", "perf"}, "(none)", true},
      {{"state: EVAL", "flag: NEEDS-OPERATOR"},
       "-needs-operator +needs-routing",
       {"state: EVAL", "flag: NEEDS-ROUTING"},
       "needs-routing",
       true},
      // Clearing a flag that is not set: no error and no comment.
      {{"state: WIP", "flag: NEEDS-ROUTING"},
       "-needs-operator",
       {"state: WIP", "flag: NEEDS-ROUTING"},
       "needs-routing",
       false},
      {{"state: WIP", "flag: NEEDS-ROUTING"}, "-needs-routing", {"state: WIP"}, "(none)", false},
      // Flags answer in label order.
      {{"flag: NEEDS-ROUTING", "state: EVAL"},
       "+needs-operator",
       {"flag: NEEDS-ROUTING", "state: EVAL", "flag: NEEDS-OPERATOR"},
       "needs-routing, needs-operator",
       false},
  };
  for (const auto& c : cases) {
    // Each case gets a new issue, so labels from earlier cases never leak into later ones.
    const std::uint64_t n = add_issue("Request", c.labels)["number"];
    // Clearing the log drops the issue's creation request, leaving only the verb's own calls for
    // the comparison below.
    fake.clear_log();
    const std::string payload = fmt::format("flag #{} {}", n, c.args);
    EXPECT_EQ(run(payload), fmt::format("acme/hub#{} flags: {}", n, c.flags)) << payload;
    // The verb reads the issue once and writes its labels once, whatever the number of tokens; the
    // comment POST, when present, must come after the PATCH.
    std::vector<Sent> expected = {{"GET", issue_path(n), ""}, {"PATCH", issue_path(n), labels_body(c.sent)}};
    if (c.audit) expected.push_back({"POST", issue_path(n) + "/comments", Json{{"body", kCleared}}.dump()});
    EXPECT_EQ(sent_requests(fake), expected) << payload;
  }
}

// The State check uses the first label with the state: prefix and compares its value exactly, so a
// lower-case value or a missing space after the colon counts as a State other than Backlog or
// Eval.
TEST_F(ShellFlag, NeedsOperatorIsSetOnlyInBacklogAndEval) {
  struct Case {
    Names labels;
    const char* named;  // what the refusal says the Request is
  };
  const std::vector<Case> cases = {
      {{"state: WIP"}, "state: WIP"},
      {{"perf"}, "carrying no State label"},
      {{"state: backlog"}, "state: backlog"},  // the value is compared exactly
      {{"state:EVAL"}, "state:EVAL"},
      // The first "state:" label decides here, although the last one is the Request's State elsewhere.
      {{"state: WIP", "state: EVAL"}, "state: WIP"},
  };
  for (const auto& c : cases) {
    const std::uint64_t n = add_issue("Request", c.labels)["number"];
    fake.clear_log();
    const std::string payload = fmt::format("flag #{} +needs-routing +needs-operator", n);
    EXPECT_EQ(run(payload), fmt::format("error: #{} is {} — `flag: NEEDS-OPERATOR` exists only in Backlog and Eval "
                                        "(clearing it is legal in any State)",
                                        n, c.named))
        << payload;
    // A refused set writes nothing: the verb reads the issue to learn its State, then stops before
    // the PATCH, so the legal +needs-routing in the same call is not applied either.
    EXPECT_EQ(sent_requests(fake), (std::vector<Sent>{{"GET", issue_path(n), ""}})) << payload;
  }

  // The mirror case: the first State label is Eval, the last (and so the answer's State) is wip.
  const std::uint64_t n = add_issue("Request", {"state: EVAL", "state: WIP"})["number"];
  // With Eval first the set is allowed, even though the later wip label is the State elsewhere,
  // and the new flag is appended after both State labels.
  EXPECT_EQ(run(fmt::format("flag #{} +needs-operator", n)), fmt::format("acme/hub#{} flags: needs-operator", n));
  EXPECT_EQ(label_names(n), (Names{"state: EVAL", "state: WIP", "flag: NEEDS-OPERATOR"}));
}

// Token errors are caught while parsing, before the verb fetches the issue, so the whole table
// leaves the request log empty.
TEST_F(ShellFlag, RefusesItsTokensBeforeAnyGitHubCall) {
  add_issue("Request", {"state: EVAL"});
  struct Case {
    const char* payload;
    const char* expected;
  };
  // The flag: prefix is stripped only in lower case, so +FLAG:needs-routing reaches the vocabulary
  // check whole, shown lowercased; a bare token counts as an addition, so NEEDS-OPERATOR clashes
  // with -needs-operator; a lone + names the empty flag.
  const std::vector<Case> cases = {
      {"flag", "error: flag needs a ref (#N)"},
      {"flag other#1 +needs-routing",
       "error: flag writes to the bound repo only — use a bare ref (#N); foreign refs "
       "are legal only on view"},
      {"flag #1",
       "error: flag needs at least one +add or -remove (bare = add): flag #N +needs-operator "
       "-needs-routing"},
      {"flag #1 +FLAG:needs-routing",
       "error: unknown flag 'flag:needs-routing' — the vocabulary is needs-operator, "
       "needs-routing (free-form labels are the tag verb's)"},
      {"flag #1 +needs-routing +stale",
       "error: unknown flag 'stale' — the vocabulary is needs-operator, "
       "needs-routing (free-form labels are the tag verb's)"},
      {"flag #1 +",
       "error: unknown flag '' — the vocabulary is needs-operator, needs-routing (free-form labels are "
       "the tag verb's)"},
      {"flag #1 +needs-routing -needs-routing",
       "error: 'needs-routing' is both added and removed in one call — "
       "pick one"},
      {"flag #1 -needs-operator NEEDS-OPERATOR",
       "error: 'needs-operator' is both added and removed in one call — "
       "pick one"},
  };
  fake.clear_log();
  for (const auto& c : cases) EXPECT_EQ(run(c.payload), c.expected) << c.payload;
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(ShellFlag, FailedAuditCommentLeavesTheLabelsChanged) {
  const std::uint64_t n = add_issue("Request", {"state: WIP", "flag: NEEDS-OPERATOR"})["number"];
  // The fake fails only the comment POST with a 500, and the message field of its body becomes the
  // error text.
  fake.script({"POST", issue_path(n) + "/comments", 500, R"({"message":"boom"})"});
  EXPECT_EQ(run(fmt::format("flag #{} -needs-operator", n)), "error: GitHub API error 500: boom");
  // The PATCH ran before the failed comment and is not undone, so the flag stays cleared despite
  // the error answer.
  EXPECT_EQ(label_names(n), Names{"state: WIP"});
}

class ShellType : public test::ShellFixture {};

// Type names match in any case and are written upper-case as a type: label appended after the
// existing ones. Idea also appends flag: NEEDS-OPERATOR, in any State, unless that flag is already
// present; the note about it appears in the answer only when the flag was added.
TEST_F(ShellType, FillsAMissingType) {
  const std::string every_idea = " (+ flag: NEEDS-OPERATOR — every idea is a conversation to have)";
  struct Case {
    Names labels;
    const char* type;
    Names sent;
    std::string answer;  // after the reference
  };
  const std::vector<Case> cases = {
      {{"state: BACKLOG"}, "bugfix", {"state: BACKLOG", "type: BUGFIX"}, " type: BUGFIX"},
      {{"state: WIP", "perf"}, "Feature", {"state: WIP", "perf", "type: FEATURE"}, " type: FEATURE"},
      // An idea gets Needs Operator in any State.
      {{"state: WIP"}, "Idea", {"state: WIP", "type: IDEA", "flag: NEEDS-OPERATOR"}, " type: IDEA" + every_idea},
      {{"state: EVAL", "flag: NEEDS-OPERATOR"},
       "idea",
       {"state: EVAL", "flag: NEEDS-OPERATOR", "type: IDEA"},
       " type: IDEA"},
  };
  for (const auto& c : cases) {
    const std::uint64_t n = add_issue("Request", c.labels)["number"];
    fake.clear_log();
    const std::string payload = fmt::format("type #{} {}", n, c.type);
    EXPECT_EQ(run(payload), fmt::format("acme/hub#{}{}", n, c.answer)) << payload;
    const std::vector<Sent> expected = {{"GET", issue_path(n), ""}, {"PATCH", issue_path(n), labels_body(c.sent)}};
    EXPECT_EQ(sent_requests(fake), expected) << payload;
  }
}

TEST_F(ShellType, RefusesAndWritesNothing) {
  // Issue numbers follow creation order in the fresh fixture, so these four are #1 to #4 as their
  // trailing comments say.
  add_issue("Request", {"state: EVAL"});                          // #1
  add_issue("Typed", {"state: EVAL", "type: BUGFIX"});            // #2
  add_issue("Lower-case Type", {"type: change", "state: EVAL"});  // #3
  add_issue("Two Types", {"type: ADDITION", "type: IDEA"});       // #4
  struct Case {
    const char* payload;
    const char* expected;
  };
  // Unknown names are echoed lowercased. An existing Type is reported upper-cased, so the
  // lower-case type: change still counts as a Type, and with two Type labels the refusal names the
  // later one.
  const std::vector<Case> cases = {
      {"type", "error: type needs a ref (#N)"},
      {"type #1", "error: type needs a Type: type #N <bugfix|change|addition|feature|idea>"},
      {"type #1 bug", "error: unknown type 'bug' — one of bugfix, change, addition, feature, idea"},
      {"type #1 BUG", "error: unknown type 'bug' — one of bugfix, change, addition, feature, idea"},
      {"type #1 idea please",
       "error: type takes 2 positional args (got 'please') — type #N <TYPE> — one Type name, "
       "no note"},
      // The surplus argument is refused before the Type is looked at.
      {"type #1 bug please",
       "error: type takes 2 positional args (got 'please') — type #N <TYPE> — one Type name, "
       "no note"},
      {"type #2 feature",
       "error: #2 already carries type: BUGFIX — Type is set at mint and never changed (Operator "
       "ruling 2026-07-31); this verb only FILLS a missing one"},
      {"type #3 idea",
       "error: #3 already carries type: CHANGE — Type is set at mint and never changed (Operator "
       "ruling 2026-07-31); this verb only FILLS a missing one"},
      {"type #4 idea",
       "error: #4 already carries type: IDEA — Type is set at mint and never changed (Operator ruling "
       "2026-07-31); this verb only FILLS a missing one"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.payload), c.expected) << c.payload;
  // Only PATCH is checked because the creation requests and the verb's reads stay in the log; none
  // of the refusals may write labels.
  EXPECT_TRUE(requests("PATCH").empty());
}

TEST_F(ShellType, ACapitalisedTypeLabelIsNoType) {
  // The type: prefix is matched case-sensitively, so Type: BUGFIX is an ordinary label: the fill
  // goes ahead and keeps it ahead of the new Type.
  const std::uint64_t n = add_issue("Request", {"Type: BUGFIX"})["number"];
  fake.clear_log();
  EXPECT_EQ(run(fmt::format("type #{} feature", n)), fmt::format("acme/hub#{} type: FEATURE", n));
  EXPECT_EQ(requests("PATCH").at(0).body, labels_body({"Type: BUGFIX", "type: FEATURE"}));
}

}  // namespace
}  // namespace tess::shell
