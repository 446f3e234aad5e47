#include "daemon/discord_client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "daemon/ready.hpp"
#include "unit/daemon/daemon_fakes.hpp"
#include "unit/daemon/hub_fixture.hpp"

namespace tess::daemon {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

TEST(RuntimeTest, BlockingJobsGiveTheirResultsAndAThrowBecomesAnError) {
  auto runtime = std::move(Runtime::start(2, 2).value());
  Runtime& rt = *runtime;
  std::thread::id job_thread;
  auto task = [&]() -> boost::asio::awaitable<Status> {
    const std::thread::id task_thread = std::this_thread::get_id();
    const Result<int> value = co_await run_blocking(rt, [&] {
      job_thread = std::this_thread::get_id();
      return 42;
    });
    EXPECT_EQ(value, 42);
    EXPECT_NE(job_thread, task_thread);

    const Status done = co_await run_blocking(rt, [] {});
    EXPECT_TRUE(done);
    const Result<std::string> refused = co_await run_blocking(rt, []() -> Result<std::string> { return fail("no"); });
    EXPECT_EQ(refused.error().full(), "no");
    const Result<int> thrown = co_await run_blocking(rt, []() -> int { throw std::runtime_error("boom"); });
    EXPECT_EQ(thrown.error().full(), "blocking job failed: boom");
    const Status odd = co_await run_blocking(rt, [] { throw 7; });
    EXPECT_EQ(odd.error().full(), "blocking job failed: unknown failure");
    co_return Status{};
  };
  EXPECT_TRUE(rt.block_on(task()));

  auto throwing = []() -> boost::asio::awaitable<Status> {
    throw std::runtime_error("lost");
    co_return Status{};
  };
  EXPECT_EQ(rt.block_on(throwing()).error().full(), "async main failed: lost");
}

// Records the events its handlers were given; the MESSAGE_CREATE handler
// throws for a message whose content is "throw".
class RecordingHandlers {
 public:
  EventHandlers handlers() {
    return EventHandlers{record("READY"),          record("MESSAGE_CREATE"),       record("MESSAGE_UPDATE"),
                         record("MESSAGE_DELETE"), record("MESSAGE_REACTION_ADD"), record("INTERACTION_CREATE")};
  }
  bool await_count(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, test::kPatience, [&] { return seen_.size() >= count; });
  }
  std::vector<std::pair<std::string, json::Value>> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  EventHandler record(std::string event) {
    return
        [this, event](std::shared_ptr<HubHandler>, GatewayContext, json::Value data) -> boost::asio::awaitable<void> {
          {
            std::lock_guard lock(mutex_);
            seen_.emplace_back(event, data);
          }
          changed_.notify_all();
          if (data.value("content", "") == "throw") throw std::runtime_error("handler blew up");
          co_return;
        };
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, json::Value>> seen_;
};

// A gateway session that sends its scripted dispatches as soon as it starts
// and then ends with its outcome.
class FakeGateway {
 public:
  struct Started {
    std::string url;
    discord::GatewayOptions options;
  };
  std::vector<discord::GatewayDispatch> dispatches;
  Status outcome;
  std::vector<Started> started;

  GatewayRunner runner() {
    return [this](boost::asio::any_io_executor, std::string url, discord::GatewayOptions options,
                  discord::DispatchSink sink) -> boost::asio::awaitable<Status> {
      started.push_back({std::move(url), std::move(options)});
      for (const auto& dispatch : dispatches) sink(dispatch);
      co_return outcome;
    };
  }
};

discord::GatewayDispatch dispatch(std::string name, json::Value data = json::Value::object()) {
  static std::uint64_t sequence = 0;
  return discord::GatewayDispatch{std::move(name), std::move(data), ++sequence, std::nullopt};
}

class DiscordClientStartTest : public test::HubFixture {
 protected:
  DiscordClientStartTest() {
    rest_.answer("GET /gateway/bot", 200, R"({"url":"wss://gateway.discord.test","shards":1})");
  }

  Status run_client(std::string token = "T0KEN-for-tests") {
    return runtime_->block_on(run_discord_client(*runtime_, dir_, handler_->config, std::move(token), services_,
                                                 gateway_.runner(), recorded_.handlers()));
  }

  FakeGateway gateway_;
  RecordingHandlers recorded_;
};

TEST_F(DiscordClientStartTest, TheGatewayRunsAsOneShardWithTheDaemonsIntentsAtTheAddressDiscordGives) {
  EXPECT_TRUE(run_client());
  ASSERT_EQ(gateway_.started.size(), 1u);
  EXPECT_EQ(gateway_.started[0].url, "wss://gateway.discord.test");
  EXPECT_EQ(gateway_.started[0].options.token, "T0KEN-for-tests");
  EXPECT_EQ(gateway_.started[0].options.intents, 34305u);
  EXPECT_EQ(gateway_.started[0].options.shard_id, 0u);
  EXPECT_EQ(gateway_.started[0].options.shard_count, 1u);
  EXPECT_EQ(gateway_.started[0].options.clock, clock_);
  const auto fetched = rest_.requests_to("GET", "/gateway/bot");
  ASSERT_EQ(fetched.size(), 1u);
  EXPECT_EQ(fetched[0].authorization, "Bot T0KEN-for-tests");
}

TEST_F(DiscordClientStartTest, HowTheClientFailsNamesWhereItFailed) {
  struct Case {
    const char* name;
    std::string token;
    std::optional<std::pair<long, std::string>> gateway_bot;  // the answer to GET /gateway/bot
    Status outcome;
    std::string opens_with;
    std::size_t sessions;
  };
  const Case cases[] = {
      {"no token", "", std::nullopt, Status{}, "discord client build: ", 0},
      {"address refused", "T0KEN-for-tests",
       std::pair<long, std::string>{401, R"({"message":"401: Unauthorized","code":0})"}, Status{},
       "gateway: Discord GET /gateway/bot: ", 0},
      {"address unreadable", "T0KEN-for-tests", std::pair<long, std::string>{200, R"({"shards":1})"}, Status{},
       "gateway: missing field `url`", 0},
      {"fatal close", "T0KEN-for-tests", std::nullopt, fail("close code 4014: disallowed intents"),
       "gateway: close code 4014: disallowed intents", 1},
  };
  for (const auto& c : cases) {
    gateway_.started.clear();
    gateway_.outcome = c.outcome;
    if (c.gateway_bot) rest_.replace("GET /gateway/bot", c.gateway_bot->first, c.gateway_bot->second);
    const Status ended = run_client(c.token);
    ASSERT_FALSE(ended) << c.name;
    EXPECT_THAT(ended.error().full(), StartsWith(c.opens_with)) << c.name;
    EXPECT_EQ(gateway_.started.size(), c.sessions) << c.name;
    // A good address again for the next case.
    rest_.replace("GET /gateway/bot", 200, R"({"url":"wss://gateway.discord.test"})");
  }
}

TEST_F(DiscordClientStartTest, EachRoutedEventReachesItsHandlerAndNoOtherEventRunsAnything) {
  gateway_.dispatches = {
      dispatch("TYPING_START"),
      dispatch("PRESENCE_UPDATE"),
      dispatch("GUILD_MEMBER_UPDATE"),
      dispatch("CHANNEL_CREATE"),
      dispatch("GUILD_CREATE"),
      dispatch("RESUMED"),
      dispatch("READY", {{"v", 10}}),
      dispatch("MESSAGE_CREATE", {{"id", "1"}}),
      dispatch("MESSAGE_UPDATE", {{"id", "2"}}),
      dispatch("MESSAGE_DELETE", {{"id", "3"}}),
      dispatch("MESSAGE_REACTION_ADD", {{"message_id", "4"}}),
      dispatch("INTERACTION_CREATE", {{"id", "5"}}),
  };
  EXPECT_TRUE(run_client());
  ASSERT_TRUE(recorded_.await_count(6));
  std::map<std::string, json::Value> by_event;
  for (const auto& [event, data] : recorded_.seen()) by_event[event] = data;
  EXPECT_EQ(by_event.size(), 6u);
  EXPECT_EQ(by_event["READY"], (json::Value{{"v", 10}}));
  EXPECT_EQ(by_event["MESSAGE_CREATE"], (json::Value{{"id", "1"}}));
  EXPECT_EQ(by_event["MESSAGE_UPDATE"], (json::Value{{"id", "2"}}));
  EXPECT_EQ(by_event["MESSAGE_DELETE"], (json::Value{{"id", "3"}}));
  EXPECT_EQ(by_event["MESSAGE_REACTION_ADD"], (json::Value{{"message_id", "4"}}));
  EXPECT_EQ(by_event["INTERACTION_CREATE"], (json::Value{{"id", "5"}}));

  // The routing answer itself: only the six events have a handler.
  const EventHandlers handlers = recorded_.handlers();
  for (const char* name : {"TYPING_START", "PRESENCE_UPDATE", "GUILD_MEMBER_UPDATE", "CHANNEL_CREATE", "RESUMED"})
    EXPECT_FALSE(route_dispatch(handler_, context_, handlers, dispatch(name))) << name;
  EXPECT_THAT(rest_.requests_to("GET", "/oauth2/applications/@me"), IsEmpty());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "daemon.log"));
}

TEST_F(DiscordClientStartTest, AHandlerThatThrowsIsLoggedAndEndsNothing) {
  gateway_.dispatches = {
      dispatch("MESSAGE_CREATE", {{"content", "throw"}}),
      dispatch("MESSAGE_CREATE", {{"content", "fine"}}),
      dispatch("INTERACTION_CREATE"),
  };
  EXPECT_TRUE(run_client());
  ASSERT_TRUE(recorded_.await_count(3));
  ASSERT_TRUE(await_log("gateway event MESSAGE_CREATE failed: handler blew up\n"));
  EXPECT_EQ(log(), "gateway event MESSAGE_CREATE failed: handler blew up\n");
  EXPECT_EQ(recorded_.seen().size(), 3u);
}

// A frame the gateway could not read comes as a dispatch with only its name:
// the event is logged as failed, as a record that does not read is, and its
// handler never runs; an event without a handler is left alone as ever.
TEST_F(DiscordClientStartTest, AnUnreadableEventIsLoggedAsFailedAndItsHandlerNeverRuns) {
  discord::GatewayDispatch deep = dispatch("INTERACTION_CREATE", nullptr);
  deep.unreadable = Error("JSON nesting deeper than 64 levels at byte 480");
  discord::GatewayDispatch unhandled = dispatch("GUILD_CREATE", nullptr);
  unhandled.unreadable = Error("JSON nesting deeper than 64 levels at byte 90");
  gateway_.dispatches = {deep, unhandled, dispatch("INTERACTION_CREATE", {{"id", "6"}})};
  EXPECT_TRUE(run_client());
  ASSERT_TRUE(recorded_.await_count(1));
  ASSERT_TRUE(await_log("gateway event INTERACTION_CREATE failed: JSON nesting deeper than 64 levels at byte 480\n"));
  EXPECT_EQ(log(), "gateway event INTERACTION_CREATE failed: JSON nesting deeper than 64 levels at byte 480\n");
  const auto seen = recorded_.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].second, (json::Value{{"id", "6"}}));
}

// The whole daemon over the fake gateway: what the process does when the
// gateway ends, with a READY that came before.
class DaemonOverGatewayTest : public DiscordClientStartTest {
 protected:
  DaemonOverGatewayTest() {
    environment_.variables["TESSARY_DISCORD_TOKEN"] = "T0KEN-for-tests";
    daemon_.token_sources.environment = &environment_;
    daemon_.github_client = []() -> Result<github::GitHubClient> { return fail("no GitHub token found"); };
    daemon_.watch_delivery = std::make_shared<test::ScriptedDelivery>();
    daemon_.start_thread = [this](std::function<void()>) { ++engine_threads_; };
    EventHandlers handlers;
    handlers.ready = [](std::shared_ptr<HubHandler> handler, GatewayContext context,
                        json::Value) -> boost::asio::awaitable<void> {
      discord::Ready ready;
      ready.user = discord::User{test::kBot, "tessbot", std::nullopt, true};
      ready.application_id = 4242;
      co_await on_ready(std::move(handler), std::move(context), std::move(ready));
    };
    daemon_.discord_main = discord_main(*services_, gateway_.runner(), handlers);
  }

  struct MapEnvironment final : Environment {
    std::map<std::string, std::string> variables;
    std::optional<std::string> get(std::string_view name) const override {
      const auto found = variables.find(std::string(name));
      if (found == variables.end()) return std::nullopt;
      return found->second;
    }
  };
  MapEnvironment environment_;
  DaemonServices daemon_;
  int engine_threads_ = 0;
};

TEST_F(DaemonOverGatewayTest, ADeadGatewayLeavesWatchOnlyModeWithThePollLoopStillRunning) {
  gateway_.dispatches = {dispatch("READY")};
  gateway_.outcome = fail("close code 4014: disallowed intents");
  std::string log_in_watch_only;
  daemon_.clock = std::make_shared<test::StepClock>(std::vector<std::function<void()>>{
      [&] {
        // Main thread asleep in watch-only mode: the loop a READY started
        // reaches its sleep all the same.
        EXPECT_TRUE(clock_->await_waits(1));
        log_in_watch_only = log();
      },
      [&] { clock_->close(); },
  });
  EXPECT_THROW(run_daemon(dir_, std::nullopt, daemon_), test::Stopped);

  EXPECT_EQ(engine_threads_, 1);
  const auto lines = test::lines_of(log_in_watch_only);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "daemon v0.23.0 starting (pid " + std::to_string(::getpid()) + ")");
  EXPECT_EQ(lines[1], "discord token via Env");
  EXPECT_THAT(
      log_in_watch_only,
      HasSubstr("gateway dead (gateway: close code 4014: disallowed intents) — watch-only mode, board paused\n"));
  EXPECT_THAT(log_in_watch_only, HasSubstr("poll loop started (1 projects, 60s)\ncycle: ⚙hub begin\n"));
}

TEST_F(DaemonOverGatewayTest, AGatewayThatStopsWithoutErrorEndsTheDaemonWithOne) {
  daemon_.clock = std::make_shared<test::StepClock>();
  EXPECT_EQ(run_daemon(dir_, std::nullopt, daemon_), 1);
  EXPECT_EQ(gateway_.started.size(), 1u);
  EXPECT_THAT(log(), Not(HasSubstr("gateway dead")));
}

}  // namespace
}  // namespace tess::daemon
