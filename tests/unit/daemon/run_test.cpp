/*
 * Tests run_daemon against a scratch node directory and recorded services: the registry check, the
 * node lock, the engine thread, the Discord token lookup and the hand-off to discord_main.
 * RunDaemonTest wires DaemonServices so that thread starts, environment reads and the Discord call
 * are appended to events_ for checking their order, while the fake thread start keeps the engine
 * body for a test to call. Outcomes are read from the exit code, the memory log, the lock and info
 * files, and the arguments discord_main received. Later tests swap in a real engine thread or a
 * blocking task clock to check how the engine and the runtime's tasks end when the gateway client
 * stops.
 */
#include "daemon/run.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "config/node_lock.hpp"
#include "core/file_lock.hpp"
#include "daemon/runtime.hpp"
#include "discord/clock_wait.hpp"
#include "fakes/manual_clock.hpp"
#include "fakes/memory_log.hpp"
#include "support/test_support.hpp"
#include "unit/config/owner_repo_values.hpp"
#include "unit/daemon/daemon_fakes.hpp"

namespace tess::daemon {
namespace {

using std::chrono::hours;
using test_support::error_text;
using test_support::slurp;
using test_support::spit;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// A registry with two projects, which both discord_main and the engine must receive; the engine's
// start line reports its own interval, not this file's value.
const std::string kRegistry = "guild_id = 1\nprojects = [\"acme/hub\", \"acme/tools\"]\npoll_interval_secs = 5\n";

// A configured node in a scratch directory, and services that record what
// the daemon asks of them. The clock stops the daemon at its second
// watch-only sleep (ClockStopped), after noting who held the node lock at the
// first.
class RunDaemonTest : public ::testing::Test {
 protected:
  // Every service is replaced up front: the GitHub client build always fails, the thread start
  // only records, and discord_main records its arguments and returns discord_outcome_.
  RunDaemonTest() {
    std::filesystem::create_directories(dir_);
    spit(dir_ / "daemon.toml", kRegistry);
    services_.token_sources.environment = &environment_;
    services_.github_client = []() -> Result<github::GitHubClient> { return fail("no GitHub token found"); };
    services_.watch_delivery = std::make_shared<test::ScriptedDelivery>();
    services_.clock = clock_;
    // The returned jthread is empty, so the engine runs only if a test invokes threads_[0] itself.
    services_.start_thread = [this](std::function<void(std::stop_token)> body) {
      events_.push_back("engine thread");
      threads_.push_back(std::move(body));
      return std::jthread();
    };
    services_.log = log_;
    services_.discord_main = [this](Runtime&, const std::filesystem::path& dir, config::DaemonConfig registry,
                                    const credentials::ResolvedToken& token, std::shared_ptr<LogSink> log) -> Status {
      events_.push_back("discord main");
      EXPECT_EQ(dir, dir_);
      // The Discord side writes to the daemon's one log.
      EXPECT_EQ(log, services_.log);
      discord_registry_ = std::move(registry);
      discord_token_ = token;
      return discord_outcome_;
    };
  }

  // An exit code from run_daemon, or the error it returned before the daemon started.
  Result<int> run(std::optional<std::string> flag = std::nullopt) {
    return run_daemon(dir_, std::move(flag), services_);
  }
  // A daemon that does not return: the clock stopped it in watch-only mode.
  void run_to_watch_only(std::optional<std::string> flag = std::nullopt) {
    EXPECT_THROW(run(std::move(flag)), fakes::ClockStopped);
    // Two one-hour waits: the first runs the lock probe, the second has no scripted step and
    // throws.
    EXPECT_EQ(clock_->waits(), (std::vector<std::chrono::milliseconds>{hours(1), hours(1)}));
    ASSERT_TRUE(holder_at_sleep_);
    // The lock must be held by this test process at the first sleep, so watch-only mode keeps the
    // node.
    EXPECT_EQ(holder_at_sleep_->pid, static_cast<std::uint32_t>(::getpid()));
  }
  std::string log() const { return log_->text(); }
  // Index of the first matching event, or events_.size() when there is none, so comparing with
  // size() asserts an event never happened.
  std::size_t event_at(const std::string& event) const {
    return static_cast<std::size_t>(std::find(events_.begin(), events_.end(), event) - events_.begin());
  }
  // The start line as logged, carrying the running process's pid.
  static std::string start_line() { return "daemon v0.23.0 starting (pid " + std::to_string(::getpid()) + ")\n"; }

  test_support::ScratchDir scratch_;
  std::filesystem::path dir_ = scratch_ / "node";
  std::shared_ptr<fakes::MemoryLog> log_ = std::make_shared<fakes::MemoryLog>();
  // The environment the daemon reads; every lookup is noted in `events_`.
  class RecordingEnvironment final : public Environment {
   public:
    RecordingEnvironment(const std::map<std::string, std::string>& variables, std::vector<std::string>& events)
        : variables_(variables), events_(events) {}
    // The lookup is recorded before answering, so reading an unset variable still shows in
    // events_.
    std::optional<std::string> get(std::string_view name) const override {
      events_.push_back("getenv " + std::string(name));
      const auto found = variables_.find(std::string(name));
      if (found == variables_.end()) return std::nullopt;
      return found->second;
    }

   private:
    // Both are references into the fixture: env_ can change between runs and lookups land in the
    // fixture's events_. env_ and events_ are declared before environment_, so both exist when it
    // binds.
    const std::map<std::string, std::string>& variables_;
    std::vector<std::string>& events_;
  };
  std::map<std::string, std::string> env_;
  std::optional<config::DaemonInfo> holder_at_sleep_;
  // A fresh clock that notes who holds the node lock at the first sleep.
  std::shared_ptr<fakes::ManualClock> watch_only_clock() {
    auto clock = std::make_shared<fakes::ManualClock>();
    // The script's only step records the lock holder; value_or turns a probe error into no holder,
    // which fails run_to_watch_only's check.
    clock->script({[this] { holder_at_sleep_ = config::probe_daemon_lock(dir_).value_or(std::nullopt); }});
    return clock;
  }
  std::shared_ptr<fakes::ManualClock> clock_ = watch_only_clock();
  std::vector<std::string> events_;
  RecordingEnvironment environment_{env_, events_};
  DaemonServices services_;
  std::vector<std::function<void(std::stop_token)>> threads_;
  // By default the Discord side fails, so a run that finds a token still ends in watch-only mode
  // unless a test sets another outcome.
  Status discord_outcome_ = fail(Error("not available in this build").wrap("discord client build"));
  std::optional<config::DaemonConfig> discord_registry_;
  std::optional<credentials::ResolvedToken> discord_token_;
};

TEST_F(RunDaemonTest, ANodeWithoutAUsableRegistryIsRefusedBeforeAnythingElse) {
  struct Case {
    const char* name;
    std::optional<std::string> registry;  // none: no daemon.toml
    std::string error;
  };
  const Case cases[] = {
      {"no daemon.toml", std::nullopt,
       "no daemon.toml in " + dir_.string() + " — this node is not configured for the daemon"},
      {"no Project", "guild_id = 1\nprojects = []\n",
       (dir_ / "daemon.toml").string() + ": projects must name at least one owner/repo"},
  };
  for (const auto& c : cases) {
    // Each case starts from no node directory; a refused registry must leave no lock file, no log
    // line and no recorded event.
    std::filesystem::remove_all(dir_);
    if (c.registry) {
      std::filesystem::create_directories(dir_);
      spit(dir_ / "daemon.toml", *c.registry);
    }
    EXPECT_EQ(error_text(run("T")), c.error) << c.name;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "daemon.lock")) << c.name;
    EXPECT_EQ(log(), "") << c.name;
    EXPECT_THAT(events_, IsEmpty()) << c.name;
  }
}

TEST_F(RunDaemonTest, ALockErrorIsReturnedUnchangedAndNotLogged) {
  // A directory where daemon.lock should be makes opening it fail; the error starts with "open
  // <path>: " and nothing is logged.
  std::filesystem::create_directories(dir_ / "daemon.lock");
  EXPECT_THAT(error_text(run()), ::testing::StartsWith("open " + (dir_ / "daemon.lock").string() + ": "));
  EXPECT_EQ(log(), "");
  EXPECT_THAT(events_, IsEmpty());
}

TEST_F(RunDaemonTest, ALiveDaemonKeepsTheNodeAndTheSpawnEndsWithZero) {
  // The test takes the lock itself and writes an info file naming pid 4242; run must return 0, log
  // one refusal and leave the info file byte for byte.
  auto held = LockFile::open(dir_ / "daemon.lock", LockFile::OpenMode::CreateIfMissing);
  ASSERT_TRUE(held && *held);
  ASSERT_EQ((*held)->try_lock(), LockFile::Attempt::Taken);
  const std::string info = "pid = 4242\nversion = \"0.23.0\"\n";
  spit(dir_ / "daemon.info", info);

  EXPECT_EQ(run("T"), 0);
  EXPECT_EQ(log(), "spawn refused: node lock held by a live daemon\n");
  EXPECT_EQ(slurp(dir_ / "daemon.info"), info);
  EXPECT_THAT(events_, IsEmpty());
}

TEST_F(RunDaemonTest, WithoutADiscordTokenItFiresWatchesOnlyAndNeverReturns) {
  run_to_watch_only();
  // Neither a flag nor TESSARY_DISCORD_TOKEN is set, so the log carries the lookup's error and
  // then the watch-only notice.
  EXPECT_EQ(log(), start_line() +
                       "no Discord token (no Discord bot token found: pass --discord-token, set TESSARY_DISCORD_TOKEN, "
                       "or store a generic credential named 'tessary-discord-token' in the Secret Service keyring) — "
                       "watch-only mode, gateway withheld\n");
  // The engine is started before the token is looked for.
  ASSERT_EQ(threads_.size(), 1u);
  EXPECT_LT(event_at("engine thread"), event_at("getenv TESSARY_DISCORD_TOKEN"));
  // event_at returns size(): discord_main was never called.
  EXPECT_EQ(event_at("discord main"), events_.size());
}

TEST_F(RunDaemonTest, TheTokensSourceIsLoggedAndTheGatewaysEndLeavesWatchOnlyMode) {
  struct Case {
    std::optional<std::string> flag;
    std::optional<std::string> env;
    const char* provenance;
    const char* token;
  };
  // A flag is trimmed and beats the environment; a flag of blanks falls through to the
  // environment.
  const Case cases[] = {
      {" flag-token-1 ", std::nullopt, "Flag", "flag-token-1"},
      {std::nullopt, "env-token-2", "Env", "env-token-2"},
      {"flag-token-1", "env-token-2", "Flag", "flag-token-1"},
      {"   ", "env-token-2", "Env", "env-token-2"},
  };
  for (const auto& c : cases) {
    log_->clear();
    // Each case needs a fresh clock with its one probe step, and a cleared log and environment.
    clock_ = watch_only_clock();
    services_.clock = clock_;
    env_.clear();
    if (c.env) env_["TESSARY_DISCORD_TOKEN"] = *c.env;
    // A failing gateway, so each case reaches watch-only mode after discord_main returns.
    discord_outcome_ = fail(Error("Authentication failed").wrap("gateway"));

    run_to_watch_only(c.flag);
    EXPECT_EQ(log(), start_line() + "discord token via " + c.provenance +
                         "\ngateway dead (gateway: Authentication failed) — watch-only mode, board paused\n")
        << c.provenance;
    ASSERT_TRUE(discord_token_);
    EXPECT_EQ(discord_token_->token, c.token);
    // No token text, which both tokens share as "token-", reaches the log in any case.
    EXPECT_THAT(log(), Not(HasSubstr("token-")));
  }
}

TEST_F(RunDaemonTest, AGatewayErrorNeverCarriesTheTokenIntoTheLog) {
  env_["TESSARY_DISCORD_TOKEN"] = "MTIzNDU2.discord-bot-token";
  discord_outcome_ = fail(Error("handshake refused for MTIzNDU2.discord-bot-token").wrap("gateway"));
  run_to_watch_only();
  // The token inside the gateway's error is replaced with *** before the line is written.
  EXPECT_THAT(log(), HasSubstr("gateway dead (gateway: handshake refused for ***) — watch-only mode, board paused\n"));
  EXPECT_THAT(log(), Not(HasSubstr("MTIzNDU2")));
}

TEST_F(RunDaemonTest, AGatewayClientThatStopsEndsTheDaemonWithOneAndFreesTheNode) {
  env_["TESSARY_DISCORD_TOKEN"] = "env-token-2";
  // A gateway client that returns success ends run with 1, without any sleep.
  discord_outcome_ = Status{};
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(log(), start_line() + "discord token via Env\n");
  ASSERT_TRUE(discord_registry_);
  EXPECT_EQ(discord_registry_->projects, config::test::owner_repos({"acme/hub", "acme/tools"}));
  // value_or with a default DaemonInfo makes a probe error fail this check instead of passing as
  // "no holder"; nullopt means the lock is free.
  EXPECT_EQ(config::probe_daemon_lock(dir_).value_or(config::DaemonInfo{}), std::nullopt);
  EXPECT_THAT(clock_->waits(), IsEmpty());
}

// A task that waits on `clock` until `deadline`, owning `held` meanwhile.
boost::asio::awaitable<void> wait_holding(Clock& clock, SteadyTime deadline, std::shared_ptr<int> held) {
  // If the coroutine is destroyed while suspended here, held is released without the increment.
  co_await discord::wait_until(clock, deadline);
  ++*held;
}

TEST_F(RunDaemonTest, WhenTheGatewayClientStopsTheRuntimeGoesWithTheTasksStillWaitingOnIt) {
  env_["TESSARY_DISCORD_TOKEN"] = "env-token-2";
  // Block mode parks real waits, so the spawned task stays suspended on its deadline.
  fakes::ManualClock task_clock(SystemTime{}, fakes::ManualClock::Waits::Block);
  const SteadyTime deadline = task_clock.steady_now() + hours(1);
  std::weak_ptr<int> task_state;
  services_.discord_main = [&](Runtime& runtime, const std::filesystem::path&, config::DaemonConfig,
                               const credentials::ResolvedToken&, std::shared_ptr<LogSink>) -> Status {
    auto held = std::make_shared<int>(0);
    task_state = held;
    // The task owns the only shared_ptr to the int; task_state expires only when the task's frame
    // is destroyed.
    spawn_detached(runtime, wait_holding(task_clock, deadline, std::move(held)), nullptr);
    // Returns only once the task is parked on its deadline, so the gateway "stops" while the task
    // still waits; 20 s only bounds a failing test.
    EXPECT_TRUE(task_clock.await_deadline(deadline, std::chrono::seconds(20)));
    return Status{};
  };
  EXPECT_EQ(run(), 1);
  // The task was destroyed, still waiting, before the daemon returned.
  EXPECT_TRUE(task_state.expired());
  // No waiter is left on the clock once the runtime is gone.
  EXPECT_EQ(task_clock.waiters(), 0u);
}

TEST_F(RunDaemonTest, WhenTheGatewayClientStopsTheEngineEndsTheCallItIsInAndStopsBeforeTheDaemonReturns) {
  env_["TESSARY_DISCORD_TOKEN"] = "env-token-2";
  // The engine runs on a thread of its own, as in production. Its first
  // GitHub client build is held until the engine is asked to stop; the
  // gateway client stops while it is held.
  std::stop_token engine_stop;  // the engine thread's own, used on that thread only
  std::atomic<bool> engine_returned = false;
  std::promise<void> held;
  services_.start_thread = [&](std::function<void(std::stop_token)> body) {
    // A real thread; its stop token is copied out so the GitHub factory, running on this thread,
    // can wait on it.
    return std::jthread([&, body = std::move(body)](std::stop_token stop) {
      engine_stop = stop;
      try {
        // engine_returned is set only on a normal return; a swallowed ClockStopped leaves it false
        // and fails the test.
        body(std::move(stop));
        engine_returned = true;
      } catch (const fakes::ClockStopped&) {  // an engine that slept on: its clock has no step left
      }
    });
  };
  int builds = 0;
  services_.github_client = [&]() -> Result<github::GitHubClient> {
    // Only the first build blocks: it signals discord_main, then waits on the engine's stop token
    // until a stop is requested or 20 s pass.
    if (++builds == 1) {
      held.set_value();
      std::mutex mutex;
      std::condition_variable_any never_notified;
      std::unique_lock lock(mutex);
      // The patience only bounds a failing test.
      never_notified.wait_for(lock, engine_stop, std::chrono::seconds(20), [] { return false; });
    }
    return fail("no GitHub token found");
  };
  services_.discord_main = [&](Runtime&, const std::filesystem::path&, config::DaemonConfig,
                               const credentials::ResolvedToken&, std::shared_ptr<LogSink>) -> Status {
    // discord_main returns only once the engine is inside the held build, so the stop request
    // lands during it.
    EXPECT_EQ(held.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    return Status{};
  };

  EXPECT_EQ(run(), 1);
  EXPECT_TRUE(engine_returned);
  // The held call ran to its end and its line was written; the pass then
  // ended without a sleep.
  EXPECT_EQ(log_->lines().back(), "watch engine: no GitHub client: no GitHub token found");
  // After the stop the engine made no second attempt.
  EXPECT_EQ(builds, 1);
  EXPECT_THAT(clock_->waits(), IsEmpty());
}

TEST_F(RunDaemonTest, TheEngineThreadWorksOnItsOwnCopyOfTheRegistry) {
  env_["TESSARY_DISCORD_TOKEN"] = "env-token-2";
  run_to_watch_only();
  ASSERT_EQ(threads_.size(), 1u);
  log_->clear();
  // The clock has no step left: the engine stops at its first sleep.
  EXPECT_THROW(threads_[0](std::stop_token()), fakes::ClockStopped);
  EXPECT_EQ(log(),
            "watch engine started (2 repos, 10s) — independent of the gateway\n"
            "watch engine: no GitHub client: no GitHub token found\n");
}

}  // namespace
}  // namespace tess::daemon
