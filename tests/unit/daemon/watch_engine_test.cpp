#include "daemon/watch_engine.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "config/registry.hpp"
#include "fakes/fake_github.hpp"
#include "fakes/manual_clock.hpp"
#include "fakes/memory_log.hpp"
#include "github/client.hpp"
#include "http/transport.hpp"
#include "requests/watch_registry.hpp"
#include "support/github_clients.hpp"
#include "support/test_support.hpp"
#include "unit/config/owner_repo_values.hpp"
#include "unit/daemon/daemon_fakes.hpp"

namespace tess::daemon {
namespace {

using test_support::spit;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using Lines = std::vector<std::string>;
using Steps = std::vector<std::function<void()>>;
using std::chrono::seconds;

config::DaemonConfig registry_of(const Lines& projects, std::uint64_t interval) {
  return config::DaemonConfig{1, config::test::owner_repos(projects), interval};
}

// acme/hub and acme/tools on the fake, each with its tracking issue #1 and
// one Watch on the missing #99: every pass over either says so in one line.
class WatchEngineTest : public ::testing::Test {
 protected:
  WatchEngineTest() {
    for (const std::string repo : {"hub", "tools"}) {
      fake_.add_repo("acme", repo);
      fake_.add_issue("acme", repo,
                      {{"title", "Watch registry"}, {"labels", {std::string(requests::kTrackingLabelName)}}});
      const requests::Watch watch{"agent-7", "acme", repo, 99, {}, true, "backlog", "shell-3"};
      fake_.add_comment("acme", repo, 1, requests::format_watch_comment(watch));
    }
  }

  static std::string unread(const std::string& repo) {
    return "watch acme/" + repo + ": acme/" + repo + "#99: target read failed: GitHub API error 404: Not Found";
  }

  void write_registry(const config::DaemonConfig& registry) {
    ASSERT_TRUE(config::save_daemon_config(dir_.path(), registry));
  }
  std::string registry_path() const { return (dir_ / "daemon.toml").string(); }

  GitHubClientFactory fake_clients(const std::string& token = "t0") {
    return [this, make = github::test::fake_github_clients(fake_, {token})]() {
      ++clients_;
      return make();
    };
  }

  // Runs the loop from `start` for one pass more than there are steps; each
  // step runs while the engine sleeps. The lines it logged.
  Lines run(const config::DaemonConfig& start, Steps steps = {}, GitHubClientFactory clients = nullptr) {
    clock_ = std::make_shared<fakes::ManualClock>();
    clock_->script(std::move(steps));
    WatchEngineSetup setup{dir_.path(), log_, clients ? std::move(clients) : fake_clients(), delivery_, clock_};
    EXPECT_THROW(watch_engine_loop(std::move(setup), start), fakes::ClockStopped);
    return log_->lines();
  }

  test_support::ScratchDir dir_;
  std::shared_ptr<fakes::MemoryLog> log_ = std::make_shared<fakes::MemoryLog>();
  fakes::FakeGitHub fake_;
  std::shared_ptr<test::ScriptedDelivery> delivery_ = std::make_shared<test::ScriptedDelivery>();
  std::shared_ptr<fakes::ManualClock> clock_;
  int clients_ = 0;
};

TEST_F(WatchEngineTest, AnnouncesItselfAndSleepsAtLeastTenSecondsAfterEachPass) {
  struct Case {
    std::uint64_t configured;
    std::uint64_t slept;
  };
  for (const Case c : {Case{0, 10}, Case{9, 10}, Case{10, 10}, Case{11, 11}, Case{60, 60}}) {
    log_->clear();
    const auto registry = registry_of({"acme/hub"}, c.configured);
    write_registry(registry);
    EXPECT_EQ(run(registry, {[] {}}),
              (Lines{"watch engine started (1 repos, " + std::to_string(c.slept) + "s) — independent of the gateway",
                     unread("hub"), unread("hub")}))
        << c.configured;
    EXPECT_EQ(clock_->waits(), (std::vector<std::chrono::milliseconds>{seconds(c.slept), seconds(c.slept)}))
        << c.configured;
  }
}

TEST_F(WatchEngineTest, AnIntervalBeyondAnyLifetimeSleepsForDecadesNotAtOnce) {
  // The sleep's deadline is measured on the monotonic clock; an interval that
  // overflowed it would come round as no wait at all and a pass in a loop.
  for (const std::uint64_t configured : {std::uint64_t{3'000'000'000'000}, std::uint64_t{9'223'372'036'854'775'807}}) {
    log_->clear();
    const auto registry = registry_of({"acme/hub"}, configured);
    write_registry(registry);
    EXPECT_THAT(run(registry, {[] {}}), ElementsAre("watch engine started (1 repos, " + std::to_string(configured) +
                                                        "s) — independent of the gateway",
                                                    unread("hub"), unread("hub")))
        << configured;
    ASSERT_EQ(clock_->waits().size(), 2u) << configured;
    for (const auto slept : clock_->waits()) EXPECT_GE(slept, std::chrono::years(50)) << configured;
  }
}

TEST_F(WatchEngineTest, AReorderedRegistryIsAnnouncedAndRunInItsNewOrder) {
  const auto registry = registry_of({"acme/hub", "acme/tools"}, 10);
  write_registry(registry);
  const Lines lines = run(registry, {[&] { write_registry(registry_of({"acme/tools", "acme/hub"}, 10)); }});
  EXPECT_THAT(lines, ElementsAre("watch engine started (2 repos, 10s) — independent of the gateway", unread("hub"),
                                 unread("tools"), "watch engine: registry reloaded — 2 repos (acme/tools, acme/hub)",
                                 unread("tools"), unread("hub")));
}

TEST_F(WatchEngineTest, AnIntervalOnlyChangeIsSilentAndHoldsForThatPassesSleep) {
  write_registry(registry_of({"acme/hub", "acme/tools"}, 30));
  const Lines lines = run(registry_of({"acme/hub", "acme/tools"}, 60), {[&] {
                            write_registry(registry_of({"acme/hub", "acme/tools"}, 45));
                          }});
  EXPECT_THAT(lines, ElementsAre("watch engine started (2 repos, 60s) — independent of the gateway", unread("hub"),
                                 unread("tools"), unread("hub"), unread("tools")));
  EXPECT_EQ(clock_->waits(), (std::vector<std::chrono::milliseconds>{seconds(30), seconds(45)}));
}

TEST_F(WatchEngineTest, AMissingOrBrokenRegistryKeepsTheLastProjectsAndInterval) {
  const auto registry = registry_of({"acme/hub", "acme/tools"}, 20);
  write_registry(registry);
  const Lines lines =
      run(registry, {[&] { std::filesystem::remove(dir_ / "daemon.toml"); },
                     [&] { spit(dir_ / "daemon.toml", "guild_id = 1\nprojects = []\npoll_interval_secs = 5\n"); },
                     [&] { spit(dir_ / "daemon.toml", "projects = [\"acme/hub\"\n"); }});
  const std::vector<::testing::Matcher<std::string>> expected{
      "watch engine started (2 repos, 20s) — independent of the gateway",
      unread("hub"),
      unread("tools"),
      "watch engine: daemon.toml gone — keeping the last registry",
      unread("hub"),
      unread("tools"),
      "watch engine: registry reload failed (" + registry_path() +
          ": projects must name at least one owner/repo) — keeping the last",
      unread("hub"),
      unread("tools"),
      ::testing::AllOf(StartsWith("watch engine: registry reload failed (parse " + registry_path() + ": "),
                       ::testing::EndsWith(") — keeping the last")),
      unread("hub"),
      unread("tools")};
  EXPECT_THAT(lines, ElementsAreArray(expected));
  EXPECT_EQ(clock_->waits(), std::vector<std::chrono::milliseconds>(4, seconds(20)));
}

TEST_F(WatchEngineTest, WithoutAGitHubClientEachPassSaysSoOnce) {
  const auto registry = registry_of({"acme/hub", "acme/tools", "acme/third"}, 10);
  write_registry(registry);
  const auto no_token = [this]() -> Result<github::GitHubClient> {
    ++clients_;
    return fail("no GitHub token found: pass --token, …");
  };
  const std::string line = "watch engine: no GitHub client: no GitHub token found: pass --token, …";
  EXPECT_THAT(run(registry, {[] {}}, no_token),
              ElementsAre("watch engine started (3 repos, 10s) — independent of the gateway", line, line));
  EXPECT_EQ(clients_, 2);
}

TEST_F(WatchEngineTest, AProjectsFailureLeavesTheOthersTheirPass) {
  fake_.add_repo("acme", "broken");
  fake_.add_repo("acme", "bare");
  fake_.script({"GET", "/repos/acme/broken/issues", 500, R"({"message":"Server Error"})"});
  const auto registry = registry_of({"acme/broken", "acme/bare", "acme/hub"}, 10);
  write_registry(registry);
  // A repository without a tracking issue says nothing at all.
  EXPECT_THAT(run(registry),
              ElementsAre("watch engine started (3 repos, 10s) — independent of the gateway",
                          "watch acme/broken: cycle failed: GitHub API error 500: Server Error", unread("hub")));
  EXPECT_EQ(clients_, 3);
}

TEST_F(WatchEngineTest, ProjectsThatAreNoOwnerRepoNeverReachAPass) {
  // The registry is split where it is read: one Project that breaks the rule
  // keeps the last Projects whole.
  const auto registry = registry_of({"acme/hub"}, 10);
  spit(dir_ / "daemon.toml", "guild_id = 1\nprojects = [\"nohub\", \"/hub\", \"acme/\", \"acme/tools\"]\n");
  EXPECT_THAT(run(registry), ElementsAre("watch engine started (1 repos, 10s) — independent of the gateway",
                                         "watch engine: registry reload failed (" + registry_path() +
                                             ": project 'nohub' is not owner/repo) — keeping the last",
                                         unread("hub")));
  EXPECT_EQ(clients_, 1);
}

TEST_F(WatchEngineTest, TheTokenNeverReachesTheLog) {
  fakes::Scripted echo{"GET", "/repos/acme/hub/issues", 502,
                       "proxy error; request was: Authorization: Bearer gho_s3cr3tTokenValue", "text/plain"};
  fake_.script(echo);
  const auto registry = registry_of({"acme/hub"}, 10);
  write_registry(registry);
  EXPECT_THAT(run(registry, {}, fake_clients("gho_s3cr3tTokenValue")),
              ElementsAre(StartsWith("watch engine started"),
                          "watch acme/hub: cycle failed: GitHub API error 502: proxy error; request was: "
                          "Authorization: Bearer ***"));
}

TEST_F(WatchEngineTest, ATokenResolvedAnewAfterA401IsKeptOutToo) {
  fake_.script({"GET", "/repos/acme/hub/issues", 401, R"({"message":"Bad credentials"})"});
  fake_.script({"GET", "/repos/acme/hub/issues", 502, "upstream saw gho_firstTokenValue then gho_secondTokenValue",
                "text/plain"});
  const auto registry = registry_of({"acme/hub"}, 10);
  write_registry(registry);
  const GitHubClientFactory rotating =
      github::test::fake_github_clients(fake_, {"gho_firstTokenValue", "gho_secondTokenValue"});
  EXPECT_THAT(run(registry, {}, rotating),
              ElementsAre(StartsWith("watch engine started"),
                          "watch acme/hub: cycle failed: GitHub API error 502: upstream saw *** then ***"));
}

// A delivery that fails by throwing, as no delivery should.
class ThrowingDelivery final : public WatchDelivery {
 public:
  DeliveryOutcome watch_deliver(const std::string&, const std::string&) override {
    throw std::runtime_error("pipe broke while sending with gho_s3cr3tTokenValue");
  }
};

TEST_F(WatchEngineTest, AFailureThrownInOnePassLeavesTheEngineRunning) {
  // acme/hub#2 is due to fire; its delivery throws.
  fake_.add_issue("acme", "hub", {{"title", "Crash"}, {"labels", {"state: WIP"}}});
  fake_.add_comment("acme", "hub", 1,
                    requests::format_watch_comment({"agent-7", "acme", "hub", 2, {}, true, "eval", "shell-3"}));
  const auto registry = registry_of({"acme/hub", "acme/tools"}, 10);
  write_registry(registry);

  clock_ = std::make_shared<fakes::ManualClock>();
  clock_->script({[] {}});
  WatchEngineSetup setup{dir_.path(), log_, fake_clients("gho_s3cr3tTokenValue"), std::make_shared<ThrowingDelivery>(),
                         clock_};
  EXPECT_THROW(watch_engine_loop(std::move(setup), registry), fakes::ClockStopped);
  const Lines lines = log_->lines();
  // The pass over acme/hub is lost whole, its earlier line included.
  const std::string failed = "watch acme/hub: cycle failed: pipe broke while sending with ***";
  EXPECT_THAT(lines, ElementsAre("watch engine started (2 repos, 10s) — independent of the gateway", failed,
                                 unread("tools"), failed, unread("tools")));
}

TEST_F(WatchEngineTest, AStopWakesTheSleepingEngineAndEndsIt) {
  const auto registry = registry_of({"acme/hub"}, 60);
  write_registry(registry);
  clock_ = std::make_shared<fakes::ManualClock>(SystemTime{}, fakes::ManualClock::Waits::Block);
  WatchEngineSetup setup{dir_.path(), log_, fake_clients(), delivery_, clock_};
  std::promise<void> returned;
  std::future<void> outcome = returned.get_future();
  std::jthread engine([&](std::stop_token stop) {
    try {
      watch_engine_loop(std::move(setup), registry, std::move(stop));
      returned.set_value();
    } catch (...) {
      returned.set_exception(std::current_exception());
    }
  });
  ASSERT_TRUE(clock_->await_waits(1));

  engine.request_stop();
  const bool ended = outcome.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  // An engine the stop did not wake is ended by the clock, so that this fails instead of hanging.
  if (!ended) clock_->stop();
  EXPECT_TRUE(ended);
  EXPECT_NO_THROW(outcome.get());
  EXPECT_EQ(clock_->steady_now(), SteadyTime{});
  EXPECT_THAT(log_->lines(),
              ElementsAre("watch engine started (1 repos, 60s) — independent of the gateway", unread("hub")));
}

TEST_F(WatchEngineTest, AStopDuringAPassEndsItOnceTheProjectUnderWayIsDone) {
  const auto registry = registry_of({"acme/hub", "acme/tools"}, 10);
  write_registry(registry);
  const std::string started = "watch engine started (2 repos, 10s) — independent of the gateway";
  struct Case {
    int stopped_in_client;  // the stop is requested while this Project's client is built
    Lines lines;
  };
  for (const Case& c : {Case{1, {started, unread("hub")}}, Case{2, {started, unread("hub"), unread("tools")}}}) {
    log_->clear();
    clients_ = 0;
    std::stop_source stop;
    GitHubClientFactory clients = [&, make = fake_clients()]() {
      auto client = make();
      if (clients_ == c.stopped_in_client) stop.request_stop();
      return client;
    };
    clock_ = std::make_shared<fakes::ManualClock>();
    clock_->script({});  // a sleep ends the loop with ClockStopped
    WatchEngineSetup setup{dir_.path(), log_, std::move(clients), delivery_, clock_};
    EXPECT_NO_THROW(watch_engine_loop(std::move(setup), registry, stop.get_token())) << c.stopped_in_client;
    EXPECT_EQ(log_->lines(), c.lines) << c.stopped_in_client;
    // Nor does it sleep before it returns.
    EXPECT_THAT(clock_->waits(), IsEmpty()) << c.stopped_in_client;
  }
}

}  // namespace
}  // namespace tess::daemon
