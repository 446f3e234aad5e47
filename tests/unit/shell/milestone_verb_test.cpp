// `milestone create|add|remove`: minting, attaching with State sync and holds,
// detaching, and the refusals made before any write.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "unit/shell/shell_fixture.hpp"

namespace tess::shell {
namespace {

using Names = std::vector<std::string>;

class ShellMilestone : public test::ShellFixture {
 protected:
  // These are the sub-issue ids the fake holds under a parent, in attach order.
  std::vector<std::uint64_t> sub_ids(std::uint64_t parent) const { return fake.sub_issue_ids("acme", "hub", parent); }
  // Sub-issue links are made by id, so tests map numbers to ids through this helper.
  std::uint64_t id_of(std::uint64_t number) const { return issue(number)["id"]; }
};

// The double space in the title collapses to one. A new Milestone starts at backlog, and its body
// records the fixture's sender as Requester.
TEST_F(ShellMilestone, CreateMintsABacklogMilestone) {
  EXPECT_EQ(run("milestone create Release  1.2 — spring"),
            "milestone acme/hub#1 Release 1.2 — spring — state backlog\nhttps://github.com/acme/hub/issues/1");
  EXPECT_EQ(label_names(1), (Names{"kind: MILESTONE", "state: BACKLOG"}));
  EXPECT_EQ(issue(1)["body"], "---\nRequester: agent-a");
}

// The refusals run in this order: subcommand (case-sensitive), Milestone ref, bare refs on either
// side, ref syntax, at least one non-empty ref after comma splitting, then the Milestone's own
// labels, then each child's kind label.
TEST_F(ShellMilestone, RefusalsComeBeforeAnyWrite) {
  add_issue("Release", {"kind: MILESTONE", "state: WIP"});  // #1
  add_issue("Plain", {"state: BACKLOG"});                   // #2
  add_issue("Infra", {"kind: TRACKING"});                   // #3
  struct Case {
    const char* payload;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"milestone", "error: milestone needs a subcommand: create <title> | add|remove <mref> <ref>[,<ref>…]"},
      {"milestone Add #1 #2", "error: unknown milestone subcommand 'Add' — create, add, or remove"},
      {"milestone create", "error: milestone create needs a title: milestone create <title>"},
      {"milestone add", "error: milestone add needs a milestone ref: milestone add <mref> <ref>[,<ref>…]"},
      {"milestone remove", "error: milestone remove needs a milestone ref: milestone remove <mref> <ref>[,<ref>…]"},
      {"milestone add other#1 #2",
       "error: milestone add takes bare refs (#N) — Milestones never span repos (ADR-0005)"},
      {"milestone add #1 other#2",
       "error: milestone add takes bare refs (#N) — Milestones never span repos (ADR-0005)"},
      {"milestone remove #1 #2,acme/hub#3",
       "error: milestone remove takes bare refs (#N) — Milestones never span repos (ADR-0005)"},
      {"milestone add #1 #2,x", "error: bad ref 'x': expected #N, repo#N, or owner/repo#N"},
      {"milestone add #x #2", "error: bad ref '#x': the issue number after '#' must be digits"},
      {"milestone add #1", "error: milestone add needs at least one ref: milestone add <mref> <ref>[,<ref>…]"},
      {"milestone add #1 , ,,", "error: milestone add needs at least one ref: milestone add <mref> <ref>[,<ref>…]"},
      {"milestone add #2 #1",
       "error: #2 is not a Milestone (no `kind: MILESTONE` label) — milestone create mints "
       "one"},
      {"milestone add #1 #3",
       "error: #3 is kind:-labeled (a milestone or infrastructure) — only Requests attach to a "
       "Milestone"},
  };
  // Across the whole table, nothing is written.
  for (const auto& c : cases) EXPECT_EQ(run(c.payload), c.expected) << c.payload;
  EXPECT_TRUE(writes().empty());

  // The Milestone is checked before any child is read.
  fake.clear_log();
  // #2 is not a Milestone, so the verb stops after its single GET and never reads #1.
  run("milestone add #2 #1");
  const auto gets = requests("GET");
  ASSERT_EQ(gets.size(), 1u);
  EXPECT_EQ(gets[0].path, "/repos/acme/hub/issues/2");
}

// "#2,#3 , #4" splits on commas and on spaces alike into three refs, which attach in the order
// given.
TEST_F(ShellMilestone, AddTakesCommaListsAndSeparateArguments) {
  add_issue("Release", {"kind: MILESTONE", "state: BACKLOG"});
  for (int i = 0; i < 3; ++i) add_issue("child", {"state: BACKLOG"});  // #2 #3 #4
  EXPECT_EQ(run("milestone add #1 #2,#3 , #4"), "#2, #3, #4 added to milestone acme/hub#1 Release");
  EXPECT_EQ(sub_ids(1), (std::vector<std::uint64_t>{id_of(2), id_of(3), id_of(4)}));
  // There is no PATCH, because a backlog Milestone never moves a backlog child.
  EXPECT_TRUE(requests("PATCH").empty());  // backlog children of a backlog Milestone keep their State

  EXPECT_EQ(run("milestone remove #1 #3"), "#3 removed from milestone acme/hub#1 Release");
  EXPECT_EQ(sub_ids(1), (std::vector<std::uint64_t>{id_of(2), id_of(4)}));
}

// A child is pulled forward to its Milestone's state, with acceptance and done capped at wip. It
// is never moved back, and cut or shelved Milestones, stateless children and cut children are left
// alone. `flag: NEEDS-OPERATOR` holds a child below greenlit, but still lets it reach eval. When a
// state changes, the new state label goes to the end of the label list.
TEST_F(ShellMilestone, AddBringsTheChildUpToTheMilestone) {
  struct Case {
    const char* milestone_state;
    Names child_labels;
    Names child_after;
    std::string tail;  // the answer after its first line; {c} is the child's number
  };
  const std::vector<Case> cases = {
      {"ACCEPTANCE", {"state: BACKLOG"}, {"state: WIP"}, "\nstate synced: #{c} backlog → wip"},
      {"DONE", {"state: EVAL", "perf"}, {"perf", "state: WIP"}, "\nstate synced: #{c} eval → wip"},
      {"EVAL", {"state: BACKLOG"}, {"state: EVAL"}, "\nstate synced: #{c} backlog → eval"},
      {"GREENLIT", {"state: EVAL"}, {"state: GREENLIT"}, "\nstate synced: #{c} eval → greenlit"},
      {"CUT", {"state: BACKLOG"}, {"state: BACKLOG"}, ""},
      {"SHELVED", {"state: BACKLOG"}, {"state: BACKLOG"}, ""},
      {"WIP", {"state: ACCEPTANCE"}, {"state: ACCEPTANCE"}, ""},
      {"WIP", {"state: WIP"}, {"state: WIP"}, ""},
      {"WIP", {"perf"}, {"perf"}, ""},
      {"WIP", {"state: CUT"}, {"state: CUT"}, ""},
      {"WIP",
       {"state: BACKLOG", "flag: NEEDS-OPERATOR"},
       {"state: BACKLOG", "flag: NEEDS-OPERATOR"},
       "\n#{c} held at backlog — `flag: NEEDS-OPERATOR` is set, and greenlit needs the Operator discussion first"},
      {"EVAL",
       {"state: BACKLOG", "flag: NEEDS-OPERATOR"},
       {"flag: NEEDS-OPERATOR", "state: EVAL"},
       "\nstate synced: #{c} backlog → eval"},
  };
  for (const auto& c : cases) {
    // A fresh Milestone and child are made per case, so their numbers are formatted in rather than
    // fixed.
    const std::uint64_t m = add_issue("M", {"kind: MILESTONE", std::string("state: ") + c.milestone_state})["number"];
    const std::uint64_t child = add_issue("child", c.child_labels)["number"];
    const std::string payload = fmt::format("milestone add #{} #{}", m, child);
    // fmt::arg fills the named {c} in the tail with the child's number.
    EXPECT_EQ(run(payload), fmt::format("#{} added to milestone acme/hub#{} M", child, m) +
                                fmt::format(fmt::runtime(c.tail), fmt::arg("c", child)))
        << payload;
    EXPECT_EQ(label_names(child), c.child_after) << payload;
    EXPECT_EQ(sub_ids(m), std::vector<std::uint64_t>{id_of(child)}) << payload;
  }
}

// The synced children share one comma-separated line. Each held child gets its own line after it,
// in input order. #3 is held at greenlit because the flag is set.
TEST_F(ShellMilestone, AddListsSyncedAndHeldChildrenInOrder) {
  add_issue("Release", {"kind: MILESTONE", "state: WIP"});      // #1
  add_issue("a", {"state: EVAL"});                              // #2
  add_issue("b", {"flag: NEEDS-OPERATOR", "state: GREENLIT"});  // #3
  add_issue("c", {"state: BACKLOG"});                           // #4
  add_issue("d", {"state: EVAL", "flag: NEEDS-OPERATOR"});      // #5
  EXPECT_EQ(run("milestone add #1 #2,#3,#4,#5"),
            "#2, #3, #4, #5 added to milestone acme/hub#1 Release\nstate synced: #2 eval → wip, #4 backlog → wip\n"
            "#3 held at greenlit — `flag: NEEDS-OPERATOR` is set, and greenlit needs the Operator discussion first\n"
            "#5 held at eval — `flag: NEEDS-OPERATOR` is set, and greenlit needs the Operator discussion first");
}

// Detaching sends no PATCH, so #2 keeps the wip it was synced to.
TEST_F(ShellMilestone, RemoveNeverChangesAState) {
  add_issue("Release", {"kind: MILESTONE", "state: ACCEPTANCE"});
  add_issue("child", {"state: BACKLOG"});
  ASSERT_EQ(run("milestone add #1 #2"), "#2 added to milestone acme/hub#1 Release\nstate synced: #2 backlog → wip");
  fake.clear_log();
  EXPECT_EQ(run("milestone remove #1 #2"), "#2 removed from milestone acme/hub#1 Release");
  EXPECT_TRUE(requests("PATCH").empty());
  EXPECT_TRUE(sub_ids(1).empty());
}

// #9 does not exist, so the call fails. #2 was attached and synced to eval before that and stays
// so, with no rollback.
TEST_F(ShellMilestone, FailureLeavesEarlierChildrenAttached) {
  add_issue("Release", {"kind: MILESTONE", "state: EVAL"});  // #1
  add_issue("ok", {"state: BACKLOG"});                       // #2
  EXPECT_THAT(run("milestone add #1 #2,#9"), ::testing::StartsWith("error: "));
  EXPECT_EQ(sub_ids(1), std::vector<std::uint64_t>{id_of(2)});
  EXPECT_EQ(label_names(2), Names{"state: EVAL"});
}

}  // namespace
}  // namespace tess::shell
