#include "discord/gateway.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/process.hpp"
#include "discord/gateway_send_limiter.hpp"
#include "fakes/fake_discord.hpp"
#include "fakes/fake_discord_gateway.hpp"
#include "fakes/manual_clock.hpp"
#include "support/test_support.hpp"
#include "unit/discord/gateway_schema.hpp"

namespace tess::discord {
namespace {

namespace asio = boost::asio;
using fakes::FakeDiscordGateway;
using CloseEnding = FakeDiscordGateway::CloseEnding;
using fakes::GatewayFrame;
using Json = nlohmann::json;
using std::chrono::milliseconds;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using namespace std::chrono_literals;

// The bound on every wait: generous, since tests run in parallel on a small machine.
constexpr milliseconds kWait = 10s;
constexpr const char* kToken = "gateway-test-token";
constexpr std::uint32_t kIntents = 34305;

Json fixture(const std::string& name) {
  return Json::parse(test_support::slurp(std::filesystem::path(TESSARY_TEST_DATA) / "discord" / "gateway" / name));
}

// One Gateway run on an io_context of two threads (as the daemon runs it),
// with a sink that records every dispatch and the outcome of run().
class Client {
 public:
  Client(std::string url, GatewayOptions options) {
    gateway_ = std::make_unique<Gateway>(io_.get_executor(), std::move(url), std::move(options),
                                         [this](GatewayDispatch dispatch) {
                                           std::lock_guard lock(mutex_);
                                           dispatches_.push_back(std::move(dispatch));
                                           changed_.notify_all();
                                         });
    asio::co_spawn(io_, gateway_->run(), [this](std::exception_ptr thrown, Status status) {
      std::lock_guard lock(mutex_);
      ended_ = thrown ? Status(fail("run() threw")) : std::move(status);
      changed_.notify_all();
    });
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  }

  ~Client() {
    gateway_->stop();
    wait_end();
    io_.stop();
    for (auto& t : threads_) t.join();
  }

  void stop() { gateway_->stop(); }

  // The names of the dispatches so far, once there are at least `count`.
  std::vector<std::string> wait_names(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kWait, [&] { return dispatches_.size() >= count; });
    std::vector<std::string> names;
    for (const auto& d : dispatches_) names.push_back(d.name);
    return names;
  }

  std::vector<GatewayDispatch> dispatches() {
    std::lock_guard lock(mutex_);
    return dispatches_;
  }

  // The outcome of run(); none when it has not ended within the bound.
  std::optional<Status> wait_end(milliseconds bound = kWait) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, bound, [&] { return ended_.has_value(); });
    return ended_;
  }

 private:
  asio::io_context io_;
  std::unique_ptr<Gateway> gateway_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<GatewayDispatch> dispatches_;
  std::optional<Status> ended_;
};

std::vector<Json> with_op(const std::vector<GatewayFrame>& frames, int op) {
  std::vector<Json> out;
  for (const auto& f : frames)
    if (f.op() == op) out.push_back(f.json);
  return out;
}

std::vector<int> ops(const std::vector<GatewayFrame>& frames) {
  std::vector<int> out;
  for (const auto& f : frames)
    if (f.op() != 1) out.push_back(f.op());  // heartbeats come whenever they come
  return out;
}

FakeDiscordGateway::Options fake_options() {
  FakeDiscordGateway::Options o;
  o.heartbeat_interval = 100ms;
  o.token = kToken;
  o.application_id = 4242;
  o.guild_ids = {9001, 9002};
  o.user = {{"id", "77"},           {"username", "tessary-bot"},
            {"discriminator", "0"}, {"global_name", nullptr},
            {"avatar", nullptr},    {"bot", true}};
  return o;
}

GatewayOptions client_options() {
  GatewayOptions o;
  o.token = kToken;
  o.intents = kIntents;
  o.invalid_session_wait_min = 10ms;
  o.invalid_session_wait_max = 30ms;
  o.reconnect_delay = 10ms;
  o.reconnect_delay_max = 200ms;
  o.handshake_timeout = 5s;
  return o;
}

// Every test's frames are checked against Discord's schemas at its end: what
// the client sent against the send schema, what the fake sent (READY and the
// dispatch fixtures among them) against the receive schema.
class GatewayTest : public testing::Test {
 protected:
  FakeDiscordGateway& start_fake(FakeDiscordGateway::Options options = fake_options()) {
    fakes_.push_back(std::make_unique<FakeDiscordGateway>(std::move(options)));
    return *fakes_.back();
  }

  void TearDown() override {
    std::vector<Json> received;
    std::vector<Json> sent;
    for (const auto& fake : fakes_) {
      for (const auto& f : fake->frames()) received.push_back(f.json);
      for (auto& f : fake->sent()) sent.push_back(std::move(f));
    }
    EXPECT_EQ(test::gateway_schema_violations(test::GatewaySchema::Send, received), "");
    EXPECT_EQ(test::gateway_schema_violations(test::GatewaySchema::Receive, sent), "");
  }

  std::vector<std::unique_ptr<FakeDiscordGateway>> fakes_;
};

TEST_F(GatewayTest, IdentifiesHeartbeatsAndHandsOverReady) {
  auto& fake = start_fake();
  Client client(fake.url() + "/", client_options());  // a trailing '/' is as good as none
  ASSERT_THAT(client.wait_names(1), ElementsAre("READY"));
  ASSERT_TRUE(fake.wait_for_op(1, 3, kWait));

  const auto frames = fake.frames();
  const auto identify = with_op(frames, 2);
  ASSERT_EQ(identify.size(), 1u);
  const Json& d = identify[0]["d"];
  EXPECT_EQ(d["token"], kToken);
  EXPECT_EQ(d["intents"], kIntents);
  EXPECT_EQ(d["shard"], Json::array({0, 1}));
  EXPECT_EQ(d["properties"], (Json{{"os", "linux"}, {"browser", "tessary"}, {"device", "tessary"}}));
  EXPECT_FALSE(d.contains("presence"));
  EXPECT_FALSE(d.contains("compress"));
  EXPECT_EQ(frames[0].op(), 2);  // Identify comes first, before any heartbeat
  // Heartbeats carry the last sequence number (none before READY, READY's
  // after it) and are acknowledged, so the one connection stays up.
  for (const Json& beat : with_op(frames, 1)) EXPECT_TRUE(beat["d"].is_null() || beat["d"] == 1) << beat;
  EXPECT_EQ(with_op(frames, 1).back()["d"], 1);
  EXPECT_EQ(fake.connections(), 1);

  const auto dispatches = client.dispatches();
  EXPECT_EQ(dispatches[0].sequence, 1u);
  auto ready = read_ready(dispatches[0].data);
  ASSERT_TRUE(ready) << ready.error().full();
  EXPECT_EQ(ready->user.id, 77u);
  EXPECT_EQ(ready->application_id, 4242u);
  EXPECT_EQ(ready->session_id, fake.session_id());
  EXPECT_EQ(ready->resume_gateway_url, fake.url());
  EXPECT_THAT(ready->guilds, ElementsAre(9001u, 9002u));

  client.stop();
  const auto ended = client.wait_end();
  ASSERT_TRUE(ended);
  EXPECT_TRUE(*ended) << ended->error().full();
  ASSERT_TRUE(fake.wait_until([&] { return !fake.client_close_codes().empty(); }, kWait));
  EXPECT_THAT(fake.client_close_codes(), ElementsAre(1000));
}

TEST_F(GatewayTest, DispatchesReachTheSinkInSequenceOrder) {
  auto& fake = start_fake();
  // Pushed before the client connects: sent right after READY.
  fake.dispatch("MESSAGE_CREATE", fixture("message_create.json"));
  Client client(fake.url(), client_options());
  ASSERT_EQ(client.wait_names(2).size(), 2u);
  for (const char* name : {"message_update.json", "message_delete.json", "reaction_add.json",
                           "interaction_command.json", "interaction_component.json", "interaction_modal.json"}) {
    const std::string event = std::string(name).starts_with("interaction")      ? "INTERACTION_CREATE"
                              : std::string(name).starts_with("reaction")       ? "MESSAGE_REACTION_ADD"
                              : std::string(name).starts_with("message_update") ? "MESSAGE_UPDATE"
                                                                                : "MESSAGE_DELETE";
    fake.dispatch(event, fixture(name));
  }
  EXPECT_THAT(client.wait_names(8),
              ElementsAre("READY", "MESSAGE_CREATE", "MESSAGE_UPDATE", "MESSAGE_DELETE", "MESSAGE_REACTION_ADD",
                          "INTERACTION_CREATE", "INTERACTION_CREATE", "INTERACTION_CREATE"));
  const auto dispatches = client.dispatches();
  for (std::size_t i = 0; i < dispatches.size(); ++i) EXPECT_EQ(dispatches[i].sequence, i + 1);
  EXPECT_EQ(dispatches[1].data, fixture("message_create.json"));
}

// Each way a connection can go away while the session lives on: the client
// comes back with Resume (the session and the last sequence it saw), gets the
// dispatches it missed in order, then RESUMED.
struct ResumeCase {
  const char* name;
  void (*cause)(FakeDiscordGateway&);
  friend void PrintTo(const ResumeCase& c, std::ostream* os) { *os << c.name; }
};

class GatewayResumeTest : public GatewayTest, public testing::WithParamInterface<ResumeCase> {};

TEST_P(GatewayResumeTest, ResumesTheSessionAndReplaysWhatItMissed) {
  auto& fake = start_fake();
  Client client(fake.url(), client_options());
  ASSERT_THAT(client.wait_names(1), ElementsAre("READY"));
  const std::string session = fake.session_id();

  GetParam().cause(fake);
  fake.dispatch("MESSAGE_CREATE", fixture("message_create.json"));
  fake.dispatch("MESSAGE_DELETE", fixture("message_delete.json"));
  ASSERT_TRUE(fake.wait_for_op(6, 1, kWait));
  fake.set_acking(true);

  EXPECT_THAT(client.wait_names(4), ElementsAre("READY", "MESSAGE_CREATE", "MESSAGE_DELETE", "RESUMED"));
  const auto dispatches = client.dispatches();
  for (std::size_t i = 0; i < dispatches.size(); ++i) EXPECT_EQ(dispatches[i].sequence, i + 1);
  const auto frames = fake.frames();
  EXPECT_THAT(ops(frames), ElementsAre(2, 6));
  const Json resume = with_op(frames, 6).at(0);
  EXPECT_EQ(resume["d"]["token"], kToken);
  EXPECT_EQ(resume["d"]["session_id"], session);
  EXPECT_GE(resume["d"]["seq"].get<int>(), 1);
  EXPECT_EQ(fake.connections(), 2);
  // Leaving to resume never closes with 1000 or 1001, which would end the session.
  for (const auto code : fake.client_close_codes()) EXPECT_TRUE(code != 1000 && code != 1001) << code;
}

INSTANTIATE_TEST_SUITE_P(
    Causes, GatewayResumeTest,
    testing::Values(ResumeCase{"DroppedConnection", [](FakeDiscordGateway& f) { f.drop_connection(); }},
                    ResumeCase{"MissedHeartbeatAck", [](FakeDiscordGateway& f) { f.set_acking(false); }},
                    ResumeCase{"ReconnectOpcode", [](FakeDiscordGateway& f) { f.send_reconnect(); }},
                    ResumeCase{"ResumableInvalidSession", [](FakeDiscordGateway& f) { f.send_invalid_session(true); }},
                    ResumeCase{"UnknownErrorClose", [](FakeDiscordGateway& f) { f.close_with(4000); }},
                    // A reset right after the close frame, which fails the echo: still a resume.
                    ResumeCase{"UnknownErrorCloseThenReset",
                               [](FakeDiscordGateway& f) { f.close_with(4000, CloseEnding::Reset); }}),
    [](const testing::TestParamInfo<ResumeCase>& param_info) { return std::string(param_info.param.name); });

// Each way the session itself ends while the gateway goes on: a fresh
// Identify on a new connection, and a new READY.
struct NewSessionCase {
  const char* name;
  void (*cause)(FakeDiscordGateway&);
  int connections;  // in all, the refused Resume's own included
  friend void PrintTo(const NewSessionCase& c, std::ostream* os) { *os << c.name; }
};

class GatewayNewSessionTest : public GatewayTest, public testing::WithParamInterface<NewSessionCase> {};

TEST_P(GatewayNewSessionTest, IdentifiesAfresh) {
  // No heartbeat within the test: one sent as a close frame and a reset come
  // fails before the close frame is read, and the client, seeing no code,
  // resumes.
  FakeDiscordGateway::Options options = fake_options();
  options.heartbeat_interval = 600s;
  auto& fake = start_fake(options);
  Client client(fake.url(), client_options());
  ASSERT_THAT(client.wait_names(1), ElementsAre("READY"));
  const std::string first_session = fake.session_id();
  GetParam().cause(fake);
  ASSERT_THAT(client.wait_names(2), ElementsAre("READY", "READY"));
  EXPECT_NE(fake.session_id(), first_session);
  EXPECT_EQ(with_op(fake.frames(), 2).size(), 2u);
  EXPECT_EQ(fake.connections(), GetParam().connections);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, GatewayNewSessionTest,
    testing::Values(NewSessionCase{"InvalidSession", [](FakeDiscordGateway& f) { f.send_invalid_session(false); }, 2},
                    // A Resume the server no longer knows is answered with Invalid Session.
                    NewSessionCase{"RefusedResume",
                                   [](FakeDiscordGateway& f) {
                                     f.invalidate_session();
                                     f.drop_connection();
                                   },
                                   3},
                    NewSessionCase{"InvalidSequenceClose", [](FakeDiscordGateway& f) { f.close_with(4007); }, 2},
                    NewSessionCase{"SessionTimedOutClose", [](FakeDiscordGateway& f) { f.close_with(4009); }, 2},
                    NewSessionCase{"InvalidSequenceCloseThenReset",
                                   [](FakeDiscordGateway& f) { f.close_with(4007, CloseEnding::Reset); }, 2},
                    NewSessionCase{"SessionTimedOutCloseThenReset",
                                   [](FakeDiscordGateway& f) { f.close_with(4009, CloseEnding::Reset); }, 2}),
    [](const testing::TestParamInfo<NewSessionCase>& param_info) { return std::string(param_info.param.name); });

struct FatalCase {
  std::uint16_t code;
  const char* meaning;
  friend void PrintTo(const FatalCase& c, std::ostream* os) { *os << c.code; }
};

class GatewayFatalCloseTest : public GatewayTest, public testing::WithParamInterface<FatalCase> {};

// Also when the server resets the connection right after its close frame,
// so that the client's echo fails: the code it read still counts.
TEST_P(GatewayFatalCloseTest, EndsRunWithAnErrorNamingTheCode) {
  for (const auto ending : {CloseEnding::Handshake, CloseEnding::Reset}) {
    SCOPED_TRACE(ending == CloseEnding::Reset ? "reset after the close frame" : "closing handshake");
    // No heartbeat within the test: one sent as the reset comes would fail
    // before the close frame is read, which ends the connection without a code.
    FakeDiscordGateway::Options options = fake_options();
    options.heartbeat_interval = 600s;
    auto& fake = start_fake(options);
    fake.close_on_identify(GetParam().code, ending);
    Client client(fake.url(), client_options());
    const auto ended = client.wait_end();
    ASSERT_TRUE(ended) << "run() did not end";
    ASSERT_FALSE(*ended);
    EXPECT_EQ(ended->error().full(),
              fmt::format("closed by Discord with code {} ({})", GetParam().code, GetParam().meaning));
    EXPECT_THAT(ended->error().full(), Not(HasSubstr(kToken)));
    EXPECT_EQ(fake.connections(), 1);  // no second try
  }
}

INSTANTIATE_TEST_SUITE_P(
    Codes, GatewayFatalCloseTest,
    testing::Values(FatalCase{4004, "authentication failed: the bot token was refused"},
                    FatalCase{4010, "invalid shard"}, FatalCase{4011, "sharding required"},
                    FatalCase{4012, "invalid API version"}, FatalCase{4013, "invalid intents"},
                    FatalCase{4014,
                              "disallowed intents: the application is not allowed a privileged intent it asked for"}),
    [](const testing::TestParamInfo<FatalCase>& param_info) { return std::to_string(param_info.param.code); });

TEST_F(GatewayTest, ARefusedTokenEndsRunWithoutShowingTheToken) {
  auto& fake = start_fake();
  GatewayOptions options = client_options();
  options.token = "not-the-token";
  Client client(fake.url(), options);
  const auto ended = client.wait_end();
  ASSERT_TRUE(ended);
  ASSERT_FALSE(*ended);
  EXPECT_THAT(ended->error().full(), HasSubstr("4004"));
  EXPECT_THAT(ended->error().full(), Not(HasSubstr("not-the-token")));
}

TEST_F(GatewayTest, AnswersAHeartbeatRequestAtOnce) {
  auto options = fake_options();
  options.heartbeat_interval = 600s;  // no scheduled heartbeat within the test
  auto& fake = start_fake(options);
  Client client(fake.url(), client_options());
  ASSERT_THAT(client.wait_names(1), ElementsAre("READY"));
  const auto before = with_op(fake.frames(), 1).size();
  fake.request_heartbeat();
  ASSERT_TRUE(fake.wait_for_op(1, before + 1, kWait));
  EXPECT_EQ(with_op(fake.frames(), 1).back()["d"], 1);
}

// A frame nested too deep to read (no frame Discord sends, so it is checked
// against no schema): its event goes to the sink as unreadable with its name
// and sequence number, the sequence stays in step, and the session goes on.
TEST(GatewayFrames, AFrameTooDeepToReadReachesTheSinkAsUnreadableAndTheSessionGoesOn) {
  auto options = fake_options();
  options.heartbeat_interval = 600s;
  FakeDiscordGateway fake(options);
  Client client(fake.url(), client_options());
  ASSERT_THAT(client.wait_names(1), ElementsAre("READY"));
  const std::size_t depth = 100000;
  fake.dispatch_text("INTERACTION_CREATE",
                     R"({"id": "1", "options": )" + std::string(depth, '[') + std::string(depth, ']') + "}");
  fake.dispatch("MESSAGE_DELETE", fixture("message_delete.json"));
  ASSERT_THAT(client.wait_names(3), ElementsAre("READY", "INTERACTION_CREATE", "MESSAGE_DELETE"));

  const auto dispatches = client.dispatches();
  EXPECT_EQ(dispatches[1].sequence, 2u);
  EXPECT_TRUE(dispatches[1].data.is_null());
  ASSERT_TRUE(dispatches[1].unreadable);
  EXPECT_EQ(dispatches[1].unreadable->full(), "JSON nesting deeper than 64 levels at byte 129");
  EXPECT_EQ(dispatches[2].sequence, 3u);
  EXPECT_FALSE(dispatches[2].unreadable);
  EXPECT_EQ(dispatches[2].data, fixture("message_delete.json"));
  const auto before = with_op(fake.frames(), 1).size();
  fake.request_heartbeat();
  ASSERT_TRUE(fake.wait_for_op(1, before + 1, kWait));
  EXPECT_EQ(with_op(fake.frames(), 1).back()["d"], 3);
  EXPECT_EQ(fake.connections(), 1);
}

TEST_F(GatewayTest, StopEndsRunWithSuccessEvenBetweenConnections) {
  auto& fake = start_fake();
  fake.close_on_identify(4000);  // not fatal: the client waits, then tries again
  GatewayOptions options = client_options();
  options.reconnect_delay = 60s;
  Client client(fake.url(), options);
  ASSERT_TRUE(fake.wait_for_op(2, 1, kWait));
  client.stop();
  const auto ended = client.wait_end();
  ASSERT_TRUE(ended);
  EXPECT_TRUE(*ended) << ended->error().full();
  EXPECT_EQ(fake.connections(), 1);
}

// The client's waits go by its clock: with a manual one, nothing waited for
// happens until the test moves time on.
class GatewayOnAClockTest : public GatewayTest {
 protected:
  GatewayOptions on_the_clock(GatewayOptions options = client_options()) {
    options.clock = clock_;
    return options;
  }
  std::size_t heartbeats(const FakeDiscordGateway& fake) const { return with_op(fake.frames(), 1).size(); }

  std::shared_ptr<fakes::ManualClock> clock_ =
      std::make_shared<fakes::ManualClock>(SystemTime{}, fakes::ManualClock::Waits::Block);
  const SteadyTime start_ = clock_->steady_now();
};

TEST_F(GatewayOnAClockTest, TheWaitsBeforeReconnectingDoubleUpToTheMaximum) {
  auto& fake = start_fake();
  fake.close_on_identify(4000);  // not fatal: every connection fails, and the client tries again
  GatewayOptions options = on_the_clock();
  options.reconnect_delay = 10s;
  options.reconnect_delay_max = 25s;
  Client client(fake.url(), options);
  int connections = 1;
  for (const std::chrono::seconds pause : {10s, 20s, 25s}) {
    ASSERT_TRUE(fake.wait_until([&] { return fake.connections() == connections; }, kWait)) << connections;
    const SteadyTime again = clock_->steady_now() + pause;
    ASSERT_TRUE(clock_->await_deadline(again, kWait)) << pause.count();
    clock_->advance(pause - 1ms);
    EXPECT_TRUE(clock_->await_deadline(again, 0ms)) << pause.count();  // still waiting
    EXPECT_EQ(fake.connections(), connections);
    clock_->advance(1ms);
    ++connections;
  }
  EXPECT_TRUE(fake.wait_until([&] { return fake.connections() == connections; }, kWait));
}

TEST_F(GatewayOnAClockTest, HeartbeatsAndTheAckCheckKeepToTheInterval) {
  auto options = fake_options();
  options.heartbeat_interval = 45s;
  auto& fake = start_fake(options);
  Client client(fake.url(), on_the_clock());
  ASSERT_THAT(client.wait_names(1), ElementsAre("READY"));

  // The first heartbeat comes at a random point of the first interval.
  clock_->advance(45s);
  ASSERT_TRUE(fake.wait_for_op(1, 1, kWait));
  // From here on nothing is acknowledged. A heartbeat asked for is answered
  // after the client has read the ack that came before it.
  fake.set_acking(false);
  std::size_t sent = heartbeats(fake);
  fake.request_heartbeat();
  ASSERT_TRUE(fake.wait_for_op(1, sent + 1, kWait));

  // The next one comes a whole interval after the last.
  ASSERT_TRUE(clock_->await_deadline(start_ + 90s, kWait));
  sent = heartbeats(fake);
  clock_->advance(45s);
  ASSERT_TRUE(fake.wait_for_op(1, sent + 1, kWait));
  EXPECT_EQ(fake.connections(), 1);

  // Unanswered for an interval, it ends the connection; after its pause the
  // client resumes on a new one.
  ASSERT_TRUE(clock_->await_deadline(start_ + 135s, kWait));
  clock_->advance(45s);
  ASSERT_TRUE(clock_->await_deadline(start_ + 135s + client_options().reconnect_delay, kWait));
  EXPECT_EQ(fake.connections(), 1);
  fake.set_acking(true);
  clock_->advance(client_options().reconnect_delay);
  ASSERT_TRUE(fake.wait_for_op(6, 1, kWait));
  EXPECT_EQ(fake.connections(), 2);
}

// Only heartbeats and their acks, hundreds of them (which the schema checks
// above would take seconds over).
TEST(GatewaySendLimit, AFrameOverTheLimitWaitsOnTheClockForTheWindowToMoveOn) {
  const auto clock = std::make_shared<fakes::ManualClock>(SystemTime{}, fakes::ManualClock::Waits::Block);
  const SteadyTime start = clock->steady_now();
  auto options = fake_options();
  options.heartbeat_interval = 600s;
  FakeDiscordGateway fake(options);
  GatewayOptions client_opts = client_options();
  client_opts.clock = clock;
  Client client(fake.url(), client_opts);
  ASSERT_THAT(client.wait_names(1), ElementsAre("READY"));

  // Identify was the window's first send: 120 answered heartbeat requests
  // make the 121st, which waits until Identify has left the window.
  for (int i = 0; i < 120; ++i) fake.request_heartbeat();
  ASSERT_TRUE(fake.wait_for_op(1, 119, kWait));
  ASSERT_TRUE(clock->await_deadline(start + GatewaySendLimiter::kWindow, kWait));
  EXPECT_EQ(with_op(fake.frames(), 1).size(), 119u);
  clock->advance(GatewaySendLimiter::kWindow);
  EXPECT_TRUE(fake.wait_for_op(1, 120, kWait));
}

TEST_F(GatewayTest, AnUnusableAddressEndsRun) {
  Client client("http://127.0.0.1:1", client_options());
  const auto ended = client.wait_end();
  ASSERT_TRUE(ended);
  ASSERT_FALSE(*ended);
  EXPECT_EQ(ended->error().full(), "invalid gateway address \"http://127.0.0.1:1\"");
}

TEST_F(GatewayTest, TheFakeRestServerLeadsToItsGateway) {
  fakes::FakeDiscord rest;
  FakeDiscordGateway::Options options;
  options.heartbeat_interval = 100ms;
  auto& gateway = rest.start_gateway(options);
  httplib::Client http("127.0.0.1", rest.port());
  const auto answer = http.Get("/api/v10/gateway/bot", {{"Authorization", "Bot fake-discord-token"}});
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->status, 200);
  const Json body = Json::parse(answer->body);
  EXPECT_EQ(body["url"], gateway.url());
  EXPECT_EQ(body["shards"], 1);

  GatewayOptions client = client_options();
  client.token = "fake-discord-token";
  Client session(body["url"].get<std::string>(), client);
  ASSERT_THAT(session.wait_names(1), ElementsAre("READY"));
  auto ready = read_ready(session.dispatches()[0].data);
  ASSERT_TRUE(ready) << ready.error().full();
  EXPECT_EQ(ready->user.id, rest.bot_id());
  EXPECT_EQ(ready->application_id, rest.application_id());
  EXPECT_THAT(ready->guilds, ElementsAre(rest.guild_id()));
  session.stop();
  ASSERT_TRUE(session.wait_end());
  const auto frames = gateway.frames();
  std::vector<Json> received;
  for (const auto& f : frames) received.push_back(f.json);
  EXPECT_EQ(test::gateway_schema_violations(test::GatewaySchema::Send, received), "");
  EXPECT_EQ(test::gateway_schema_violations(test::GatewaySchema::Receive, gateway.sent()), "");
}

// A throwaway CA and a server certificate it signed for "localhost" only.
struct Certificates {
  test_support::ScratchDir dir;
  std::filesystem::path ca, other_ca, cert, key;
};

std::unique_ptr<Certificates> make_certificates() {
  auto c = std::make_unique<Certificates>();
  c->ca = c->dir / "ca.pem";
  c->other_ca = c->dir / "other-ca.pem";
  c->cert = c->dir / "server.pem";
  c->key = c->dir / "server.key";
  test_support::spit(c->dir / "server.ext",
                     "subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
  const auto d = [&](const char* name) { return (c->dir / name).string(); };
  const std::vector<std::vector<std::string>> steps = {
      {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
       d("ca.key"), "-out", d("ca.pem"), "-days", "2", "-subj", "/CN=tessary test CA"},
      {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
       d("other-ca.key"), "-out", d("other-ca.pem"), "-days", "2", "-subj", "/CN=tessary other CA"},
      {"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
       d("server.key"), "-out", d("server.csr"), "-subj", "/CN=localhost"},
      {"openssl", "x509", "-req", "-in", d("server.csr"), "-CA", d("ca.pem"), "-CAkey", d("ca.key"), "-CAcreateserial",
       "-out", d("server.pem"), "-days", "2", "-extfile", d("server.ext")},
  };
  SystemProcessRunner runner;
  for (const auto& argv : steps) {
    auto ran = runner.run({.argv = argv, .time_limit = milliseconds(30000)});
    if (!ran || !ran->success())
      throw std::runtime_error("openssl failed: " + (ran ? ran->stderr_data : ran.error().full()));
  }
  return c;
}

TEST_F(GatewayTest, ASessionOverTlsIdentifiesResumesAndReplays) {
  const auto certs = make_certificates();
  auto options = fake_options();
  options.cert_file = certs->cert.string();
  options.key_file = certs->key.string();
  options.host = "localhost";
  auto& fake = start_fake(options);
  ASSERT_TRUE(fake.url().starts_with("wss://localhost:"));
  test_support::ScopedEnv trust("SSL_CERT_FILE", certs->ca.string());
  test_support::ScopedEnv no_dir("SSL_CERT_DIR", certs->dir.path().string());

  Client client(fake.url(), client_options());
  ASSERT_THAT(client.wait_names(1), ElementsAre("READY"));
  fake.drop_connection();
  fake.dispatch("MESSAGE_CREATE", fixture("message_create.json"));
  EXPECT_THAT(client.wait_names(3), ElementsAre("READY", "MESSAGE_CREATE", "RESUMED"));
  EXPECT_THAT(ops(fake.frames()), ElementsAre(2, 6));
  ASSERT_TRUE(fake.wait_for_op(1, 2, kWait));  // heartbeats and acks over TLS too
}

struct RefusedTlsCase {
  const char* name;
  bool trusted_ca;  // SSL_CERT_FILE names the CA that signed the server's certificate
  const char* host;
  friend void PrintTo(const RefusedTlsCase& c, std::ostream* os) { *os << c.name; }
};

class GatewayRefusedTlsTest : public GatewayTest, public testing::WithParamInterface<RefusedTlsCase> {};

TEST_P(GatewayRefusedTlsTest, NeverIdentifies) {
  const auto certs = make_certificates();
  auto options = fake_options();
  options.cert_file = certs->cert.string();
  options.key_file = certs->key.string();
  options.host = GetParam().host;
  auto& fake = start_fake(options);
  test_support::ScopedEnv trust("SSL_CERT_FILE", (GetParam().trusted_ca ? certs->ca : certs->other_ca).string());
  test_support::ScopedEnv no_dir("SSL_CERT_DIR", certs->dir.path().string());

  GatewayOptions client_opts = client_options();
  client_opts.reconnect_delay = 20ms;
  Client client(fake.url(), client_opts);
  // Attempt after attempt fails its TLS handshake; none gets as far as the WebSocket.
  ASSERT_TRUE(fake.wait_until([&] { return fake.failed_tls_handshakes() >= 3; }, kWait));
  EXPECT_EQ(fake.connections(), 0);
  EXPECT_TRUE(fake.frames().empty());
  client.stop();
  const auto ended = client.wait_end();
  ASSERT_TRUE(ended);
  EXPECT_TRUE(*ended);
}

INSTANTIATE_TEST_SUITE_P(Cases, GatewayRefusedTlsTest,
                         testing::Values(RefusedTlsCase{"UntrustedIssuer", false, "localhost"},
                                         RefusedTlsCase{"OtherHostName", true, "127.0.0.1"}),
                         [](const testing::TestParamInfo<RefusedTlsCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

TEST(GatewayUrl, AddsTheQueryToWhateverPathTheAddressHas) {
  struct Case {
    const char* url;
    bool tls;
    const char* host;
    const char* port;
    const char* target;
  };
  for (const Case& c : {
           Case{"wss://gateway.discord.gg", true, "gateway.discord.gg", "443", "/?v=10&encoding=json"},
           Case{"wss://gateway.discord.gg/", true, "gateway.discord.gg", "443", "/?v=10&encoding=json"},
           Case{"wss://gateway-us-east1-b.discord.gg/?v=9", true, "gateway-us-east1-b.discord.gg", "443",
                "/?v=10&encoding=json"},
           Case{"ws://127.0.0.1:8080", false, "127.0.0.1", "8080", "/?v=10&encoding=json"},
           Case{"ws://localhost/gw", false, "localhost", "80", "/gw?v=10&encoding=json"},
           Case{"ws://[::1]:9/", false, "::1", "9", "/?v=10&encoding=json"},
       }) {
    auto e = parse_gateway_url(c.url);
    ASSERT_TRUE(e) << c.url << ": " << e.error().full();
    EXPECT_EQ(e->tls, c.tls) << c.url;
    EXPECT_EQ(e->host, c.host) << c.url;
    EXPECT_EQ(e->port, c.port) << c.url;
    EXPECT_EQ(e->target, c.target) << c.url;
  }
  for (const char* bad : {"https://gateway.discord.gg", "gateway.discord.gg", "wss://", "wss://:443", "ws://h:port",
                          "ws://user@h", "ws://[::1"}) {
    auto e = parse_gateway_url(bad);
    ASSERT_FALSE(e) << bad;
    EXPECT_EQ(e.error().full(), fmt::format("invalid gateway address \"{}\"", bad));
  }
}

TEST(GatewaySendLimiter, KeepsEverySixtySecondWindowToOneHundredAndTwentySends) {
  fakes::ManualClock clock;
  GatewaySendLimiter limiter(clock);
  for (int i = 0; i < 120; ++i) {
    ASSERT_EQ(limiter.reserve(), 0ns) << i;
    clock.advance(100ms);  // 120 sends over the first 12 s
  }
  // The 121st waits until the first has left its window (at 60 s).
  EXPECT_EQ(limiter.reserve(), 48s);
  // The next ones are booked behind it, each when its counterpart leaves.
  EXPECT_EQ(limiter.reserve(), 48s + 100ms);
  // At 62 s the window holds the sends from 2 s on and the two booked ones.
  clock.advance(50s);
  EXPECT_EQ(limiter.reserve(), 0ns);
  // After a quiet minute the whole allowance is back, and then used up.
  clock.advance(120s);
  for (int i = 0; i < 120; ++i) ASSERT_EQ(limiter.reserve(), 0ns) << i;
  EXPECT_EQ(limiter.reserve(), 60s);
}

}  // namespace
}  // namespace tess::discord
