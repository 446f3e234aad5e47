#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "credentials/token.hpp"
#include "daemon/handlers.hpp"
#include "daemon/interaction_hub.hpp"
#include "discord/models.hpp"
#include "interactions/gate.hpp"
#include "interactions/slash_commands.hpp"
#include "unit/daemon/hub_fixture.hpp"

// The gateway's message and reaction handlers as the daemon wires them: the
// handler state's board and identity, the board operations, the REST client's
// direct calls and the services reach the interactions through the hub.
namespace tess::daemon::test {
namespace {

// A barrier the threads that enter it wait at until it is released; it
// counts them as they come.
class Hold {
 public:
  void enter() {
    std::unique_lock lock(mutex_);
    ++held_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
  }
  // Blocks until `threads` threads have entered; false when that takes too long.
  bool await_held(std::size_t threads) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return held_ >= threads; });
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }
  // How many threads have entered, held or let through.
  std::size_t entered() {
    std::lock_guard lock(mutex_);
    return held_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t held_ = 0;
  bool released_ = false;
};

// Holds threads of the runtime's blocking pool until released (at the
// latest when it goes), as slow GitHub jobs and cycles hold them.
class PoolHold {
 public:
  PoolHold(Runtime& runtime, std::size_t threads) {
    for (std::size_t i = 0; i < threads; ++i) spawn_detached(runtime, hold(runtime, hold_), nullptr);
  }
  ~PoolHold() { release(); }
  PoolHold(const PoolHold&) = delete;
  PoolHold& operator=(const PoolHold&) = delete;

  bool await_held(std::size_t threads) { return hold_->await_held(threads); }
  void release() { hold_->release(); }

 private:
  static boost::asio::awaitable<void> hold(Runtime& runtime, std::shared_ptr<Hold> hold) {
    co_await run_blocking(runtime, [&hold] { hold->enter(); });
  }
  std::shared_ptr<Hold> hold_ = std::make_shared<Hold>();
};

class InteractionHandlersTest : public HubFixture {
 protected:
  InteractionHandlersTest() {
    board::ProjectBoard p;
    p.project = config::test::owner_repo("acme/hub");
    p.channel_name = "⚙hub";
    p.legacy_name = "_hub";
    p.channel_id = memory_->add_channel(p.channel_name);
    for (const auto name : board::kStateThreadNames)
      p.state_threads.emplace_back(std::string(name), memory_->add_thread(p.channel_id, name));
    p.seeds = memory_->add_thread(p.channel_id, "Seeds");
    p.updates = memory_->add_thread(p.channel_id, "Updates");
    project_ = p;
    handler_->board->set(board::Board{{p}, 4});
    handler_->identity.set(Identity{kBot, kOwner});
  }

  json::Value message_event(std::uint64_t id, const std::string& text) const {
    return json::Value{{"id", std::to_string(id)},
                       {"channel_id", std::to_string(project_.channel_id)},
                       {"guild_id", std::to_string(kGuild)},
                       {"author", {{"id", "42"}, {"username", "pat"}}},
                       {"content", text}};
  }

  json::Value interaction_event(std::uint64_t id, std::uint32_t type, json::Value data) const {
    return json::Value{
        {"id", std::to_string(id)},
        {"application_id", "4242"},
        {"type", type},
        {"token", "token-" + std::to_string(id)},
        {"guild_id", std::to_string(kGuild)},
        {"channel_id", std::to_string(project_.updates)},
        {"member", {{"user", {{"id", std::to_string(kOwner)}, {"username", "boss"}}}, {"roles", json::Value::array()}}},
        {"data", std::move(data)}};
  }
  // Starts the interaction's event task without waiting for it.
  void deliver(const json::Value& event) {
    Result<discord::Interaction> interaction = discord::read_interaction(event);
    ASSERT_TRUE(interaction) << interaction.error().full();
    spawn_detached(*runtime_, without_status(on_interaction(handler_, context_, std::move(*interaction))), nullptr);
  }
  // Waits, without sleeping and for a bounded time, for a request to the REST
  // path; its bodies, in order.
  std::vector<json::Value> await_bodies(const std::string& method, const std::string& path) const {
    const auto give_up = std::chrono::steady_clock::now() + kPatience;
    while (rest_.requests_to(method, path).empty() && std::chrono::steady_clock::now() < give_up)
      std::this_thread::yield();
    std::vector<json::Value> bodies;
    for (const auto& seen : rest_.requests_to(method, path)) bodies.push_back(fakes::json_body(seen));
    return bodies;
  }

  board::ProjectBoard project_;
};

TEST_F(InteractionHandlersTest, ASeedIsCapturedThroughTheHandlerState) {
  const std::uint64_t seed = memory_->post(project_.channel_id, 42, "# Faster search");
  run(on_message(handler_, context_, *discord::read_message_create(message_event(seed, "# Faster search"))));
  EXPECT_EQ(memory_->calls_of("add_reaction").size(), 5U);
  ASSERT_EQ(memory_->messages(project_.seeds).size(), 1U);
  EXPECT_EQ(memory_->messages(project_.updates).size(), 1U);
  ASSERT_FALSE(boards_made().empty());
  EXPECT_EQ(boards_made().back().bot_user_id, kBot);
  EXPECT_EQ(boards_made().back().guild_id, kGuild);
}

TEST_F(InteractionHandlersTest, AReactionGoesThroughDiscordAndGithub) {
  const std::uint64_t seed = memory_->post(project_.channel_id, 42, "# Faster search");
  const std::string message_path =
      "/channels/" + std::to_string(project_.channel_id) + "/messages/" + std::to_string(seed);
  rest_.answer("GET " + message_path, 200,
               json::Value{{"id", std::to_string(seed)},
                           {"channel_id", std::to_string(project_.channel_id)},
                           {"author", {{"id", "42"}, {"username", "pat"}}},
                           {"content", "# Faster search"}}
                   .dump());
  rest_.answer("GET /guilds/555/members/77", 200, R"({"roles":[],"user":{"id":"77","username":"boss"}})");
  rest_.answer("GET /guilds/555/roles", 200, "[]");
  const json::Value event{{"user_id", "77"},
                          {"channel_id", std::to_string(project_.channel_id)},
                          {"message_id", std::to_string(seed)},
                          {"guild_id", "555"},
                          {"emoji", {{"name", "🐛"}}}};
  run(on_reaction_add(handler_, context_, *discord::read_reaction_add(event)));
  // The owner may mint; this node has no GitHub token, so the mint stops
  // there. The Seed is read to judge the reaction, and again for its marks
  // once the mint holds it.
  EXPECT_EQ(rest_.requests_to("GET", message_path).size(), 2U);
  // The owner always may: no listing of the roles is needed to tell.
  EXPECT_TRUE(rest_.requests_to("GET", "/guilds/555/roles").empty());
  EXPECT_EQ(log_lines(),
            std::vector<std::string>{"mint FAILED for seed " + std::to_string(seed) + ": no GitHub token found"});
  EXPECT_TRUE(memory_->message(project_.channel_id, seed));
}

TEST_F(InteractionHandlersTest, FirstAnswersComeWhileGitHubWorkHoldsEveryBlockingThread) {
  rest_.answer("GET /guilds/555/roles", 200, "[]");
  PoolHold github_work(*runtime_, 6);
  ASSERT_TRUE(github_work.await_held(6));

  deliver(interaction_event(1, 2, {{"name", "tessary-help"}, {"type", 1}}));
  deliver(interaction_event(2, 3, {{"custom_id", "tess:needs-operator:acme/hub#12"}, {"component_type", 2}}));
  const std::vector<json::Value> help = await_bodies("POST", "/interactions/1/token-1/callback");
  ASSERT_EQ(help.size(), 1U);
  EXPECT_EQ(help[0]["type"], 4);
  EXPECT_EQ(help[0]["data"]["content"], std::string(interactions::board_help_text()));
  const json::Value acknowledged{{"type", 6}};
  EXPECT_EQ(await_bodies("POST", "/interactions/2/token-2/callback"), std::vector<json::Value>{acknowledged});
  // The press's GitHub job waits for a thread of the blocking pool.
  EXPECT_TRUE(rest_.requests_to("POST", "/webhooks/4242/token-2").empty());

  github_work.release();
  const std::vector<json::Value> refusal = await_bodies("POST", "/webhooks/4242/token-2");
  ASSERT_EQ(refusal.size(), 1U);
  EXPECT_EQ(refusal[0]["content"], "no GitHub token found");
  EXPECT_EQ(refusal[0]["flags"], 64);
}

TEST_F(InteractionHandlersTest, AnEditPressIsAnsweredWhileGitHubWorkHoldsEveryBlockingThread) {
  PoolHold github_work(*runtime_, kBlockingThreads);
  ASSERT_TRUE(github_work.await_held(kBlockingThreads));

  // The Edit button's own GitHub read needs no thread of the blocking pool:
  // it fails at once here (no token), long before its deadline.
  deliver(interaction_event(1, 3, {{"custom_id", "tess:edit:acme/hub#12"}, {"component_type", 2}}));
  const std::vector<json::Value> answered = await_bodies("POST", "/interactions/1/token-1/callback");
  ASSERT_EQ(answered.size(), 1U);
  EXPECT_EQ(answered[0]["data"]["content"], "GitHub read failed: no GitHub token found");
}

TEST_F(InteractionHandlersTest, EveryEventTaskAndEveryCycleShareTheMintsMemoryOfSeeds) {
  const interactions::Hub first = interaction_hub(handler_, context_);
  const interactions::Hub later = interaction_hub(handler_, context_);
  ASSERT_TRUE(first.seed_mints.handle());
  ASSERT_EQ(first.seed_mints->claim(9), board::SeedMints::Claim::Claimed);
  EXPECT_EQ(later.seed_mints->claim(9), board::SeedMints::Claim::Running);
  EXPECT_EQ(handler_->cycles->seed_mints.claim(9), board::SeedMints::Claim::Running)
      << "a cycle never settles a Seed while it is being minted";
  first.seed_mints->mark_minted(9, {"acme/widgets", 1});
  first.seed_mints->release(9);
  EXPECT_EQ(later.seed_mints->claim(9), board::SeedMints::Claim::Minted);
}

TEST_F(InteractionHandlersTest, AJobsGitHubReadsAreConditionalOnTheAnswersCyclesKeep) {
  fakes::FakeTransport github_wire("https://gh.example");
  github_wire.answer(200, R"({"number":7})", {{"ETag", "\"v1\""}});
  github_wire.answer(304, "", {});
  HubServices services = *services_;
  services.github = [&]() -> Result<github::GitHubClient> {
    github::ClientOptions options;
    options.agent_factory = github_wire.factory();
    return github::new_github_client(
        "https://gh.example", "https://gh.example",
        []() -> Result<credentials::ResolvedToken> {
          return credentials::ResolvedToken{"job-token", credentials::Provenance::Env};
        },
        options);
  };
  GatewayContext context = context_;
  context.services = std::make_shared<const HubServices>(std::move(services));
  const interactions::Hub hub = interaction_hub(handler_, context);
  for (int job = 0; job < 2; ++job) {
    auto client = hub.github();
    ASSERT_TRUE(client);
    const auto issue = client->request_json("GET", "/repos/acme/hub/issues/7", {}, std::nullopt);
    ASSERT_TRUE(issue) << issue.error().full();
    EXPECT_EQ((*issue)["number"], 7);
  }
  const auto sent = github_wire.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(std::count(sent[1].headers.begin(), sent[1].headers.end(),
                       std::pair<std::string, std::string>("If-None-Match", "\"v1\"")),
            1);
  EXPECT_EQ(handler_->cycles->github_answers.size(), 1u);
}

TEST_F(InteractionHandlersTest, CyclesStartedAndRunFromTheHub) {
  const interactions::Hub hub = interaction_hub(handler_, context_);
  // Finalize and the role command lock what every other task of the daemon locks.
  EXPECT_EQ(hub.project_locks.handle().get(), &handler_->cycles->project_locks);
  EXPECT_EQ(hub.tessarist_roles.handle(), handler_->tessarist_roles);
  // On the pool for blocking work, as the handlers call it.
  run([&]() -> boost::asio::awaitable<void> {
    co_await run_blocking(*runtime_, [&] { interactions::refresh_project_now(hub, project_.updates); });
  }());
  ASSERT_EQ(cycles_.seen().size(), 1U);
  interactions::spawn_cycle(hub, project_.seeds);
  ASSERT_TRUE(cycles_.await_cycles(2));
  for (const auto& cycle : cycles_.seen()) {
    EXPECT_EQ(cycle.channel, "⚙hub");
    EXPECT_EQ(cycle.bot_user_id, kBot);
    EXPECT_EQ(cycle.owner_user_id, kOwner);
    EXPECT_EQ(cycle.guild_id, kGuild);
    EXPECT_EQ(cycle.state, handler_->cycles.get());
  }

  cycles_.throw_after("cycle blew up");
  run([&]() -> boost::asio::awaitable<void> {
    co_await run_blocking(*runtime_, [&] { interactions::refresh_project_now(hub, project_.channel_id); });
  }());
  EXPECT_TRUE(await_log("cycle: ⚙hub failed: cycle blew up"));
}

// Holds every GitHub client the services make until released, as a GitHub
// that does not answer holds its callers whatever their time limit.
class GitHubHold {
 public:
  github::ClientFactory factory() {
    return [hold = hold_]() -> Result<github::GitHubClient> {
      hold->enter();
      return fail("GitHub went away");
    };
  }
  bool await_held(std::size_t threads) { return hold_->await_held(threads); }
  void release() { hold_->release(); }
  // How many clients were asked for, held or not.
  std::size_t asked() { return hold_->entered(); }

 private:
  std::shared_ptr<Hold> hold_ = std::make_shared<Hold>();
};

// A service's wire on which one call stops answering: while it hangs, a
// request whose URL holds `part` gets no answer until its time limit (its
// own, else its agent's) has passed on the clock, as libcurl gives up on a
// server that does not answer, and then fails. `answers` answers every other
// request. Notes the time limit of each request of the call.
class HangingWire {
 public:
  HangingWire(std::shared_ptr<fakes::ManualClock> clock, fakes::FakeTransport answers, std::string part)
      : state_(std::make_shared<State>(std::move(clock), std::move(answers), std::move(part))) {}

  http::AgentFactory factory() const {
    return [state = state_](const http::AgentOptions& options) -> std::unique_ptr<http::Transport> {
      return std::make_unique<Agent>(state, options, state->answers.factory()(options));
    };
  }
  void hang(bool hanging) {
    std::lock_guard lock(state_->mutex);
    state_->hanging = hanging;
  }
  std::vector<std::chrono::milliseconds> limits() const {
    std::lock_guard lock(state_->mutex);
    return state_->limits;
  }

 private:
  struct State {
    State(std::shared_ptr<fakes::ManualClock> c, fakes::FakeTransport a, std::string p)
        : clock(std::move(c)), answers(std::move(a)), part(std::move(p)) {}
    std::shared_ptr<fakes::ManualClock> clock;
    fakes::FakeTransport answers;
    std::string part;
    std::mutex mutex;
    bool hanging = true;
    std::vector<std::chrono::milliseconds> limits;
  };
  class Agent final : public http::Transport {
   public:
    Agent(std::shared_ptr<State> state, http::AgentOptions options, std::unique_ptr<http::Transport> answering)
        : state_(std::move(state)), options_(options), answering_(std::move(answering)) {}
    Result<http::Response> send(const http::Request& request) override {
      if (request.url.find(state_->part) == std::string::npos) return answering_->send(request);
      const std::chrono::milliseconds limit = request.timeout.value_or(options_.timeout);
      bool hanging = false;
      {
        std::lock_guard lock(state_->mutex);
        state_->limits.push_back(limit);
        hanging = state_->hanging;
      }
      if (!hanging) return answering_->send(request);
      state_->clock->wait_until(state_->clock->steady_now() + limit);
      return fail("Operation timed out after " + std::to_string(limit.count()) + " milliseconds");
    }

   private:
    std::shared_ptr<State> state_;
    http::AgentOptions options_;
    std::unique_ptr<http::Transport> answering_;
  };
  std::shared_ptr<State> state_;
};

// Presses whose first answer waits on a call: the call runs on the runtime's
// threads for calls to its service, and the clock's deadline, not the call,
// decides when the person hears.
class SlowCallsTest : public InteractionHandlersTest {
 protected:
  SlowCallsTest() { use_github(github_.factory()); }
  ~SlowCallsTest() override { github_.release(); }

  json::Value press_event(std::uint64_t id, const std::string& custom_id, std::uint64_t user,
                          std::vector<std::uint64_t> roles) const {
    json::Value event = interaction_event(id, 3, {{"custom_id", custom_id}, {"component_type", 2}});
    json::Value role_ids = json::Value::array();
    for (const std::uint64_t role : roles) role_ids.push_back(std::to_string(role));
    event["member"] = {{"user", {{"id", std::to_string(user)}, {"username", "pat"}}}, {"roles", role_ids}};
    return event;
  }
  std::string callback(std::uint64_t id) const {
    return "/interactions/" + std::to_string(id) + "/token-" + std::to_string(id) + "/callback";
  }
  // The GitHub clients of the presses from now on.
  void use_github(github::ClientFactory github) {
    HubServices services = *services_;
    services.github = std::move(github);
    services_ = std::make_shared<const HubServices>(std::move(services));
    context_.services = services_;
  }
  // Discord's REST over this wire from now on.
  void use_discord(const http::AgentFactory& wire) {
    context_.rest = *discord::new_discord_client(std::string(kApi), "T0KEN-for-tests",
                                                 {.agent_factory = wire, .clock = clock_.get()});
  }
  // How many lines of the daemon log are this one.
  std::size_t logged(const std::string& line) const {
    const std::vector<std::string> lines = log_lines();
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
  }

  GitHubHold github_;
};

// The issue the Edit button's read gets when GitHub answers.
constexpr std::string_view kIssue12 =
    R"({"number":12,"title":"Faster search","body":"As it says.","state":"open",)"
    R"("updated_at":"2024-01-01T00:00:00Z","html_url":"https://github.com/acme/hub/issues/12"})";

TEST_F(SlowCallsTest, EditReadsThatHangHoldNoThreadOtherAnswersNeed) {
  constexpr std::uint64_t kEdits = 8;  // as many as the pool for answers has threads
  for (std::uint64_t id = 1; id <= kEdits; ++id) deliver(press_event(id, "tess:edit:acme/hub#12", kOwner, {}));
  deliver(interaction_event(20, 2, {{"name", "tessary-help"}, {"type", 1}}));
  deliver(press_event(21, "tess:needs-operator:acme/hub#12", kOwner, {}));
  const std::vector<json::Value> help = await_bodies("POST", callback(20));
  ASSERT_EQ(help.size(), 1U);
  EXPECT_EQ(help[0]["data"]["content"], std::string(interactions::board_help_text()));
  EXPECT_EQ(await_bodies("POST", callback(21)), (std::vector<json::Value>{json::Value{{"type", 6}}}));

  // GitHub still has not answered when the deadline comes: each press gets
  // the Edit button's failure answer instead of its modal.
  clock_->await_waiters(kEdits);
  clock_->advance(interactions::kFirstAnswerWait);
  for (std::uint64_t id = 1; id <= kEdits; ++id) {
    const std::vector<json::Value> answered = await_bodies("POST", callback(id));
    ASSERT_EQ(answered.size(), 1U) << id;
    EXPECT_EQ(answered[0]["type"], 4) << id;
    EXPECT_EQ(answered[0]["data"]["content"], "GitHub read failed: GitHub did not answer in time") << id;
    EXPECT_EQ(answered[0]["data"]["flags"], 64) << id;
  }
  github_.release();
}

TEST_F(SlowCallsTest, KnownRolesNeedNoListingAndUnknownOnesWaitNoLongerThanTheDeadline) {
  constexpr std::uint64_t kTessaristRole = 31;
  constexpr std::uint64_t kNewRole = 32;
  constexpr std::uint64_t kPerson = 42;
  services_->role_names->replace(std::vector<discord::Role>{{kTessaristRole, "tessarist:_hub", 1, 0}},
                                 services_->role_names->generation());

  // A known role that grants: the capability needs no Discord call, even
  // beside a role the daemon has not seen.
  deliver(press_event(1, "tess:needs-operator:acme/hub#12", kPerson, {kNewRole, kTessaristRole}));
  EXPECT_EQ(await_bodies("POST", callback(1)), (std::vector<json::Value>{json::Value{{"type", 6}}}));
  EXPECT_TRUE(rest_.requests_to("GET", "/guilds/555/roles").empty());

  // A role made since: the roles are listed, under the short time limit of
  // a call a first answer waits for, and Discord rate-limits the listing for
  // 4 s, past the deadline. The pause is not waited out: the person hears at
  // once that Discord was too slow, not that they lack the capability.
  rest_.answer("GET /guilds/555/roles", 429,
               R"({"message":"You are being rate limited.","retry_after":4,"global":false})");
  deliver(press_event(2, "tess:needs-operator:acme/hub#12", kPerson, {kNewRole}));
  const std::vector<json::Value> answered = await_bodies("POST", callback(2));
  ASSERT_EQ(answered.size(), 1U);
  EXPECT_EQ(answered[0]["type"], 4);
  EXPECT_EQ(answered[0]["data"]["content"], std::string(interactions::kDiscordTooSlow));
  const std::vector<http::Request> listings = rest_.requests_to("GET", "/guilds/555/roles");
  ASSERT_EQ(listings.size(), 1U) << "a listing sent again after the pause";
  EXPECT_EQ(listings[0].timeout, interactions::kAnswerCallTimeout);
  EXPECT_FALSE(services_->role_names->names_of(std::vector<std::uint64_t>{kNewRole}).complete);
}

// A call that has not ended by its deadline gives its thread back soon after
// it: each of its exchanges may take kAnswerCallTimeout at most. So presses
// whose calls to a service that does not answer fill every thread for calls
// to that service leave the next press's call a thread once that time has
// passed. Each missed deadline is one line of the log naming the call.
TEST_F(SlowCallsTest, ACallPastItsDeadlineGivesItsThreadBackAndIsLoggedByName) {
  constexpr std::uint64_t kNewRole = 32;
  const std::string roles = R"([{"id":"32","name":"helpers","position":2,"permissions":"0"}])";
  struct Case {
    std::string call;  // as the log names it
    std::size_t threads;
    std::function<HangingWire()> wire;  // wires the service so, hanging
    std::string custom_id;
    std::uint64_t user;
    std::vector<std::uint64_t> role_ids;
    std::string too_late;                             // the answer at the deadline
    std::function<bool(const json::Value&)> in_time;  // the answer once the service answers
  };
  const std::vector<Case> cases = {
      {"Edit's GitHub issue read",
       Runtime::kGitHubDeadlineThreads,
       [&] {
         fakes::FakeTransport github_answers;
         github_answers.answer_always(200, std::string(kIssue12));
         HangingWire wire(clock_, github_answers, "/repos/acme/hub/issues/12");
         use_github([agents = wire.factory()]() -> Result<github::GitHubClient> {
           return github::new_github_client(
               "https://gh.example", "https://gh.example",
               []() -> Result<credentials::ResolvedToken> {
                 return credentials::ResolvedToken{"job-token", credentials::Provenance::Env};
               },
               {.agent_factory = agents});
         });
         return wire;
       },
       "tess:edit:acme/hub#12",
       kOwner,
       {},
       "GitHub read failed: GitHub did not answer in time",
       [](const json::Value& answer) { return answer["type"] == 9; }},
      {"the guild's roles listing",
       Runtime::kDiscordDeadlineThreads,
       [&] {
         rest_.answer("GET /guilds/555/roles", 200, roles);
         HangingWire wire(clock_, rest_, "/guilds/555/roles");
         use_discord(wire.factory());
         return wire;
       },
       "tess:needs-operator:acme/hub#12",
       42,
       {kNewRole},
       std::string(interactions::kDiscordTooSlow),
       [](const json::Value& answer) {
         return answer["data"]["content"] == std::string(interactions::kCapabilityRequired);
       }},
  };
  std::uint64_t id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    HangingWire wire = c.wire();
    std::vector<std::uint64_t> hung;
    for (std::size_t i = 0; i < c.threads; ++i) {
      hung.push_back(++id);
      deliver(press_event(id, c.custom_id, c.user, c.role_ids));
    }
    clock_->await_waiters(2 * c.threads);  // each press's deadline and its call
    clock_->advance(interactions::kFirstAnswerWait);
    for (const std::uint64_t press : hung) {
      const std::vector<json::Value> answered = await_bodies("POST", callback(press));
      ASSERT_EQ(answered.size(), 1U) << press;
      EXPECT_EQ(answered[0]["data"]["content"], c.too_late) << press;
    }
    EXPECT_EQ(logged("interaction: " + c.call + " did not end by its deadline; answered without it"), c.threads);

    // The calls time out soon after; the service answers again, and the
    // next press's call finds a thread before its deadline.
    clock_->advance(interactions::kAnswerCallTimeout - interactions::kFirstAnswerWait);
    wire.hang(false);
    deliver(press_event(++id, c.custom_id, c.user, c.role_ids));
    const std::vector<json::Value> answered = await_bodies("POST", callback(id));
    ASSERT_EQ(answered.size(), 1U);
    EXPECT_TRUE(c.in_time(answered[0])) << answered[0].dump();
    EXPECT_EQ(wire.limits(), std::vector<std::chrono::milliseconds>(c.threads + 1, interactions::kAnswerCallTimeout));
    // The last press's deadline passes too, so the next case starts with no one waiting.
    clock_->advance(interactions::kFirstAnswerWait);
  }
}

// GitHub reads that hang, more of them than there are threads for such
// calls in all, never hold up a listing of the roles: it has threads of its
// own. Reads no thread took up by their deadline never start.
TEST_F(SlowCallsTest, HungGitHubReadsNeverHoldUpARolesListing) {
  constexpr std::uint64_t kNewRole = 32;
  constexpr std::size_t kEdits = Runtime::kGitHubDeadlineThreads + Runtime::kDiscordDeadlineThreads;
  for (std::uint64_t id = 1; id <= kEdits; ++id) deliver(press_event(id, "tess:edit:acme/hub#12", kOwner, {}));
  ASSERT_TRUE(github_.await_held(Runtime::kGitHubDeadlineThreads));

  // A member with a role made since: the roles are listed while every read still hangs.
  rest_.answer("GET /guilds/555/roles", 200, R"([{"id":"32","name":"helpers","position":2,"permissions":"0"}])");
  deliver(press_event(50, "tess:needs-operator:acme/hub#12", 42, {kNewRole}));
  const std::vector<json::Value> told = await_bodies("POST", callback(50));
  ASSERT_EQ(told.size(), 1U);
  EXPECT_EQ(told[0]["data"]["content"], std::string(interactions::kCapabilityRequired));

  clock_->await_waiters(kEdits + 1);
  clock_->advance(interactions::kFirstAnswerWait);
  for (std::uint64_t id = 1; id <= kEdits; ++id) {
    const std::vector<json::Value> answered = await_bodies("POST", callback(id));
    ASSERT_EQ(answered.size(), 1U) << id;
    EXPECT_EQ(answered[0]["data"]["content"], "GitHub read failed: GitHub did not answer in time") << id;
  }
  // GitHub answers again; a later press's read queues behind the reads left
  // waiting for a thread, which end without asking GitHub anything.
  github_.release();
  deliver(press_event(60, "tess:edit:acme/hub#12", kOwner, {}));
  const std::vector<json::Value> later = await_bodies("POST", callback(60));
  ASSERT_EQ(later.size(), 1U);
  EXPECT_EQ(later[0]["data"]["content"], "GitHub read failed: GitHub went away");
  EXPECT_EQ(github_.asked(), Runtime::kGitHubDeadlineThreads + 1);
}

}  // namespace
}  // namespace tess::daemon::test
