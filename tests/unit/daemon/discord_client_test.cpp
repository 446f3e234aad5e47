/*
 * Tests the daemon's Discord side: Runtime's blocking-job bridge, and the startup of
 * run_discord_client against a scripted REST answer for GET /gateway/bot and a fake gateway
 * session. It also covers routing gateway dispatches to handlers through EventRoutes, the daemon's
 * own route table including its upkeep of role names, and what run_daemon does when the gateway
 * ends. FakeGateway feeds its scripted dispatches into the sink the client hands it.
 * RecordingHandlers records what reached each handler on the handler's own task, so tests wait on
 * it or on the log with a timeout before checking.
 */
#include "daemon/discord_client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "daemon/ready.hpp"
#include "fakes/manual_clock.hpp"
#include "unit/daemon/daemon_fakes.hpp"
#include "unit/daemon/hub_fixture.hpp"

namespace tess::daemon {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// run_blocking runs a callable on a thread other than the awaiting coroutine's and turns its
// outcome into a Result or Status.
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

    // A void callable gives a successful Status.
    const Status done = co_await run_blocking(rt, [] {});
    EXPECT_TRUE(done);
    // A callable that returns a Result has its error passed through without the "blocking job
    // failed" prefix.
    const Result<std::string> refused = co_await run_blocking(rt, []() -> Result<std::string> { return fail("no"); });
    EXPECT_EQ(refused.error().full(), "no");
    const Result<int> thrown = co_await run_blocking(rt, []() -> int { throw std::runtime_error("boom"); });
    EXPECT_EQ(thrown.error().full(), "blocking job failed: boom");
    // An exception that is not a std::exception still becomes an error, with a fixed text in place
    // of what().
    const Status odd = co_await run_blocking(rt, [] { throw 7; });
    EXPECT_EQ(odd.error().full(), "blocking job failed: unknown failure");
    co_return Status{};
  };
  EXPECT_TRUE(rt.block_on(task()));

  auto throwing = []() -> boost::asio::awaitable<Status> {
    throw std::runtime_error("lost");
    co_return Status{};
  };
  // block_on catches an exception escaping the top-level coroutine and returns it as an "async
  // main failed" error instead of rethrowing it.
  EXPECT_EQ(rt.block_on(throwing()).error().full(), "async main failed: lost");
}

// Records the events its handlers were given; a handler throws for a message
// whose content is "throw" and fails for one whose content is "fail".
class RecordingHandlers {
 public:
  // Builds a new route table on each call. Every route records into this one object, so the object
  // must outlive any client run that uses the routes.
  EventRoutes handlers() {
    EventRoutes routes;
    for (const char* event :
         {"READY", "MESSAGE_CREATE", "MESSAGE_UPDATE", "MESSAGE_DELETE", "MESSAGE_REACTION_ADD", "INTERACTION_CREATE"})
      routes.push_back({event, record(event)});
    return routes;
  }
  // Returns false after kPatience rather than blocking, so a missing event fails the caller's
  // ASSERT instead of hanging the test.
  bool await_count(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, test::kPatience, [&] { return seen_.size() >= count; });
  }
  std::vector<std::pair<std::string, json::Value>> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  // The event is recorded and waiters are woken before the handler throws or fails, so failing
  // dispatches are still counted.
  EventTask record(std::string event) {
    return
        [this, event](std::shared_ptr<HubHandler>, GatewayContext, json::Value data) -> boost::asio::awaitable<Status> {
          {
            std::lock_guard lock(mutex_);
            seen_.emplace_back(event, data);
          }
          changed_.notify_all();
          if (data.value("content", "") == "throw") throw std::runtime_error("handler blew up");
          // A failure with one wrapped cause, so the log line shows both parts of the chain.
          if (data.value("content", "") == "fail") co_return fail(Error("no such channel").wrap("handler gave up"));
          co_return Status{};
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
  // Played into the sink in order, all before the session ends.
  std::vector<discord::GatewayDispatch> dispatches;
  Status outcome;
  // One entry per session start, holding the URL and options the client chose.
  std::vector<Started> started;

  // The runner captures `this`, so the FakeGateway must outlive every session it starts. Each
  // session records its start, calls the sink once per dispatch and then returns `outcome`.
  GatewayRunner runner() {
    return [this](boost::asio::any_io_executor, std::string url, discord::GatewayOptions options,
                  discord::DispatchSink sink) -> boost::asio::awaitable<Status> {
      started.push_back({std::move(url), std::move(options)});
      for (const auto& dispatch : dispatches) sink(dispatch);
      co_return outcome;
    };
  }
};

// A dispatch as the gateway hands it on; the daemon never reads its sequence number.
discord::GatewayDispatch dispatch(std::string name, json::Value data = json::Value::object()) {
  // The sequence number is fixed at 1, and no unreadable error is set.
  return discord::GatewayDispatch{std::move(name), std::move(data), 1, std::nullopt};
}

// The data of GUILD_ROLE_CREATE and GUILD_ROLE_UPDATE: the guild and the whole role.
json::Value role_event(const char* guild, const char* id, const char* name) {
  return json::Value{{"guild_id", guild},
                     {"role",
                      {{"id", id},
                       {"name", name},
                       {"color", 0},
                       {"hoist", false},
                       {"position", 3},
                       {"permissions", "0"},
                       {"managed", false},
                       {"mentionable", false},
                       {"flags", 0}}}};
}
// The data of GUILD_ROLE_DELETE.
json::Value role_deleted_event(const char* guild, const char* id) {
  return json::Value{{"guild_id", guild}, {"role_id", id}};
}

class DiscordClientStartTest : public test::HubFixture {
 protected:
  DiscordClientStartTest() {
    // Every test starts from a good gateway address. Cases that need another answer replace it.
    rest_.answer("GET /gateway/bot", 200, R"({"url":"wss://gateway.discord.test","shards":1})");
  }

  // Each run gets a new table from the recorder and the fixture's clock, log and services.
  Status run_client(std::string token = "T0KEN-for-tests") {
    return runtime_->block_on(run_discord_client(*runtime_, dir_, handler_->config, std::move(token), log_, services_,
                                                 gateway_.runner(), recorded_.handlers()));
  }

  FakeGateway gateway_;
  RecordingHandlers recorded_;
};

TEST_F(DiscordClientStartTest, TheGatewayRunsAsOneShardWithTheDaemonsIntentsAtTheAddressDiscordGives) {
  EXPECT_TRUE(run_client());
  ASSERT_EQ(gateway_.started.size(), 1u);
  EXPECT_EQ(gateway_.started[0].url, "wss://gateway.discord.test");
  // The token reaches the gateway options unchanged.
  EXPECT_EQ(gateway_.started[0].options.token, "T0KEN-for-tests");
  EXPECT_EQ(gateway_.started[0].options.intents, 34305u);
  EXPECT_EQ(gateway_.started[0].options.shard_id, 0u);
  EXPECT_EQ(gateway_.started[0].options.shard_count, 1u);
  EXPECT_EQ(gateway_.started[0].options.clock, clock_);
  const auto fetched = rest_.requests_to("GET", "/gateway/bot");
  ASSERT_EQ(fetched.size(), 1u);
  // The REST call sends the token as "Bot " followed by the token.
  EXPECT_EQ(fakes::header_of(fetched[0], "Authorization"), "Bot T0KEN-for-tests");
}

// Each failure's text opens with the step that failed. `sessions` counts gateway starts, which is
// zero for failures before the gateway runs.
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
    // A case without its own answer keeps the good address set at the end of the previous case.
    if (c.gateway_bot) rest_.replace("GET /gateway/bot", c.gateway_bot->first, c.gateway_bot->second);
    const Status ended = run_client(c.token);
    // A fatal gateway close ends the client with an error instead of a reconnect.
    ASSERT_FALSE(ended) << c.name;
    EXPECT_THAT(ended.error().full(), StartsWith(c.opens_with)) << c.name;
    EXPECT_EQ(gateway_.started.size(), c.sessions) << c.name;
    // A good address again for the next case.
    rest_.replace("GET /gateway/bot", 200, R"({"url":"wss://gateway.discord.test"})");
  }
}

// Six routed events are mixed among others that have no route. Only the six may reach a handler,
// and each with its own data.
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
  // Handlers run on their own tasks and can still be running after run_client returns, so the test
  // waits for them.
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
  const EventRoutes handlers = recorded_.handlers();
  // route_dispatch returns false when no route matches the event name, and runs nothing.
  for (const char* name : {"TYPING_START", "PRESENCE_UPDATE", "GUILD_MEMBER_UPDATE", "CHANNEL_CREATE", "RESUMED"})
    EXPECT_FALSE(route_dispatch(handler_, context_, handlers, dispatch(name))) << name;
  // No REST request for the application was made, and nothing was logged.
  EXPECT_THAT(rest_.requests_to("GET", "/oauth2/applications/@me"), IsEmpty());
  EXPECT_EQ(log(), "");
}

// A throwing handler is logged under its event name. The dispatches after it are still routed and
// the client still ends successfully.
TEST_F(DiscordClientStartTest, AHandlerThatThrowsIsLoggedAndEndsNothing) {
  gateway_.dispatches = {
      dispatch("MESSAGE_CREATE", {{"content", "throw"}}),
      dispatch("MESSAGE_CREATE", {{"content", "fine"}}),
      dispatch("INTERACTION_CREATE"),
  };
  EXPECT_TRUE(run_client());
  ASSERT_TRUE(recorded_.await_count(3));
  // The log line is written from the handler's task, so the test waits for it rather than reading
  // the log at once.
  ASSERT_TRUE(await_log("gateway event MESSAGE_CREATE failed: handler blew up\n"));
  EXPECT_EQ(log(), "gateway event MESSAGE_CREATE failed: handler blew up\n");
  EXPECT_EQ(recorded_.seen().size(), 3u);
}

// What a handler gives as its failure is logged once, as a throw is.
TEST_F(DiscordClientStartTest, AFailureAHandlerGivesIsLoggedOnce) {
  // The error chain is logged joined by ": ", outermost first.
  gateway_.dispatches = {dispatch("MESSAGE_UPDATE", {{"content", "fail"}}), dispatch("MESSAGE_UPDATE")};
  EXPECT_TRUE(run_client());
  ASSERT_TRUE(recorded_.await_count(2));
  ASSERT_TRUE(await_log("gateway event MESSAGE_UPDATE failed: handler gave up: no such channel\n"));
  EXPECT_EQ(log(), "gateway event MESSAGE_UPDATE failed: handler gave up: no such channel\n");
}

// The daemon's own table: each of its six events reads its record first, and
// one that does not read is logged as the event's failure before any handler
// step (READY's owner read included) runs.
TEST_F(DiscordClientStartTest, TheDaemonsTableReadsEachEventsRecordBeforeItsHandler) {
  // Each event with the record its reader expects.
  const std::vector<std::pair<std::string, std::string>> events = {
      {"READY", "Ready with 5"},
      {"MESSAGE_CREATE", "Message with 10"},
      {"MESSAGE_UPDATE", "MessageUpdate with 5"},
      {"MESSAGE_DELETE", "MessageDelete with 3"},
      {"MESSAGE_REACTION_ADD", "ReactionAdd with 7"},
      {"INTERACTION_CREATE", "Interaction with 10"},
      {"GUILD_ROLE_CREATE", "GuildRoleModify with 2"},
      {"GUILD_ROLE_UPDATE", "GuildRoleModify with 2"},
      {"GUILD_ROLE_DELETE", "GuildRoleDelete with 2"},
  };
  // The table holds exactly the nine events listed, no more and no less.
  const EventRoutes routes = daemon_event_routes();
  ASSERT_EQ(routes.size(), events.size());
  std::vector<std::string> expected;
  for (const auto& [event, record] : events) {
    // A JSON array where an object is expected makes every record reader fail. The route still
    // exists, so route_dispatch returns true.
    EXPECT_TRUE(route_dispatch(handler_, context_, routes, dispatch(event, json::Value::array()))) << event;
    expected.push_back("gateway event " + event + " failed: invalid length 0, expected struct " + record + " elements");
  }
  // GUILD_CREATE has no route in the daemon's table either.
  EXPECT_FALSE(route_dispatch(handler_, context_, routes, dispatch("GUILD_CREATE", json::Value::array())));
  // Waits up to kPatience for all nine lines. They are sorted because the handler tasks can log in
  // any order.
  const auto give_up = std::chrono::steady_clock::now() + test::kPatience;
  while (log_lines().size() < events.size() && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
  std::vector<std::string> logged = log_lines();
  std::sort(logged.begin(), logged.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(logged, expected);
  // No REST call was made, so each failure came before any step of its handler.
  EXPECT_THAT(rest_.requests(), IsEmpty());
}

// The role events of the daemon's table keep the role names the capability
// checks read, for the configured guild only.
TEST_F(DiscordClientStartTest, RoleEventsOfTheConfiguredGuildKeepTheRoleNames) {
  using Known = discord::RoleNames::Known;
  const EventRoutes routes = daemon_event_routes();
  discord::RoleNames& names = *services_->role_names;
  // Seeds roles 31 and 32 at the store's current generation, so the replace is accepted.
  names.replace(std::vector<discord::Role>{{31, "tessarist:_hub", 1, 0}, {32, "helpers", 2, 0}}, names.generation());
  // A copy of the configuration with guild_id 0 builds a second handler, used for the no-guild
  // cases.
  auto no_guild_config = handler_->config;
  no_guild_config.guild_id = 0;
  const auto no_guild = std::make_shared<HubHandler>(dir_, no_guild_config, log_);

  const auto role = role_event;
  const auto deleted = role_deleted_event;
  struct Case {
    const char* name;
    std::string event;
    json::Value data;
    bool configured;  // the daemon serves guild 555; else no guild at all
    Known after;      // the names of roles 31, 32, 33 afterwards
  };
  // Each case goes on from where the one before left the names.
  const Case cases[] = {
      {"made in another guild",
       "GUILD_ROLE_CREATE",
       role("556", "33", "tessarist:_hub"),
       true,
       {{"tessarist:_hub", "helpers"}, false}},
      {"made with no guild configured",
       "GUILD_ROLE_CREATE",
       role("555", "33", "tessarist:_hub"),
       false,
       {{"tessarist:_hub", "helpers"}, false}},
      {"made",
       "GUILD_ROLE_CREATE",
       role("555", "33", "tessarist:_hub"),
       true,
       {{"tessarist:_hub", "helpers", "tessarist:_hub"}, true}},
      {"renamed in another guild",
       "GUILD_ROLE_UPDATE",
       role("556", "31", "former"),
       true,
       {{"tessarist:_hub", "helpers", "tessarist:_hub"}, true}},
      {"renamed",
       "GUILD_ROLE_UPDATE",
       role("555", "31", "former"),
       true,
       {{"former", "helpers", "tessarist:_hub"}, true}},
      {"deleted in another guild",
       "GUILD_ROLE_DELETE",
       deleted("556", "33"),
       true,
       {{"former", "helpers", "tessarist:_hub"}, true}},
      {"deleted with no guild configured",
       "GUILD_ROLE_DELETE",
       deleted("555", "33"),
       false,
       {{"former", "helpers", "tessarist:_hub"}, true}},
      {"deleted", "GUILD_ROLE_DELETE", deleted("555", "33"), true, {{"former", "helpers"}, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto route =
        std::find_if(routes.begin(), routes.end(), [&](const EventRoute& r) { return r.event == c.event; });
    ASSERT_NE(route, routes.end());
    ASSERT_TRUE(route->apply);
    // Calls the route's apply directly, so its effect on the names can be checked as soon as it
    // returns.
    EXPECT_TRUE(route->apply(c.configured ? handler_ : no_guild, context_, c.data));
    // Names are read for 31, 32 and 33 in that order. An event ignored because of its guild leaves
    // the previous case's names unchanged.
    EXPECT_EQ(names.names_of(std::vector<std::uint64_t>{31, 32, 33}), c.after);
  }
  EXPECT_THAT(rest_.requests(), IsEmpty());
  EXPECT_EQ(log(), "");
}

// Role events apply in the order the gateway delivered them, before the next
// dispatch is routed: of two renames of one role sent back to back, the later
// one's name is kept, whichever it is.
TEST_F(DiscordClientStartTest, RoleEventsApplyInTheGatewaysOrder) {
  const EventRoutes routes = daemon_event_routes();
  discord::RoleNames& names = *services_->role_names;
  // Starts with only role 31 known. Each case continues from the names the previous case left.
  names.replace(std::vector<discord::Role>{{31, "tessarist:_hub", 1, 0}}, names.generation());
  const auto renamed = [](const char* name) { return dispatch("GUILD_ROLE_UPDATE", role_event("555", "31", name)); };
  const auto removed = dispatch("GUILD_ROLE_DELETE", role_deleted_event("555", "31"));
  const auto made = dispatch("GUILD_ROLE_CREATE", role_event("555", "31", "tessarist:_hub"));
  struct Case {
    const char* name;
    std::vector<discord::GatewayDispatch> sent;
    discord::RoleNames::Known after;
  };
  const Case cases[] = {
      {"renamed away, then back", {renamed("former"), renamed("tessarist:_hub")}, {{"tessarist:_hub"}, true}},
      {"renamed back, then away", {renamed("tessarist:_hub"), renamed("former")}, {{"former"}, true}},
      {"deleted, then made again", {removed, made}, {{"tessarist:_hub"}, true}},
      {"made, then deleted", {made, removed}, {{}, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // route_dispatch applies a role event before it returns, so the second dispatch always lands
    // after the first.
    for (const auto& sent : c.sent) EXPECT_TRUE(route_dispatch(handler_, context_, routes, sent));
    EXPECT_EQ(names.names_of(std::vector<std::uint64_t>{31}), c.after);
  }
  EXPECT_EQ(log(), "");
}

// A frame the gateway could not read comes as a dispatch with only its name:
// the event is logged as failed, as a record that does not read is, and its
// handler never runs; an event without a handler is left alone as ever.
TEST_F(DiscordClientStartTest, AnUnreadableEventIsLoggedAsFailedAndItsHandlerNeverRuns) {
  // A dispatch with null data and an unreadable error, as the gateway hands on a frame it could
  // not parse.
  discord::GatewayDispatch deep = dispatch("INTERACTION_CREATE", nullptr);
  deep.unreadable = Error("JSON nesting deeper than 64 levels at byte 480");
  discord::GatewayDispatch unhandled = dispatch("GUILD_CREATE", nullptr);
  unhandled.unreadable = Error("JSON nesting deeper than 64 levels at byte 90");
  // Order matters: the unreadable routed event must be logged without running its handler, and the
  // unrouted one must be neither logged nor handled. Only the readable event that follows reaches
  // a handler.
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
  // Runs the whole daemon with the Discord token taken from a map environment and a GitHub client
  // that always fails. The engine thread is counted but never started, and the READY route calls
  // on_ready with a fixed bot user and application id.
  DaemonOverGatewayTest() {
    environment_.variables["TESSARY_DISCORD_TOKEN"] = "T0KEN-for-tests";
    daemon_.token_sources.environment = &environment_;
    daemon_.github_client = []() -> Result<github::GitHubClient> { return fail("no GitHub token found"); };
    daemon_.watch_delivery = std::make_shared<test::ScriptedDelivery>();
    // Returns an empty jthread, so no engine thread runs. The counter shows how many times one was
    // asked for.
    daemon_.start_thread = [this](std::function<void(std::stop_token)>) {
      ++engine_threads_;
      return std::jthread();
    };
    daemon_.log = log_;
    EventRoutes handlers{{"READY",
                          [](std::shared_ptr<HubHandler> handler, GatewayContext context,
                             json::Value) -> boost::asio::awaitable<Status> {
                            discord::Ready ready;
                            ready.user = discord::User{test::kBot, "tessbot", std::nullopt, true};
                            ready.application_id = 4242;
                            co_await on_ready(std::move(handler), std::move(context), std::move(ready));
                            co_return Status{};
                          }}};
    // The daemon's Discord side runs over the fake gateway and this one-route table.
    daemon_.discord_main = discord_main(*services_, gateway_.runner(), handlers);
  }

  // An Environment that answers only from `variables`. A name not in it gives none.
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

// The gateway delivers READY and then closes with a fatal code. The main clock's script then runs:
// its first wait checks the poll loop and copies the log, and its second stops the fixture's
// clock. run_daemon is expected to leave by throwing fakes::ClockStopped.
TEST_F(DaemonOverGatewayTest, ADeadGatewayLeavesWatchOnlyModeWithThePollLoopStillRunning) {
  gateway_.dispatches = {dispatch("READY")};
  gateway_.outcome = fail("close code 4014: disallowed intents");
  std::string log_in_watch_only;
  auto main_clock = std::make_shared<fakes::ManualClock>();
  main_clock->script({
      [&] {
        // Main thread asleep in watch-only mode: the loop a READY started
        // reaches its sleep all the same.
        EXPECT_TRUE(clock_->await_waits(1));
        log_in_watch_only = log();
      },
      [&] { clock_->stop(); },
  });
  daemon_.clock = main_clock;
  EXPECT_THROW(run_daemon(dir_, std::nullopt, daemon_), fakes::ClockStopped);

  // The READY started the engine thread once, even though the gateway then died.
  EXPECT_EQ(engine_threads_, 1);
  const auto lines = test::lines_of(log_in_watch_only);
  ASSERT_GE(lines.size(), 3u);
  // The first line gives the process id, and the second gives the token's provenance.
  EXPECT_EQ(lines[0], "daemon v0.23.0 starting (pid " + std::to_string(::getpid()) + ")");
  EXPECT_EQ(lines[1], "discord token via Env");
  EXPECT_THAT(
      log_in_watch_only,
      HasSubstr("gateway dead (gateway: close code 4014: disallowed intents) — watch-only mode, board paused\n"));
  // The poll loop started by READY began its first cycle while the main thread was in watch-only
  // mode.
  EXPECT_THAT(log_in_watch_only, HasSubstr("poll loop started (1 projects, 60s)\ncycle: ⚙hub begin\n"));
}

// A gateway that ends without error makes run_daemon return 1 without entering watch-only mode.
// With an empty clock script, a watch-only sleep would end the test instead.
TEST_F(DaemonOverGatewayTest, AGatewayThatStopsWithoutErrorEndsTheDaemonWithOne) {
  auto main_clock = std::make_shared<fakes::ManualClock>();
  main_clock->script({});  // a watch-only sleep would end the test
  daemon_.clock = main_clock;
  EXPECT_EQ(run_daemon(dir_, std::nullopt, daemon_), 1);
  EXPECT_EQ(gateway_.started.size(), 1u);
  EXPECT_THAT(log(), Not(HasSubstr("gateway dead")));
}

}  // namespace
}  // namespace tess::daemon
