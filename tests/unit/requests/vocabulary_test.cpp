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
    EXPECT_EQ(is_state(c.word), c.rank.has_value()) << c.word;
    EXPECT_EQ(is_cascade_state(c.word), c.cascades) << c.word;
    EXPECT_EQ(is_terminal_state(c.word), c.terminal) << c.word;
  }
}

// The States before greenlight, whichever way a name spells them; ASCII
// case never counts, other bytes always do.
TEST(StateVocabulary, BacklogAndEvalComeBeforeGreenlight) {
  struct Case {
    const char* name;
    bool state;  // as a word or a thread's name
    bool label;  // as a label's name
  };
  const Case cases[] = {
      {"backlog", true, false},       {"Eval", true, false},           {"BACKLOG", true, false},
      {"greenlit", false, false},     {"Shelved", false, false},       {"state: BACKLOG", false, true},
      {"state: EVAL", false, true},   {"State: backlog", false, true}, {"STATE: eval", false, true},
      {"state: WIP", false, false},   {"state:BACKLOG", false, false}, {"state:  EVAL", false, false},
      {"state: EVAL ", false, false}, {"state: ", false, false},       {"", false, false},
      {"backlogs", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_before_greenlight(c.name), c.state) << c.name;
    EXPECT_EQ(is_before_greenlight_label(c.name), c.label) << c.name;
  }
}

TEST(StateVocabulary, ValidatesStateLists) {
  EXPECT_TRUE(validate_state_list({}));
  EXPECT_TRUE(validate_state_list({"done", "cut"}));
  EXPECT_EQ(error_text(validate_state_list({"done", "finished", "nope"})),
            "unknown state 'finished' — one of backlog, eval, greenlit, wip, acceptance, done, cut, shelved");
}

}  // namespace
}  // namespace tess::requests
