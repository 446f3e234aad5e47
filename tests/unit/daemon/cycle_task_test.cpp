#include "daemon/cycle_task.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "unit/daemon/hub_fixture.hpp"

namespace tess::daemon {
namespace {

using ::testing::IsEmpty;

class SpawnCycleTest : public test::HubFixture {
 protected:
  SpawnCycleTest() {
    handler_->board->set(test::board_of({"acme/hub", "acme/tools"}));
    handler_->identity.set(Identity{test::kBot, test::kOwner});
  }
};

TEST_F(SpawnCycleTest, AnyChannelOrThreadOfAProjectStartsACycleOfThatProject) {
  const board::ProjectBoard tools = test::board_of({"acme/hub", "acme/tools"}).projects[1];
  struct Case {
    const char* name;
    std::uint64_t channel_id;
  };
  const Case cases[] = {
      {"channel", tools.channel_id},
      {"Backlog", tools.state_threads.front().second},
      {"Shelved", tools.state_threads.back().second},
      {"Seeds", tools.seeds},
      {"Active Milestones", tools.active_milestones},
      {"Inactive Milestones", tools.inactive_milestones},
      {"Updates", tools.updates},
      {"Releases", tools.releases},
  };
  std::size_t spawned = 0;
  for (const auto& c : cases) {
    EXPECT_TRUE(spawn_cycle(handler_, context_, c.channel_id)) << c.name;
    ASSERT_TRUE(cycles_.await_cycles(++spawned)) << c.name;
    const auto cycle = cycles_.seen().back();
    EXPECT_EQ(cycle.channel, "⚙tools") << c.name;
    EXPECT_EQ(cycle.guild_id, test::kGuild) << c.name;
    EXPECT_EQ(cycle.bot_user_id, test::kBot) << c.name;
    EXPECT_EQ(cycle.owner_user_id, test::kOwner) << c.name;
    EXPECT_EQ(cycle.state, handler_->cycles.get()) << c.name;
  }
  // The task itself writes nothing: only the cycle's own lines.
  EXPECT_EQ(log_lines(), std::vector<std::string>(std::size(cases), "ran ⚙tools"));
}

TEST_F(SpawnCycleTest, NoProjectOrNoIdentityStartsNothing) {
  EXPECT_FALSE(spawn_cycle(handler_, context_, 424242));

  handler_->identity.set(std::nullopt);
  EXPECT_FALSE(spawn_cycle(handler_, context_, 1000));

  handler_->identity.set(Identity{test::kBot, test::kOwner});
  handler_->board->set(std::nullopt);
  EXPECT_FALSE(spawn_cycle(handler_, context_, 1000));

  EXPECT_THAT(cycles_.seen(), IsEmpty());
}

TEST_F(SpawnCycleTest, TwoQuickSpawnsForOneProjectRunSideBySide) {
  // Each cycle waits until both have begun, which only happens when they overlap.
  cycles_.gate(2);
  EXPECT_TRUE(spawn_cycle(handler_, context_, 1000));
  EXPECT_TRUE(spawn_cycle(handler_, context_, 1001));
  ASSERT_TRUE(cycles_.await_cycles(2));
  EXPECT_EQ(cycles_.seen()[0].channel, "⚙hub");
  EXPECT_EQ(cycles_.seen()[1].channel, "⚙hub");
}

}  // namespace
}  // namespace tess::daemon
