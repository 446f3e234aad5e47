#include "daemon/cycle_task.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "daemon/poll_loop.hpp"
#include "unit/config/owner_repo_values.hpp"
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

// A busy board: while the poll loop's cycle runs, 40 presses ask for cycles
// and a State change waits for its own. The presses and the State change are
// all served by one cycle that starts once the poll loop's has ended.
TEST_F(SpawnCycleTest, CyclesAskedForWhileOneRunsAreMergedIntoOneThatStartsAfterIt) {
  test_support::spit(dir_ / "daemon.toml", "guild_id = 555\nprojects = [\"acme/hub\"]\npoll_interval_secs = 60\n");
  handler_->board->set(test::board_of({"acme/hub"}));
  const board::ProjectBoard hub = test::board_of({"acme/hub"}).projects[0];
  cycles_.hold(true);
  spawn_poll_loop(PollLoopSetup{dir_, config::test::owner_repos({"acme/hub"}), context_, test::kBot, test::kOwner,
                                handler_->board, test::kGuild, 60, handler_->cycles, handler_->provisioning,
                                handler_->log});
  ASSERT_TRUE(cycles_.await_cycles(1));
  for (int press = 0; press < 40; ++press) EXPECT_TRUE(spawn_cycle(handler_, context_, hub.channel_id + press % 3));
  std::size_t seen_when_refreshed = 0;
  std::thread state_change([&] {
    run_cycle_here(handler_, context_, hub, Identity{test::kBot, test::kOwner});
    seen_when_refreshed = cycles_.seen().size();
  });
  ASSERT_TRUE(handler_->cycles->queue.wait_for_blocked(hub.project.text(), 1, test::kPatience));
  EXPECT_EQ(cycles_.seen().size(), 1U) << "nothing starts while the poll loop's cycle runs";

  cycles_.hold(false);
  state_change.join();
  // The State change returned after a cycle that began after it asked.
  EXPECT_EQ(seen_when_refreshed, 2U);
  ASSERT_TRUE(clock_->await_waits(1)) << "the poll loop sleeps";
  EXPECT_EQ(cycles_.seen().size(), 2U) << "the poll loop's cycle and one for every press";
}

// Cycles of one Project never overlap: a press while one runs waits for it.
TEST_F(SpawnCycleTest, APressWhileACycleRunsStartsItsCycleAfterThatOne) {
  cycles_.hold(true);
  EXPECT_TRUE(spawn_cycle(handler_, context_, 1000));
  ASSERT_TRUE(cycles_.await_cycles(1));
  EXPECT_TRUE(spawn_cycle(handler_, context_, 1001));
  // Another Project's cycle is not held up by it.
  EXPECT_TRUE(spawn_cycle(handler_, context_, 2000));
  ASSERT_TRUE(cycles_.await_cycles(2));
  EXPECT_EQ(cycles_.seen()[1].channel, "⚙tools");
  cycles_.hold(false);
  ASSERT_TRUE(cycles_.await_cycles(3));
  EXPECT_EQ(cycles_.seen()[2].channel, "⚙hub");
}

// A cycle reads whole boards and frees them again. However it was asked for,
// it runs on a thread that has ended by the time the cycle is over, so that
// no pool thread keeps what the cycle freed in its allocator cache.
TEST_F(SpawnCycleTest, EveryCycleRunsOnAThreadThatEndsWithIt) {
  test_support::spit(dir_ / "daemon.toml", "guild_id = 555\nprojects = [\"acme/hub\"]\npoll_interval_secs = 60\n");
  handler_->board->set(test::board_of({"acme/hub"}));
  const board::ProjectBoard hub = test::board_of({"acme/hub"}).projects[0];

  // The poll loop's: over once the loop sleeps.
  spawn_poll_loop(PollLoopSetup{dir_, config::test::owner_repos({"acme/hub"}), context_, test::kBot, test::kOwner,
                                handler_->board, test::kGuild, 60, handler_->cycles, handler_->provisioning,
                                handler_->log});
  ASSERT_TRUE(clock_->await_waits(1));
  ASSERT_EQ(cycles_.seen().size(), 1U);
  EXPECT_TRUE(*cycles_.seen()[0].thread_ended) << "poll loop";

  // A State change's, waited for: over when the call returns.
  run_cycle_here(handler_, context_, hub, Identity{test::kBot, test::kOwner});
  ASSERT_EQ(cycles_.seen().size(), 2U);
  EXPECT_TRUE(*cycles_.seen()[1].thread_ended) << "State change";

  // A press's, not waited for: over before the next cycle of the Project begins.
  EXPECT_TRUE(spawn_cycle(handler_, context_, hub.channel_id));
  ASSERT_TRUE(cycles_.await_cycles(3));
  run_cycle_here(handler_, context_, hub, Identity{test::kBot, test::kOwner});
  ASSERT_EQ(cycles_.seen().size(), 4U);
  EXPECT_TRUE(*cycles_.seen()[2].thread_ended) << "press";
}

}  // namespace
}  // namespace tess::daemon
