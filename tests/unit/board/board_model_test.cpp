/*
 * Checks the board model's naming rules: channel and legacy channel names taken from a repository,
 * the walk order of the state and fixed threads with each thread's hide time, and full thread
 * names built from a base and a number.
 */
#include "board/board_model.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/board_layout.hpp"
#include "unit/config/owner_repo_values.hpp"

namespace tess::board {
namespace {

// The channel name is "⚙" and the legacy name is "_", each followed by the repository part
// lower-cased with full Unicode rules. The owner part is dropped.
TEST(BoardModel, ChannelNamesLowerTheRepositoryPart) {
  struct Case {
    std::string project;
    std::string channel;
    std::string legacy;
  };
  const std::vector<Case> cases = {
      {"owner/Board-Tools", "⚙board-tools", "_board-tools"},
      {"acme/web", "⚙web", "_web"},
      {"Board/Tools", "⚙tools", "_tools"},  // the owner part never shows
      // Full Unicode lower-casing, not ASCII folding: Ä and the final sigma.
      {"o/ÄÖÜ-Straße", "⚙äöü-straße", "_äöü-straße"},
      {"o/ΟΔΟΣ", "⚙οδος", "_οδος"},
      {"o/İ", "⚙i̇", "_i̇"},
  };
  for (const auto& c : cases) {
    const config::OwnerRepo project = config::test::owner_repo(c.project);
    EXPECT_EQ(project_channel_name(project), c.channel) << c.project;
    EXPECT_EQ(legacy_channel_name(project), c.legacy) << c.project;
  }
}

// The state thread names, then the fixed ones, must match the fake layout's walk entry for entry,
// together with each thread's hide time in minutes.
TEST(BoardModel, ThreadsInWalkOrderWithTheirHideTimes) {
  const auto& walk = fakes::kExpectedThreads;
  std::vector<std::string_view> names(kStateThreadNames.begin(), kStateThreadNames.end());
  names.insert(names.end(), kFixedThreadNames.begin(), kFixedThreadNames.end());
  ASSERT_EQ(names.size(), std::size(walk));
  for (std::size_t i = 0; i < std::size(walk); ++i) {
    EXPECT_EQ(names[i], walk[i].base) << i;
    EXPECT_EQ(hide_time_minutes(walk[i].base), walk[i].minutes) << walk[i].base;
  }
  // Names are compared exactly; anything else hides after a week.
  EXPECT_EQ(hide_time_minutes("updates"), 10080);
  // A full thread name that carries its number does not match its base name, so it also gets the
  // default.
  EXPECT_EQ(hide_time_minutes("Done 0"), 10080);
  EXPECT_EQ(hide_time_minutes(""), 10080);
  EXPECT_EQ(kCategoryName, "「Tessary」");
}

// A full name is the base, one space and the decimal number. The largest uint64 shows all 20
// digits.
TEST(BoardModel, FullThreadNames) {
  struct Case {
    std::string_view base;
    std::uint64_t number;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"Backlog", 0, "Backlog 0"},
      {"Backlog", 10, "Backlog 10"},
      {"Active Milestones", 3, "Active Milestones 3"},
      {"Releases", 18446744073709551615ULL, "Releases 18446744073709551615"},
  };
  for (const auto& c : cases) EXPECT_EQ(full_thread_name(c.base, c.number), c.expected);
}

}  // namespace
}  // namespace tess::board
