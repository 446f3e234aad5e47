// The state verb and the Milestone cascades it hands greenlit, wip and
// acceptance to, driven through the runtime against the fake GitHub.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/text.hpp"
#include "unit/shell/shell_fixture.hpp"

namespace tess::shell {
namespace {

using fakes::Json;
using Names = std::vector<std::string>;

// Helpers to build parent/sub-issue links in the fake and to count label writes.
class ShellState : public test::ShellFixture {
 protected:
  // Makes issue `parent` the parent of the given issues (by number).
  void attach(std::uint64_t parent, const std::vector<std::uint64_t>& children) {
    std::vector<std::uint64_t> ids;
    // The fake's sub_issues map is keyed by parent number but holds each child's "id" field, not
    // its number, so each child number is converted through issue(n).
    for (auto n : children) ids.push_back(issue(n)["id"]);
    fake.with_repo("acme", "hub", [&](auto& repo) { repo.sub_issues[parent] = ids; });
  }
  // Counts only the PATCHes logged since the last clear_log.
  std::size_t patches() const { return requests("PATCH").size(); }
};

// Each case moves a fresh issue with exactly one PATCH that sets labels and GitHub state together.
// done and acceptance close the issue as completed, cut closes it as not_planned, and the other
// states reopen it with a null reason. Every old "state:" label is dropped while other labels keep
// their order. State names match in any case ("WIP", "Cut"), and moving to the current state still
// writes.
TEST_F(ShellState, MovesAnyIssueToAnyStateInOnePatch) {
  struct Case {
    Names labels;
    Json fields;
    const char* payload;
    const char* answer;
    Names after;
    const char* github_state;
    Json reason;
  };
  const std::vector<Case> cases = {
      {{"type: BUGFIX", "state: BACKLOG"},
       {},
       "state #{} WIP",
       "acme/hub#{} → wip (github open)",
       {"type: BUGFIX", "state: WIP"},
       "open",
       nullptr},
      {{"state: WIP"},
       {},
       "state #{} done",
       "acme/hub#{} → done (github closed, completed)",
       {"state: DONE"},
       "closed",
       "completed"},
      {{"state: WIP"},
       {},
       "state #{} acceptance",
       "acme/hub#{} → acceptance (github closed, completed)",
       {"state: ACCEPTANCE"},
       "closed",
       "completed"},
      {{"state: EVAL"},
       {},
       "state #{} Cut",
       "acme/hub#{} → cut (github closed, not_planned)",
       {"state: CUT"},
       "closed",
       "not_planned"},
      {{"state: DONE"},
       {{"state", "closed"}, {"state_reason", "completed"}},
       "state #{} wip",
       "acme/hub#{} → wip (github open)",
       {"state: WIP"},
       "open",
       nullptr},
      {{"state: WIP"},
       {},
       "state #{} shelved",
       "acme/hub#{} → shelved (github open)",
       {"state: SHELVED"},
       "open",
       nullptr},
      {{"perf"}, {}, "state #{} eval", "acme/hub#{} → eval (github open)", {"perf", "state: EVAL"}, "open", nullptr},
      {{"state: WIP", "perf", "state: DONE"},
       {},
       "state #{} backlog",
       "acme/hub#{} → backlog (github open)",
       {"perf", "state: BACKLOG"},
       "open",
       nullptr},
      {{"state: BACKLOG"},
       {},
       "state #{} backlog",
       "acme/hub#{} → backlog (github open)",
       {"state: BACKLOG"},
       "open",
       nullptr},
      // A Milestone outside the cascade States moves alone.
      {{"kind: MILESTONE", "state: WIP"},
       {},
       "state #{} done",
       "acme/hub#{} → done (github closed, completed)",
       {"kind: MILESTONE", "state: DONE"},
       "closed",
       "completed"},
  };
  for (const auto& c : cases) {
    const std::uint64_t n = add_issue("Request", c.labels, c.fields)["number"];
    // Clears the log so patches() sees only this case's write.
    fake.clear_log();
    // The format strings come from the table at run time, so fmt::runtime is needed.
    const std::string payload = fmt::format(fmt::runtime(c.payload), n);
    EXPECT_EQ(run(payload), fmt::format(fmt::runtime(c.answer), n)) << payload;
    EXPECT_EQ(label_names(n), c.after) << payload;
    EXPECT_EQ(issue(n)["state"], c.github_state) << payload;
    // Open issues are expected to carry a JSON null state_reason.
    EXPECT_EQ(issue(n)["state_reason"], c.reason) << payload;
    EXPECT_EQ(patches(), 1u) << payload;
  }
}

// Each refusal, from argument parsing, the repo check, the Request-level greenlit rule or the flag
// check, happens before any non-GET request. The case with #1 and #2 may read an issue but never
// writes it.
TEST_F(ShellState, RefusalsWriteNothing) {
  add_issue("A Request", {"state: EVAL"});                                                     // #1
  add_issue("Flagged Milestone", {"kind: MILESTONE", "state: EVAL", "flag: NEEDS-OPERATOR"});  // #2
  struct Case {
    const char* payload;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"state", "error: state needs a ref (#N)"},
      {"state #4", "error: state needs a target: state #N <state>"},
      {"state #4 done now",
       "error: state takes 2 positional args (got 'now') — state #N <state> — one State name, "
       "no note"},
      {"state #4 ready",
       "error: unknown state 'ready' — one of backlog, eval, greenlit, wip, acceptance, done, cut, "
       "shelved"},
      {"state hub#1 done",
       "error: state writes to the bound repo only — use a bare ref (#N); foreign refs are legal "
       "only on view"},
      {"state #1 greenlit",
       "error: #1 is a Request — greenlight is milestone-level only: `state <milestone> "
       "greenlit` cascades to its sub-issues"},
      {"state #2 GREENLIT",
       "error: #2 cannot enter greenlit while `flag: NEEDS-OPERATOR` is set — the Operator "
       "discussion must clear the flag first"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.payload), c.expected) << c.payload;
  EXPECT_TRUE(writes().empty());
  // A well-formed command on a missing issue passes every check and fails only on GitHub's lookup.
  // It runs after the writes() check, so it does not affect that check.
  EXPECT_THAT(run("state #9 wip"), ::testing::StartsWith("error: "));  // GitHub's not-found
}

// greenlit, wip and acceptance cascade to every live sub-issue: one with a non-terminal State or
// with none. done and cut children are skipped and listed as terminal. The cascaded list follows
// attach order, and a flag on a terminal child neither blocks nor changes anything.
TEST_F(ShellState, CascadeStatesReachEveryLiveSubIssue) {
  struct Case {
    const char* state;
    const char* github;
    Names milestone_after;
  };
  const std::vector<Case> cases = {
      {"greenlit", "github open", {"kind: MILESTONE", "state: GREENLIT"}},
      {"wip", "github open", {"kind: MILESTONE", "state: WIP"}},
      {"acceptance", "github closed, completed", {"kind: MILESTONE", "state: ACCEPTANCE"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    const std::uint64_t m = add_issue("Release", {"kind: MILESTONE", "state: EVAL"})["number"];
    const std::uint64_t backlog = add_issue("b", {"state: BACKLOG", "perf"})["number"];
    const std::uint64_t done = add_issue("d", {"state: DONE", "flag: NEEDS-OPERATOR"})["number"];
    const std::uint64_t ahead = add_issue("a", {"state: ACCEPTANCE"})["number"];
    const std::uint64_t bare = add_issue("n", {})["number"];
    const std::uint64_t cut = add_issue("c", {"state: CUT"})["number"];
    attach(m, {backlog, done, ahead, bare, cut});

    // State labels are written as "state: " plus the upper-case name, e.g. "wip" becomes "state:
    // WIP".
    const std::string upper = text::to_upper(c.state);
    EXPECT_EQ(run(fmt::format("state #{} {}", m, c.state)),
              fmt::format("milestone acme/hub#{} → {} ({})\ncascaded to #{}, #{}, #{}\nskipped terminal #{} (done), "
                          "#{} (cut)",
                          m, c.state, c.github, backlog, ahead, bare, done, cut));
    EXPECT_EQ(label_names(m), c.milestone_after);
    EXPECT_EQ(label_names(backlog), (Names{"perf", "state: " + upper}));
    // A child already at acceptance is moved back as well, so the cascade sets the state even when
    // it goes backwards.
    EXPECT_EQ(label_names(ahead), Names{"state: " + upper});  // also moved back along the path
    EXPECT_EQ(label_names(bare), Names{"state: " + upper});
    EXPECT_EQ(label_names(done), (Names{"state: DONE", "flag: NEEDS-OPERATOR"}));
    EXPECT_EQ(label_names(cut), Names{"state: CUT"});
  }
}

// The same milestone passes through each non-cascade state in turn, with one PATCH each, and its
// child keeps "state: WIP" throughout.
TEST_F(ShellState, MilestoneOutsideTheCascadeStatesMovesAlone) {
  add_issue("Release", {"kind: MILESTONE", "state: WIP"});
  add_issue("child", {"state: WIP"});
  attach(1, {2});
  for (const char* state : {"done", "cut", "shelved", "backlog", "eval"}) {
    fake.clear_log();
    EXPECT_THAT(run(fmt::format("state #1 {}", state)), ::testing::StartsWith(fmt::format("acme/hub#1 → {} (", state)));
    EXPECT_EQ(requests("PATCH").size(), 1u) << state;
  }
  EXPECT_EQ(label_names(2), Names{"state: WIP"});
}

// Both a milestone with no sub-issues and one whose only child is terminal report that there is
// nothing to cascade; shelved counts as terminal, as done and cut do.
TEST_F(ShellState, MilestoneWithoutLiveSubIssues) {
  add_issue("Empty", {"kind: MILESTONE", "state: GREENLIT"});
  EXPECT_EQ(run("state #1 wip"), "milestone acme/hub#1 → wip (github open)\nno live sub-issues to cascade");
  add_issue("All done", {"kind: MILESTONE", "state: WIP"});
  add_issue("d", {"state: SHELVED"});
  attach(2, {3});
  EXPECT_EQ(run("state #2 acceptance"),
            "milestone acme/hub#2 → acceptance (github closed, completed)\nno live sub-issues to cascade\nskipped "
            "terminal #3 (shelved)");
}

// Before any write, greenlit checks every live sub-issue for the flag and lists each one by number
// and title. #4 has no State, which still counts as live, while #5 is terminal and exempt.
TEST_F(ShellState, FlaggedLiveSubIssueHoldsGreenlitBeforeAnyWrite) {
  add_issue("Release", {"kind: MILESTONE", "state: EVAL"});         // #1
  add_issue("Ask first", {"state: EVAL", "flag: NEEDS-OPERATOR"});  // #2
  add_issue("Fine", {"state: BACKLOG"});                            // #3
  add_issue("Also asks", {"flag: NEEDS-OPERATOR"});                 // #4, no State: live
  add_issue("Finished", {"state: DONE", "flag: NEEDS-OPERATOR"});   // #5, terminal: no hold
  attach(1, {2, 3, 4, 5});
  EXPECT_EQ(run("state #1 greenlit"),
            "error: milestone #1 greenlight refused — `flag: NEEDS-OPERATOR` is set on:\n#2 Ask first\n#4 Also "
            "asks\nthe Operator discussion must clear the flag(s) first");
  EXPECT_TRUE(requests("PATCH").empty());

  // The flag only holds greenlit: wip cascades past it.
  EXPECT_EQ(run("state #1 wip"),
            "milestone acme/hub#1 → wip (github open)\ncascaded to #2, #3, #4\nskipped "
            "terminal #5 (done)");
}

// The milestone is written first, then its children in attach order. The refused PATCH on #3 ends
// the cascade, and the writes already made to #1 and #2 stay in place.
TEST_F(ShellState, CascadeStopsAtTheFirstFailedWrite) {
  add_issue("Release", {"kind: MILESTONE", "state: EVAL"});
  add_issue("one", {"state: BACKLOG"});
  add_issue("two", {"state: BACKLOG"});
  attach(1, {2, 3});
  fakes::Scripted refusal;
  refusal.method = "PATCH";
  refusal.path = "/repos/acme/hub/issues/3";
  refusal.status = 422;
  refusal.body = R"({"message":"Validation Failed"})";
  fake.script(refusal);
  EXPECT_THAT(run("state #1 wip"), ::testing::StartsWith("error: "));
  EXPECT_EQ(label_names(1), (Names{"kind: MILESTONE", "state: WIP"}));  // no rollback
  EXPECT_EQ(label_names(2), Names{"state: WIP"});
  EXPECT_EQ(label_names(3), Names{"state: BACKLOG"});
}

}  // namespace
}  // namespace tess::shell
