/*
 * Drives on_ready through the hub fixture and checks what a gateway Ready sets off: the identity
 * (bot plus application owner), the guild's role names, board provisioning from the registry, the
 * five slash-command registrations and the single poll loop. ReadyTest's ready() runs on_ready to
 * its end with a canned Ready, and registered_names() reads the command names back out of the fake
 * REST transport's POST bodies. Each test scripts the fakes (provisioning_, rest_, clock_, the
 * registry file) before calling ready(), then inspects requests, log lines and the handler's
 * state. Repeated, overlapping and failing Readys, a zero guild id and a changed registry are each
 * covered.
 */
#include "daemon/ready.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "unit/daemon/hub_fixture.hpp"

namespace tess::daemon {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Guild command endpoint: 4242 is the application_id that ready_event carries, and 555 is the
// guild seen in the roles request, so every registration must land here.
const std::string kCommandsPath = "/applications/4242/guilds/555/commands";

// The Ready every test feeds in; the username tessbot is what the "gateway ready as tessbot" log
// line echoes, and the application id 4242 ends up in kCommandsPath. The session id and resume URL
// are filled in, but no test here checks them.
discord::Ready ready_event() {
  discord::Ready ready;
  ready.user.id = test::kBot;
  ready.user.username = "tessbot";
  ready.user.bot = true;
  ready.application_id = 4242;
  ready.session_id = "session-1";
  ready.resume_gateway_url = "wss://resume.discord.test";
  return ready;
}

class ReadyTest : public test::HubFixture {
 protected:
  // Runs on_ready to completion with the fixture's handler and context; a poll loop it starts is
  // not awaited here, so tests call clock_->await_waits before reading that loop's log lines.
  void ready() { run(on_ready(handler_, context_, ready_event())); }
  // Names from every POST to kCommandsPath so far, in send order and across all ready() calls, so
  // each Ready adds five (three Readys give 15).
  std::vector<std::string> registered_names() {
    std::vector<std::string> names;
    for (const auto& seen : rest_.requests_to("POST", kCommandsPath))
      names.push_back(fakes::json_body(seen)["name"].get<std::string>());
    return names;
  }
};

TEST_F(ReadyTest, TheFirstReadyRecordsWhoWeAreLaysTheBoardOutRegistersTheCommandsAndStartsThePollLoop) {
  // Provisioning reports two changes and a board for acme/hub; each change must reappear in the
  // log with a "provision: " prefix.
  provisioning_.answer(
      board::Provisioned{{"category 「Tessary」 created", "channel ⚙hub created"}, test::board_of({"acme/hub"})});
  // Role 31 in this answer must come back as a known name from services_->role_names.
  rest_.answer("GET /guilds/555/roles", 200, R"([{"id":"31","name":"tessarist:_hub","position":1,"permissions":"0"}])");
  ready();

  // The owner half of the identity comes from GET /oauth2/applications/@me, the bot half from the
  // Ready's user id.
  EXPECT_EQ(handler_->identity.get(), (Identity{test::kBot, test::kOwner}));
  // The guild's roles, kept for the capability checks.
  EXPECT_EQ(services_->role_names->names_of(std::vector<std::uint64_t>{31}),
            (discord::RoleNames::Known{{"tessarist:_hub"}, true}));
  EXPECT_EQ(handler_->board->get(), test::board_of({"acme/hub"}));
  // Exactly one provisioning call, given the memory ops, the owner just read and the registry's
  // project list.
  ASSERT_EQ(provisioning_.seen().size(), 1u);
  EXPECT_EQ(provisioning_.seen()[0].ops, memory_.get());
  EXPECT_EQ(provisioning_.seen()[0].owner_user_id, test::kOwner);
  EXPECT_EQ(provisioning_.seen()[0].registry.projects, config::test::owner_repos({"acme/hub"}));
  // The board object is built for the fixture guild and the bot, and writes to the handler's own
  // log.
  ASSERT_FALSE(boards_made().empty());
  EXPECT_EQ(boards_made()[0].guild_id, test::kGuild);
  EXPECT_EQ(boards_made()[0].bot_user_id, test::kBot);
  EXPECT_EQ(boards_made()[0].log, handler_->log);

  // The owner is read first, then the roles, then the five commands go out in order.
  const auto requests = rest_.requests();
  ASSERT_EQ(requests.size(), 7u);
  EXPECT_EQ(requests[0].method + " " + rest_.path_of(requests[0]), "GET /oauth2/applications/@me");
  // The token goes out with the "Bot " prefix in the Authorization header.
  EXPECT_EQ(fakes::header_of(requests[0], "Authorization"), "Bot T0KEN-for-tests");
  EXPECT_EQ(requests[1].method + " " + rest_.path_of(requests[1]), "GET /guilds/555/roles");
  EXPECT_EQ(registered_names(),
            (std::vector<std::string>{"tessarist", "new-milestone", "pick-milestone", "tessary-help", "request"}));

  // The loop's first pass runs at once and then sleeps.
  ASSERT_TRUE(clock_->await_waits(1));
  // The loop reports its project count and 60 s interval before a full cycle for ⚙hub, and all of
  // this comes after the provisioning lines.
  EXPECT_EQ(log_lines(), (std::vector<std::string>{
                             "gateway ready as tessbot — provisioning",
                             "provision: category 「Tessary」 created",
                             "provision: channel ⚙hub created",
                             "poll loop started (1 projects, 60s)",
                             "cycle: ⚙hub begin",
                             "ran ⚙hub",
                             "cycle: ⚙hub end",
                         }));
  // One cycle ran, carrying the same owner, bot and guild as the Ready set up.
  ASSERT_EQ(cycles_.seen().size(), 1u);
  EXPECT_EQ(cycles_.seen()[0].owner_user_id, test::kOwner);
  EXPECT_EQ(cycles_.seen()[0].bot_user_id, test::kBot);
  EXPECT_EQ(cycles_.seen()[0].guild_id, test::kGuild);
  EXPECT_TRUE(handler_->cycle_started);
}

// A team-owned application names the team's pseudo-user (flag 1024) as its
// owner; the person the owner-only command answers, and the Contents post
// names, is the team's owner.
TEST_F(ReadyTest, ATeamOwnedApplicationIsOwnedByTheTeamsOwner) {
  // The owner object is the team's pseudo-user 5000 with flag 1024; the team's owner_user_id 77 is
  // what must surface as owner.
  rest_.replace("GET /oauth2/applications/@me", 200, R"({"id":"4242","name":"tess","flags":0,
      "owner":{"id":"5000","username":"team5000","discriminator":"0000","avatar":null,"flags":1024},
      "team":{"id":"5000","icon":null,"name":"Crew","owner_user_id":"77","members":[]}})");
  ready();
  EXPECT_EQ(handler_->identity.get(), (Identity{test::kBot, test::kOwner}));
  ASSERT_EQ(provisioning_.seen().size(), 1u);
  EXPECT_EQ(provisioning_.seen()[0].owner_user_id, test::kOwner);
}

// The sent bodies are compared to this literal as one array, so command order, every field and
// every option must match exactly; only tessarist and request carry options.
TEST_F(ReadyTest, TheCommandsGoOutAsDiscordsApplicationCommandJson) {
  const json::Value expected = json::Value::parse(R"json([
    {"type": 1, "name": "tessarist", "description": "Manage this channel's Tessarist role (bot owner only)",
     "options": [
       {"type": 1, "name": "add", "description": "Grant the capability",
        "options": [{"type": 6, "name": "user", "description": "Who", "required": true}]},
       {"type": 1, "name": "remove", "description": "Revoke it",
        "options": [{"type": 6, "name": "user", "description": "Who", "required": true}]}]},
    {"type": 1, "name": "new-milestone", "description": "Stage your Targets for a NEW Milestone"},
    {"type": 1, "name": "pick-milestone", "description": "Stage your Targets for an EXISTING Milestone"},
    {"type": 1, "name": "tessary-help",
     "description": "How the Requests board works — Seeds, the Bag, Milestones, cards"},
    {"type": 1, "name": "request", "description": "Look up one Request: its State and where it lives",
     "options": [{"type": 4, "name": "n", "description": "The Request number", "required": true, "min_value": 1}]}
  ])json");
  ready();
  // Bodies from every POST to the commands path, in send order.
  json::Value sent = json::Value::array();
  for (const auto& seen : rest_.requests_to("POST", kCommandsPath)) sent.push_back(fakes::json_body(seen));
  EXPECT_EQ(sent, expected);
}

TEST_F(ReadyTest, ALaterReadyProvisionsAgainButStartsNoSecondPollLoop) {
  // The first Ready starts the loop; waiting for its sleep keeps its log lines out of the cleared
  // log below.
  ready();
  ASSERT_TRUE(clock_->await_waits(1));
  // The guild is in order now; the owner cannot be read this time.
  rest_.answer("GET /oauth2/applications/@me", 500, R"({"message":"oops","code":0})");
  log_->clear();
  ready();
  ready();

  // Neither later Ready logs a "poll loop started" line.
  EXPECT_EQ(log_lines(), (std::vector<std::string>{
                             "gateway ready as tessbot — provisioning",
                             "provision: guild already consistent",
                             "gateway ready as tessbot — provisioning",
                             "provision: guild already consistent",
                         }));
  EXPECT_EQ(handler_->identity.get(), (Identity{test::kBot, test::kBot}));
  // Three Readys, five commands each: registration repeats on every Ready.
  EXPECT_EQ(registered_names().size(), 15u);
  EXPECT_EQ(provisioning_.seen().size(), 3u);
  // Still a single sleep: the later Readys added no loop.
  EXPECT_EQ(clock_->waits().size(), 1u);
}

TEST_F(ReadyTest, OverlappingReadysStartOneLoop) {
  // One Ready is spawned detached and another awaited right after, so the two can interleave;
  // exactly one loop-start line may result.
  auto both = [](std::shared_ptr<HubHandler> handler, GatewayContext context) -> boost::asio::awaitable<void> {
    spawn_detached(*context.runtime, on_ready(handler, context, ready_event()), nullptr);
    co_await on_ready(handler, context, ready_event());
  };
  run(both(handler_, context_));
  ASSERT_TRUE(clock_->await_waits(1));
  const auto lines = log_lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "poll loop started (1 projects, 60s)"), 1);
}

TEST_F(ReadyTest, AFailedProvisioningLeavesNoBoardAndNoLoopUntilAReadySucceeds) {
  // A wrapped 403; the FAILED line joins the wrap context and the cause with ": ".
  provisioning_.answer(
      fail(Error("Discord API error 403: Missing Access (code 50001)").wrap("Discord GET /guilds/555/channels")));
  ready();

  EXPECT_EQ(log_lines(), (std::vector<std::string>{
                             "gateway ready as tessbot — provisioning",
                             "provision FAILED: Discord GET /guilds/555/channels: Discord API error 403: Missing "
                             "Access (code 50001)",
                         }));
  // No board and no loop, yet the commands went out and the identity was set: only what needs the
  // board waits.
  EXPECT_EQ(handler_->board->get(), std::nullopt);
  EXPECT_EQ(registered_names().size(), 5u);
  EXPECT_FALSE(handler_->cycle_started);
  EXPECT_EQ(handler_->identity.get(), (Identity{test::kBot, test::kOwner}));

  // The next Ready provisions cleanly, and only then is the loop started, right after the
  // provision line.
  ready();
  ASSERT_TRUE(clock_->await_waits(1));
  EXPECT_THAT(log(), HasSubstr("provision: guild already consistent\npoll loop started (1 projects, 60s)\n"));
}

TEST_F(ReadyTest, AFailedProvisioningKeepsTheBoardOfAnEarlierReady) {
  ready();
  // fail_always makes every later provisioning fail; the board from the first Ready must outlive
  // that failure.
  provisioning_.fail_always("boom");
  ready();
  EXPECT_EQ(handler_->board->get(), test::board_of({"acme/hub"}));
  EXPECT_THAT(log(), HasSubstr("provision FAILED: boom\n"));
}

TEST_F(ReadyTest, ARefusedCommandIsLoggedAndTheNextOneStillGoesOut) {
  // Five answers used in order by the five POSTs; the fourth, a 400, falls on /tessary-help by the
  // command order.
  rest_.answer("POST " + kCommandsPath, 200, "{}");
  rest_.answer("POST " + kCommandsPath, 200, "{}");
  rest_.answer("POST " + kCommandsPath, 200, "{}");
  rest_.answer("POST " + kCommandsPath, 400, R"({"message":"Invalid Form Body","code":50035})");
  rest_.answer("POST " + kCommandsPath, 200, "{}");
  ready();
  ASSERT_TRUE(clock_->await_waits(1));
  const auto lines = log_lines();
  std::vector<std::string> failures;
  for (const auto& line : lines)
    if (line.find("registration failed") != std::string::npos) failures.push_back(line);
  ASSERT_EQ(failures.size(), 1u);
  // The failure line names the refused command first and keeps Discord's message.
  EXPECT_THAT(failures[0], ::testing::StartsWith("/tessary-help registration failed: "));
  EXPECT_THAT(failures[0], HasSubstr("Invalid Form Body"));
  // The fifth command is still sent after the refusal.
  EXPECT_EQ(registered_names().back(), "request");
}

TEST_F(ReadyTest, ReadyProvisionsFromTheRegistryAsItIsNow) {
  struct Case {
    const char* name;
    std::optional<std::string> registry;  // none: daemon.toml removed
    std::vector<std::string> provisioned;
  };
  // A readable file with a new guild_id and interval only changes the project list handed to
  // provisioning; an unreadable or removed file falls back to the start-up registry, acme/hub
  // alone.
  const Case cases[] = {
      {"a Project added",
       "guild_id = 556\nprojects = [\"acme/hub\", \"acme/new\"]\npoll_interval_secs = 30\n",
       {"acme/hub", "acme/new"}},
      {"unreadable: the start-up registry", "projects = [", {"acme/hub"}},
      {"gone: the start-up registry", std::nullopt, {"acme/hub"}},
  };
  for (const auto& c : cases) {
    // Cases run in sequence on one fixture, each writing or removing daemon.toml before its Ready.
    if (c.registry)
      test_support::spit(dir_ / "daemon.toml", *c.registry);
    else
      std::filesystem::remove(dir_ / "daemon.toml");
    ready();
    ASSERT_FALSE(provisioning_.seen().empty()) << c.name;
    EXPECT_EQ(provisioning_.seen().back().registry.projects, config::test::owner_repos(c.provisioned)) << c.name;
    // The board operations and the commands stay on the start-up guild.
    EXPECT_EQ(boards_made().back().guild_id, test::kGuild) << c.name;
    // The last request of each Ready is a command POST to guild 555's path, not to the file's 556.
    EXPECT_EQ(rest_.path_of(rest_.requests().back()), kCommandsPath) << c.name;
  }
}

TEST_F(ReadyTest, TheLoopGetsTheListTheBoardWasProvisionedFrom) {
  // The file lists two projects and no interval; the loop starts with both and keeps 60 s.
  test_support::spit(dir_ / "daemon.toml", "guild_id = 555\nprojects = [\"acme/hub\", \"acme/new\"]\n");
  ready();
  ASSERT_TRUE(clock_->await_waits(1));
  // No reprovisioning on the loop's first pass: the board already has both.
  EXPECT_THAT(log(), Not(HasSubstr("reprovisioning")));
  EXPECT_THAT(log(), HasSubstr("poll loop started (2 projects, 60s)\ncycle: ⚙hub begin\n"));
  // The second project's cycle also ran during the first pass.
  EXPECT_THAT(log(), HasSubstr("cycle: ⚙new end\n"));
}

TEST_F(ReadyTest, AGuildIdOfZeroSkipsTheBoardAndTheCommands) {
  // A fresh handler whose config has guild_id 0; the identity is still read, but nothing
  // guild-bound runs.
  handler_ = std::make_shared<HubHandler>(dir_, config::test::daemon_config(0, {"acme/hub"}, 60), log_);
  ready();
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"gateway ready as tessbot — provisioning",
                                                   "guild_id is 0 — no board and no slash commands"}));
  EXPECT_EQ(handler_->identity.get(), (Identity{test::kBot, test::kOwner}));
  EXPECT_THAT(provisioning_.seen(), IsEmpty());
  EXPECT_THAT(registered_names(), IsEmpty());
  EXPECT_FALSE(handler_->cycle_started);
}

}  // namespace
}  // namespace tess::daemon
