/*
 * Unit tests for the poll loop that spawn_poll_loop starts. Each test writes a daemon.toml
 * registry into a node directory and spawns a loop from a PollLoopSetup built on the fixture's
 * board, cycles, provisioning and log. The loop is driven through clock_, which records every wait
 * the loop asks for. A pass is released by advancing that clock by the pending wait and then
 * awaiting one more recorded wait, so the log lines between two waits are exactly one pass. The
 * tests check interval clamping, pool use while sleeping, cycle order, registry reloads with
 * reprovisioning, and how failures are logged.
 */
#include "daemon/poll_loop.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fakes/memory_log.hpp"
#include "unit/daemon/hub_fixture.hpp"

namespace tess::daemon {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Builds daemon.toml text from its arguments; for example {"a/x", "b/y"} with guild 7 and the
// default 60 gives guild_id = 7, projects = ["a/x", "b/y"] and poll_interval_secs = 60, each on
// its own line, while an empty list gives projects = [].
std::string registry(const std::vector<std::string>& projects, std::uint64_t guild = test::kGuild,
                     std::uint64_t interval = 60) {
  std::string list;
  // Only the first name gets a bare opening quote; every later one is prefixed with a comma and a
  // space, so no separator leads or trails.
  for (const auto& p : projects) list += (list.empty() ? "\"" : ", \"") + p + "\"";
  return "guild_id = " + std::to_string(guild) + "\nprojects = [" + list +
         "]\npoll_interval_secs = " + std::to_string(interval) + "\n";
}

// A loop started as READY starts it, on a node whose board holds the
// Projects it was given; each pass is let go by moving the clock on.
class PollLoopTest : public test::HubFixture {
 protected:
  // Writes the registry, optionally puts the matching board in place, spawns the loop, and returns
  // once its first sleep is recorded; by then the first pass has already run and logged.
  void start(const std::vector<std::string>& projects, bool with_board = true, std::uint64_t interval = 60) {
    test_support::spit(dir_ / "daemon.toml", registry(projects, test::kGuild, interval));
    if (with_board) handler_->board->set(test::board_of(projects));
    spawn_poll_loop(PollLoopSetup{dir_, config::test::owner_repos(projects), context_, test::kBot, test::kOwner,
                                  handler_->board, test::kGuild, interval, handler_->cycles, handler_->provisioning,
                                  handler_->log});
    // An ASSERT in a void helper only leaves the helper, so the calling test carries on after a
    // failure here.
    ASSERT_TRUE(clock_->await_waits(1));
  }
  // Wakes the sleeping loop and waits for its next sleep; the lines of that pass.
  std::vector<std::string> pass() {
    // Advancing by the newest wait elapses exactly the sleep in progress; EXPECT is used because
    // gtest's ASSERT macros need a void function.
    const auto waits = clock_->waits();
    const std::size_t before = log_lines().size();
    clock_->advance(waits.back());
    EXPECT_TRUE(clock_->await_waits(waits.size() + 1));
    const auto lines = log_lines();
    // Only the lines logged after the snapshot are returned, so start-up lines and earlier passes
    // never leak into the result.
    return {lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()};
  }
};

// Intervals below ten seconds are raised to ten and larger ones are kept, both in the sleep and in
// the start-up line.
TEST_F(PollLoopTest, TheIntervalIsNeverUnderTenSeconds) {
  struct Case {
    std::uint64_t configured;
    std::uint64_t slept;
  };
  // For example, a configured 5 must sleep 10 and log "(1 projects, 10s)", while 11 stays 11.
  const Case cases[] = {{0, 10}, {5, 10}, {10, 10}, {11, 11}, {60, 60}};
  std::size_t started = 0;
  for (const auto& c : cases) {
    // Each loop has a node of its own; all of them sleep on the one clock.
    const std::filesystem::path node = scratch_ / ("node-" + std::to_string(c.configured));
    std::filesystem::create_directories(node);
    test_support::spit(node / "daemon.toml", registry({"acme/hub"}, test::kGuild, c.configured));
    // Each loop gets a log of its own so that the expected start-up line is the only line checked.
    const auto log = std::make_shared<fakes::MemoryLog>();
    spawn_poll_loop(PollLoopSetup{node, config::test::owner_repos({"acme/hub"}), context_, test::kBot, test::kOwner,
                                  handler_->board, test::kGuild, c.configured, handler_->cycles, handler_->provisioning,
                                  log});
    // All loops share one clock, so waits accumulate across cases and back() is the wait of the
    // loop just spawned.
    ASSERT_TRUE(clock_->await_waits(++started));
    EXPECT_EQ(clock_->waits().back(), std::chrono::seconds(c.slept)) << c.configured;
    EXPECT_EQ(log->lines(),
              std::vector<std::string>{"poll loop started (1 projects, " + std::to_string(c.slept) + "s)"})
        << c.configured;
  }
}

// If a sleeping loop kept a thread of the blocking pool, fewer than kBlockingThreads jobs could
// run at once, and the wait at the end would time out.
TEST_F(PollLoopTest, AWaitingLoopHoldsNoThreadOfTheBlockingPool) {
  // More loops than the pool has threads, each on a node of its own, all
  // reach their waits at once.
  const std::size_t loops = kBlockingThreads + 2;
  for (std::size_t i = 0; i < loops; ++i) {
    const std::filesystem::path node = scratch_ / ("node-" + std::to_string(i));
    std::filesystem::create_directories(node);
    test_support::spit(node / "daemon.toml", registry({"acme/hub"}));
    spawn_poll_loop(PollLoopSetup{node, config::test::owner_repos({"acme/hub"}), context_, test::kBot, test::kOwner,
                                  handler_->board, test::kGuild, 60, handler_->cycles, handler_->provisioning,
                                  std::make_shared<fakes::MemoryLog>()});
  }
  ASSERT_TRUE(clock_->await_waits(loops));

  // Meanwhile every thread of the pool takes a job, all of them at once.
  struct Jobs {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t running = 0;
    bool all_running() const { return running == kBlockingThreads; }
  };
  const auto jobs = std::make_shared<Jobs>();  // the jobs' own: they may outlive the test's body
  for (std::size_t i = 0; i < kBlockingThreads; ++i)
    boost::asio::post(runtime_->blocking_pool(), [jobs] {
      std::unique_lock lock(jobs->mutex);
      ++jobs->running;
      jobs->changed.notify_all();
      // Each job stays inside its lock wait until every job has arrived, so all_running can only
      // turn true when all pool threads run together; kPatience lets them go even if that never
      // happens.
      jobs->changed.wait_for(lock, test::kPatience, [&] { return jobs->all_running(); });
    });
  std::unique_lock lock(jobs->mutex);
  // The predicate form returns false once kPatience runs out, which fails the test instead of
  // hanging it.
  EXPECT_TRUE(jobs->changed.wait_for(lock, test::kPatience, [&] { return jobs->all_running(); }));
}

// Too large an interval is clamped to kLongestWaitSecs rather than overflowing the clock.
TEST_F(PollLoopTest, AnIntervalTheClockCannotHoldWaitsACentury) {
  // Seconds past what the monotonic clock's nanoseconds hold (about 9.2e9),
  // and the largest integer daemon.toml can hold.
  for (const std::uint64_t configured :
       {std::uint64_t{10'000'000'000}, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())}) {
    const std::filesystem::path node = scratch_ / ("node-" + std::to_string(configured));
    std::filesystem::create_directories(node);
    test_support::spit(node / "daemon.toml", registry({"acme/hub"}, test::kGuild, configured));
    // Waits from earlier cases remain on the shared clock, so the count is taken before this
    // spawn.
    const std::size_t started = clock_->waits().size();
    spawn_poll_loop(PollLoopSetup{node, config::test::owner_repos({"acme/hub"}), context_, test::kBot, test::kOwner,
                                  handler_->board, test::kGuild, configured, handler_->cycles, handler_->provisioning,
                                  std::make_shared<fakes::MemoryLog>()});
    ASSERT_TRUE(clock_->await_waits(started + 1));
    EXPECT_EQ(clock_->waits().back(), std::chrono::seconds(kLongestWaitSecs)) << configured;
  }
}

// An unchanged registry triggers no provisioning. Each cycle receives the start-up guild, bot and
// owner ids, the fixture's memory_ as ops, and the handler's cycle state.
TEST_F(PollLoopTest, EveryPassCyclesTheProjectsOneAfterAnotherInBoardOrder) {
  start({"acme/hub", "acme/tools"});
  const std::vector<std::string> pass_lines = {"cycle: ⚙hub begin",   "ran ⚙hub",   "cycle: ⚙hub end",
                                               "cycle: ⚙tools begin", "ran ⚙tools", "cycle: ⚙tools end"};
  std::vector<std::string> first = {"poll loop started (2 projects, 60s)"};
  first.insert(first.end(), pass_lines.begin(), pass_lines.end());
  EXPECT_EQ(log_lines(), first);
  EXPECT_EQ(pass(), pass_lines);
  EXPECT_THAT(provisioning_.seen(), IsEmpty());
  for (const auto& cycle : cycles_.seen()) {
    EXPECT_EQ(cycle.guild_id, test::kGuild);
    EXPECT_EQ(cycle.bot_user_id, test::kBot);
    EXPECT_EQ(cycle.owner_user_id, test::kOwner);
    EXPECT_EQ(cycle.ops, memory_.get());
    EXPECT_EQ(cycle.state, handler_->cycles.get());
  }
}

// The sleep after the pass that read the edit is already 25s: the first wait is 60s from start-up
// and the second is 25s. Since the project list is the same, nothing is provisioned.
TEST_F(PollLoopTest, AnEditOfTheIntervalAloneTakesEffectInThatVeryPass) {
  start({"acme/hub"});
  test_support::spit(dir_ / "daemon.toml", registry({"acme/hub"}, test::kGuild, 25));
  EXPECT_EQ(pass(), (std::vector<std::string>{"cycle: ⚙hub begin", "ran ⚙hub", "cycle: ⚙hub end"}));
  EXPECT_EQ(clock_->waits(), (std::vector<std::chrono::milliseconds>{60s, 25s}));
  EXPECT_THAT(provisioning_.seen(), IsEmpty());
}

// A new guild_id with the same projects triggers no provisioning, and both cycles and newly made
// boards keep the start-up guild.
TEST_F(PollLoopTest, AnEditOfTheGuildAloneChangesNothing) {
  start({"acme/hub"});
  test_support::spit(dir_ / "daemon.toml", registry({"acme/hub"}, 999));
  EXPECT_EQ(pass(), (std::vector<std::string>{"cycle: ⚙hub begin", "ran ⚙hub", "cycle: ⚙hub end"}));
  EXPECT_THAT(provisioning_.seen(), IsEmpty());
  EXPECT_EQ(cycles_.seen().back().guild_id, test::kGuild);
  EXPECT_EQ(boards_made().back().guild_id, test::kGuild);
}

// The primed answer's report lines are each logged with a "provision: " prefix, and its board
// replaces the handler's. Provisioning sees guild 999 from the registry, while boards and cycles
// stay on kGuild.
TEST_F(PollLoopTest, NewProjectsAreProvisionedOnTheStartUpGuildWithTheNewGuildOnlyInTheLinks) {
  start({"acme/hub"});
  provisioning_.answer(board::Provisioned{{"channel ⚙tools created", "⚙tools: thread notice cleared"},
                                          test::board_of({"acme/hub", "acme/tools"})});
  test_support::spit(dir_ / "daemon.toml", registry({"acme/hub", "acme/tools"}, 999));
  EXPECT_EQ(pass(), (std::vector<std::string>{
                        "registry reloaded — 2 projects (acme/hub, acme/tools); reprovisioning",
                        "provision: channel ⚙tools created",
                        "provision: ⚙tools: thread notice cleared",
                        "cycle: ⚙hub begin",
                        "ran ⚙hub",
                        "cycle: ⚙hub end",
                        "cycle: ⚙tools begin",
                        "ran ⚙tools",
                        "cycle: ⚙tools end",
                    }));
  ASSERT_EQ(provisioning_.seen().size(), 1u);
  EXPECT_EQ(provisioning_.seen()[0].registry.guild_id, 999u);
  EXPECT_EQ(provisioning_.seen()[0].owner_user_id, test::kOwner);
  EXPECT_EQ(boards_made().back().guild_id, test::kGuild);
  EXPECT_EQ(handler_->board->get(), test::board_of({"acme/hub", "acme/tools"}));
  EXPECT_EQ(cycles_.seen().back().guild_id, test::kGuild);

  // The loop took the new list: the next pass provisions nothing.
  EXPECT_EQ(pass().front(), "cycle: ⚙hub begin");
  // Provisioning is still counted once, because the reloaded list became the current one.
  EXPECT_EQ(provisioning_.seen().size(), 1u);
}

// Only the order changes, yet the list counts as new and is provisioned once.
TEST_F(PollLoopTest, TheSameProjectsInAnotherOrderAreProvisionedAgain) {
  start({"acme/hub", "acme/tools"});
  test_support::spit(dir_ / "daemon.toml", registry({"acme/tools", "acme/hub"}));
  const auto lines = pass();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "registry reloaded — 2 projects (acme/tools, acme/hub); reprovisioning");
  // An empty report logs nothing, and the cycles follow the new board.
  EXPECT_EQ(lines[1], "cycle: ⚙tools begin");
  EXPECT_EQ(provisioning_.seen().size(), 1u);
}

// The failure is logged and the board stays as it was. Because the new list is not adopted, the
// next pass tries again and logs the same five lines.
TEST_F(PollLoopTest, AReprovisioningThatKeepsFailingIsTriedEveryPassAndTheOldBoardKeepsCycling) {
  start({"acme/hub"});
  provisioning_.fail_always("Discord API error 500: boom");
  test_support::spit(dir_ / "daemon.toml", registry({"acme/hub", "acme/tools"}));
  const std::vector<std::string> failing = {
      "registry reloaded — 2 projects (acme/hub, acme/tools); reprovisioning",
      "reprovision FAILED: Discord API error 500: boom",
      "cycle: ⚙hub begin",
      "ran ⚙hub",
      "cycle: ⚙hub end",
  };
  EXPECT_EQ(pass(), failing);
  EXPECT_EQ(pass(), failing);
  EXPECT_EQ(handler_->board->get(), test::board_of({"acme/hub"}));
}

// Without a board a pass logs nothing, yet the loop still sleeps the full 60s each time.
TEST_F(PollLoopTest, WithoutABoardAPassRunsNoCycleAndStillSleeps) {
  start({"acme/hub"}, false);
  EXPECT_EQ(log_lines(), std::vector<std::string>{"poll loop started (1 projects, 60s)"});
  EXPECT_THAT(pass(), IsEmpty());
  EXPECT_EQ(clock_->waits(), (std::vector<std::chrono::milliseconds>{60s, 60s}));
  EXPECT_THAT(cycles_.seen(), IsEmpty());
}

// Four lines per pass: one registry message plus the begin, ran and end lines of the single
// project.
TEST_F(PollLoopTest, AnUnreadableOrMissingRegistryKeepsTheLastOne) {
  start({"acme/hub"}, true, 30);
  test_support::spit(dir_ / "daemon.toml", "projects = [");
  auto lines = pass();
  ASSERT_EQ(lines.size(), 4u);
  // The parse message names the file and ends with the parser's text.
  EXPECT_THAT(lines[0], StartsWith("registry reload failed (parse " + (dir_ / "daemon.toml").string() + ": "));
  EXPECT_THAT(lines[0], ::testing::EndsWith(") — keeping the last"));
  EXPECT_EQ(lines[1], "cycle: ⚙hub begin");

  std::filesystem::remove(dir_ / "daemon.toml");
  lines = pass();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "daemon.toml gone — keeping the last registry");
  // All three sleeps stay at the 30s of the last good registry, through both the bad parse and the
  // removal.
  EXPECT_EQ(clock_->waits(), (std::vector<std::chrono::milliseconds>{30s, 30s, 30s}));
  EXPECT_THAT(provisioning_.seen(), IsEmpty());
}

TEST_F(PollLoopTest, ACycleThatThrowsIsLoggedAndTheLoopGoesOn) {
  // Set before start so that the very first pass already throws.
  cycles_.throw_after("boom");
  start({"acme/hub", "acme/tools"});
  // The thrown error is logged, wrapped as a blocking job failure, after the project's run line
  // and before its end line, and the next project still runs.
  EXPECT_EQ(log_lines(), (std::vector<std::string>{
                             "poll loop started (2 projects, 60s)",
                             "cycle: ⚙hub begin",
                             "ran ⚙hub",
                             "cycle: ⚙hub failed: blocking job failed: boom",
                             "cycle: ⚙hub end",
                             "cycle: ⚙tools begin",
                             "ran ⚙tools",
                             "cycle: ⚙tools failed: blocking job failed: boom",
                             "cycle: ⚙tools end",
                         }));
  // Eight lines is two projects at four lines each, so the loop survived the throws and kept
  // cycling.
  EXPECT_EQ(pass().size(), 8u);
}

}  // namespace
}  // namespace tess::daemon
