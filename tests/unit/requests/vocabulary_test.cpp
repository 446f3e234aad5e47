/*
 * Pins the State, Type and Flag vocabularies, word by word and row by row. Each enum value maps to
 * the row at its own index in its table. Word-based helpers give each State's path place, its
 * rank, and whether it cascades or is terminal. Label and thread predicates decide whether a State
 * is before greenlight. validate_state_list checks user-given State words against the same
 * vocabulary. Every helper treats words as exact bytes.
 */
#include "requests/vocabulary.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/test_support.hpp"

namespace tess::requests {
namespace {

using test_support::error_text;

TEST(StateVocabulary, PlaceRankAndKindOfEveryWord) {
  struct Case {
    const char* word;
    std::optional<int> place;  // on the path
    std::optional<int> rank;   // as Watches compare
    bool cascades;
    bool terminal;
  };
  // The path runs from backlog (place 0) to done (place 5). Cut and shelved are off the path and
  // share rank 6. Only greenlit, wip and acceptance cascade, and only done, cut and shelved are
  // terminal.
  const Case cases[] = {
      {"backlog", 0, 0, false, false},
      {"eval", 1, 1, false, false},
      {"greenlit", 2, 2, true, false},
      {"wip", 3, 3, true, false},
      {"acceptance", 4, 4, true, false},
      {"done", 5, 5, false, true},
      {"cut", std::nullopt, 6, false, true},
      {"shelved", std::nullopt, 6, false, true},
      // Words are compared exactly.
      {"Done", std::nullopt, std::nullopt, false, false},
      {" wip", std::nullopt, std::nullopt, false, false},
      {"", std::nullopt, std::nullopt, false, false},
      {"captured", std::nullopt, std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_onpath_state(c.word), c.place) << c.word;
    EXPECT_EQ(state_rank(c.word), c.rank) << c.word;
    // A word is a State exactly when it has a rank.
    EXPECT_EQ(is_state(c.word), c.rank.has_value()) << c.word;
    EXPECT_EQ(is_cascade_state(c.word), c.cascades) << c.word;
    EXPECT_EQ(is_terminal_state(c.word), c.terminal) << c.word;
  }
}

// A label names a State before greenlight as GitHub compares label names:
// ASCII case never counts, other bytes always do.
TEST(StateVocabulary, BacklogAndEvalLabelsComeBeforeGreenlight) {
  struct Case {
    const char* label;
    bool before;
  };
  // The whole label is compared against "state: BACKLOG" or "state: EVAL" ignoring ASCII case
  // only. One blank too many or too few, or a bare word, fails.
  const Case cases[] = {
      {"state: BACKLOG", true}, {"state: EVAL", true},
      {"State: backlog", true}, {"STATE: eval", true},
      {"state: WIP", false},    {"state:BACKLOG", false},
      {"state:  EVAL", false},  {"state: EVAL ", false},
      {"state: ", false},       {"", false},
      {"backlog", false},       {"Eval", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_before_greenlight_label(c.label), c.before) << c.label;
}

// Every State with every fact, byte for byte as GitHub, the board and the
// Change State menu show them.
TEST(StateVocabulary, EveryStateRowHoldsEveryFact) {
  // One column per fact carried by a StateRow, plus the helper results the test checks against it.
  struct Case {
    State state;
    std::string_view word;
    int rank;
    std::string_view label, color, description;
    std::string_view issue_state, state_reason;
    std::string_view thread, milestone_thread;
    bool offered, confirms, before_greenlight;
  };
  // Rows are listed in enum order. greenlit is the only State not offered, and cut and shelved are
  // the only ones that confirm.
  const Case cases[] = {
      {State::Backlog, "backlog", 0, "state: BACKLOG", "86bc90", "Recorded, not yet worked", "open", "", "Backlog",
       "Active Milestones", true, false, true},
      {State::Eval, "eval", 1, "state: EVAL", "73d686", "Being shaped into a greenlightable Request", "open", "",
       "Eval", "Active Milestones", true, false, true},
      {State::Greenlit, "greenlit", 2, "state: GREENLIT", "73d686", "Accepted as real work to schedule", "open", "",
       "Greenlit", "Active Milestones", false, false, false},
      {State::Wip, "wip", 3, "state: WIP", "73d686", "Handed to an agent / in flight", "open", "", "WIP",
       "Active Milestones", true, false, false},
      {State::Acceptance, "acceptance", 4, "state: ACCEPTANCE", "73d686", "Shipped, awaiting confirmation", "closed",
       "completed", "Acceptance", "Active Milestones", true, false, false},
      {State::Done, "done", 5, "state: DONE", "238636", "Confirmed complete", "closed", "completed", "Done",
       "Inactive Milestones", true, false, false},
      {State::Cut, "cut", 6, "state: CUT", "193020", "Will not be done", "closed", "not_planned", "Cut",
       "Inactive Milestones", true, true, false},
      {State::Shelved, "shelved", 6, "state: SHELVED", "374a3f", "Parked indefinitely; excluded from default list",
       "open", "", "Shelved", "Inactive Milestones", true, true, false},
  };
  // Checking the size first keeps the loop from indexing past either array.
  ASSERT_EQ(std::size(cases), kStateTable.size());
  for (std::size_t i = 0; i < kStateTable.size(); ++i) {
    const Case& c = cases[i];
    const StateRow& row = state_row(c.state);
    // state_row must return a reference into kStateTable at the enum's index, not a copy. The
    // address comparison is what proves this.
    EXPECT_EQ(&row, &kStateTable[i]) << c.word;  // the table is in the States' order
    EXPECT_EQ(row.word, c.word);
    EXPECT_EQ(state_word(c.state), c.word);
    EXPECT_EQ(row.rank, c.rank) << c.word;
    EXPECT_EQ(state_rank(c.word), c.rank) << c.word;
    EXPECT_EQ(row.label, c.label) << c.word;
    EXPECT_EQ(row.color, c.color) << c.word;
    EXPECT_EQ(row.description, c.description) << c.word;
    EXPECT_EQ(row.issue_state, c.issue_state) << c.word;
    EXPECT_EQ(row.state_reason, c.state_reason) << c.word;
    EXPECT_EQ(row.thread, c.thread) << c.word;
    // find_state_by_thread returns a pointer to the row, and nullptr when no thread matches.
    EXPECT_EQ(find_state_by_thread(c.thread), &row) << c.word;
    EXPECT_EQ(row.milestone_thread, c.milestone_thread) << c.word;
    EXPECT_EQ(row.offered, c.offered) << c.word;
    EXPECT_EQ(contains(kOfferedStates, c.word), c.offered) << c.word;
    EXPECT_EQ(row.confirms, c.confirms) << c.word;
    EXPECT_EQ(row.before_greenlight, c.before_greenlight) << c.word;
    EXPECT_EQ(is_before_greenlight_thread(c.thread), c.before_greenlight) << c.word;
  }
  // A thread's name is read byte for byte; a word is no thread.
  EXPECT_FALSE(is_before_greenlight_thread("backlog"));
  EXPECT_FALSE(is_before_greenlight_thread("EVAL"));
  EXPECT_EQ(find_state_by_thread("wip"), nullptr);
}

// Every Type shares the colour "7057ff" and every Flag shares "fbca04". kTypes and kFlags list the
// words in table order. Only idea needs an operator.
TEST(TypeAndFlagVocabulary, EveryRowHoldsEveryFact) {
  struct TypeCase {
    Type type;
    std::string_view word, label, description;
    bool needs_operator;
  };
  const TypeCase types[] = {
      {Type::Bugfix, "bugfix", "type: BUGFIX", "Something existing is broken", false},
      {Type::Change, "change", "type: CHANGE", "Something existing should behave differently", false},
      {Type::Addition, "addition", "type: ADDITION", "New capability inside existing feature surface", false},
      {Type::Feature, "feature", "type: FEATURE", "New feature surface", false},
      {Type::Idea, "idea", "type: IDEA", "An idea to explore — every mint is flagged Needs Operator", true},
  };
  ASSERT_EQ(std::size(types), kTypeTable.size());
  for (std::size_t i = 0; i < kTypeTable.size(); ++i) {
    const TypeCase& c = types[i];
    const TypeRow& row = type_row(c.type);
    EXPECT_EQ(&row, &kTypeTable[i]) << c.word;
    EXPECT_EQ(row.word, c.word);
    EXPECT_EQ(kTypes[i], c.word);
    EXPECT_EQ(row.label, c.label) << c.word;
    EXPECT_EQ(row.color, "7057ff") << c.word;
    EXPECT_EQ(row.description, c.description) << c.word;
    EXPECT_EQ(type_needs_operator(c.word), c.needs_operator) << c.word;
  }
  EXPECT_FALSE(type_needs_operator("Idea"));  // words are compared exactly

  struct FlagCase {
    Flag flag;
    std::string_view word, label, description;
  };
  const FlagCase flags[] = {
      {Flag::NeedsOperator, "needs-operator", "flag: NEEDS-OPERATOR", "Blocked on an operator decision"},
      {Flag::NeedsRouting, "needs-routing", "flag: NEEDS-ROUTING", "Needs routing to the right project"},
  };
  ASSERT_EQ(std::size(flags), kFlagTable.size());
  for (std::size_t i = 0; i < kFlagTable.size(); ++i) {
    const FlagCase& c = flags[i];
    const FlagRow& row = flag_row(c.flag);
    EXPECT_EQ(&row, &kFlagTable[i]) << c.word;
    EXPECT_EQ(kFlags[i], c.word);
    EXPECT_EQ(row.label, c.label) << c.word;
    EXPECT_EQ(row.color, "fbca04") << c.word;
    EXPECT_EQ(row.description, c.description) << c.word;
  }
  EXPECT_EQ(kNeedsOperatorLabel, "flag: NEEDS-OPERATOR");
  EXPECT_EQ(kMilestoneLabel, "kind: MILESTONE");
}

// An empty list is valid. On error, the text names the first unknown word only ('finished', not
// 'nope') and lists every word in table order.
TEST(StateVocabulary, ValidatesStateLists) {
  EXPECT_TRUE(validate_state_list({}));
  EXPECT_TRUE(validate_state_list({"done", "cut"}));
  EXPECT_EQ(error_text(validate_state_list({"done", "finished", "nope"})),
            "unknown state 'finished' — one of backlog, eval, greenlit, wip, acceptance, done, cut, shelved");
}

}  // namespace
}  // namespace tess::requests
