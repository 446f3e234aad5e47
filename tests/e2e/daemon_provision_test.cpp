// `tessary daemon run` laying out its board on the fake Discord at READY:
// an empty guild, a guild with legacy names, a second READY on a guild in
// order, resumed sessions that bring no READY, a Project added to daemon.toml
// while it runs, and a provisioning that Discord refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "e2e/discord_daemon_node.hpp"
#include "fakes/board_layout.hpp"
#include "requests/watch_registry.hpp"

namespace tess::e2e {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using Json = nlohmann::json;

// The report of a Project laid out from nothing, as the daemon logs it.
std::vector<std::string> provision_test_new_project(const std::string& channel, int number) {
  std::vector<std::string> lines{"provision: channel " + channel + " created"};
  for (const auto& expected_thread : fakes::kExpectedThreads) {
    const std::string base(expected_thread.base);
    const int minutes = expected_thread.minutes;
    lines.push_back("provision: " + channel + "/" + base + " " + std::to_string(number) + " created");
    lines.push_back("provision: " + channel + "/" + base + " hide time set to " + std::to_string(minutes) + "m");
  }
  for (std::size_t i = 0; i < std::size(fakes::kExpectedThreads); ++i)
    lines.push_back("provision: " + channel + ": thread notice cleared");
  lines.push_back("provision: " + channel + " contents post pinned");
  return lines;
}

class E2eDaemonProvision : public DiscordDaemonNode {
 protected:
  static inline const std::string kOneProjectLoop = "poll loop started (1 projects, 10s)";
  static inline const std::string kConsistent = "provision: guild already consistent";

  // The log lines from the `from`-th one on that begin with "provision: ".
  Lines provision_lines(std::size_t from = 0) const {
    const Lines lines = log_lines();
    Lines out;
    for (std::size_t i = from; i < lines.size(); ++i)
      if (lines[i].starts_with("provision: ")) out.push_back(lines[i]);
    return out;
  }
  // The position of the first log line equal to `line` at or after `from`; the line count when none.
  std::size_t position(const std::string& line, std::size_t from = 0) const {
    const Lines lines = log_lines();
    const auto it =
        std::find(lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())), lines.end(), line);
    return static_cast<std::size_t>(it - lines.begin());
  }
  // Whether the log holds `lines` in this order, the first at or after line
  // `from`. One reading of the log answers it: the daemon appends lines all
  // the while, so a line count taken from a later reading says nothing of an
  // earlier one.
  bool holds_in_order(std::size_t from, const Lines& lines) const {
    const Lines held = log_lines();
    auto at = held.begin() + static_cast<std::ptrdiff_t>(std::min(from, held.size()));
    for (const auto& line : lines) {
      at = std::find(at, held.end(), line);
      if (at == held.end()) return false;
      ++at;
    }
    return true;
  }

  std::vector<Json> channels_named(const std::string& name) const {
    std::vector<Json> found;
    for (const auto& channel : discord_.channels())
      if (channel["name"] == name) found.push_back(channel);
    return found;
  }
  static std::uint64_t id_of(const Json& object) { return std::stoull(object["id"].get<std::string>()); }

  // The thirteen threads of a Project channel as "name / hide time / archived".
  std::vector<std::string> thread_states(std::uint64_t channel_id) const {
    std::vector<std::string> states;
    for (const auto& thread : discord_.threads(channel_id))
      states.push_back(thread["name"].get<std::string>() + " / " +
                       std::to_string(thread["thread_metadata"]["auto_archive_duration"].get<int>()) + " / " +
                       (thread["thread_metadata"]["archived"].get<bool>() ? "archived" : "open"));
    std::sort(states.begin(), states.end());
    return states;
  }
  static std::vector<std::string> laid_out_threads(int number) {
    std::vector<std::string> states;
    for (const auto& [base, minutes] : fakes::kExpectedThreads)
      states.push_back(std::string(base) + " " + std::to_string(number) + " / " + std::to_string(minutes) + " / open");
    std::sort(states.begin(), states.end());
    return states;
  }

  // A Project channel holds no thread-created notice and one post: the
  // Contents post, sent by the bot and pinned (Discord's own notice of the
  // pin stays).
  void expect_only_the_pinned_contents_post(std::uint64_t channel_id) const {
    std::vector<Json> posts;
    for (const auto& message : discord_.history(channel_id)) {
      EXPECT_NE(message["type"], 18) << message.dump(1);
      if (message["type"] == 0) posts.push_back(message);
    }
    ASSERT_EQ(posts.size(), 1u) << Json(posts).dump(1);
    EXPECT_EQ(posts[0]["author"]["id"], std::to_string(discord_.bot_id()));
    EXPECT_EQ(posts[0]["pinned"], true);
    EXPECT_THAT(posts[0]["content"].get<std::string>(), ::testing::HasSubstr("**Contents**"));
    const auto pins = discord_.pins(channel_id);
    ASSERT_EQ(pins.size(), 1u);
    EXPECT_EQ(pins[0]["id"], posts[0]["id"]);
  }
};

TEST_F(E2eDaemonProvision, ReadyLaysOutAnEmptyGuildRegistersTheCommandsAndStartsThePollLoop) {
  write_projects({"acme/hub"});
  auto daemon = start_daemon();
  ASSERT_TRUE(wait_for_line("cycle: ⚙hub end")) << log();

  Lines expected{"provision: category 「Tessary」 created"};
  const auto project = provision_test_new_project("⚙hub", 0);
  expected.insert(expected.end(), project.begin(), project.end());
  EXPECT_THAT(provision_lines(), ElementsAreArray(expected));

  // READY, its report, the loop and its first pass, in that order.
  const std::size_t ready = position(kDiscordReadyLine);
  const std::size_t first_report = position(expected.front());
  const std::size_t last_report = position(expected.back());
  const std::size_t loop = position(kOneProjectLoop);
  const std::size_t begin = position("cycle: ⚙hub begin");
  const std::size_t end = position("cycle: ⚙hub end");
  EXPECT_LT(ready, first_report);
  EXPECT_LT(last_report, loop);
  EXPECT_LT(loop, begin);
  EXPECT_LT(begin, end);
  EXPECT_EQ(count(kDiscordReadyLine), 1u);
  EXPECT_EQ(count(kOneProjectLoop), 1u);
  EXPECT_THAT(log(), Not(::testing::HasSubstr("FAILED"))) << log();

  // The guild: the category, the Project channel inside it, its threads open
  // with their hide times, and no notice beside the pinned Contents post.
  const auto categories = channels_named("「Tessary」");
  ASSERT_EQ(categories.size(), 1u);
  EXPECT_EQ(categories[0]["type"], 4);
  const auto hub = channels_named("⚙hub");
  ASSERT_EQ(hub.size(), 1u);
  EXPECT_EQ(hub[0]["type"], 0);
  EXPECT_EQ(hub[0]["parent_id"], categories[0]["id"]);
  EXPECT_EQ(discord_.channels().size(), 2u);
  EXPECT_THAT(thread_states(id_of(hub[0])), ElementsAreArray(laid_out_threads(0)));
  expect_only_the_pinned_contents_post(id_of(hub[0]));

  // The five commands, in order, each sent once with exactly this JSON, under READY's application.
  const Json user = {{"type", 6}, {"name", "user"}, {"description", "Who"}, {"required", true}};
  const std::vector<Json> commands = {
      {{"type", 1},
       {"name", "tessarist"},
       {"description", "Manage this channel's Tessarist role (bot owner only)"},
       {"options",
        {{{"type", 1}, {"name", "add"}, {"description", "Grant the capability"}, {"options", {user}}},
         {{"type", 1}, {"name", "remove"}, {"description", "Revoke it"}, {"options", {user}}}}}},
      {{"type", 1}, {"name", "new-milestone"}, {"description", "Stage your Targets for a NEW Milestone"}},
      {{"type", 1}, {"name", "pick-milestone"}, {"description", "Stage your Targets for an EXISTING Milestone"}},
      {{"type", 1},
       {"name", "tessary-help"},
       {"description", "How the Requests board works — Seeds, the Bag, Milestones, cards"}},
      {{"type", 1},
       {"name", "request"},
       {"description", "Look up one Request: its State and where it lives"},
       {"options",
        {{{"type", 4}, {"name", "n"}, {"description", "The Request number"}, {"required", true}, {"min_value", 1}}}}},
  };
  const std::string path = "/applications/" + std::to_string(discord_.application_id()) + "/guilds/" +
                           std::to_string(discord_.guild_id()) + "/commands";
  std::vector<Json> sent;
  for (const auto& request : discord_.requests()) {
    if (!is_command_registration(request)) continue;
    EXPECT_EQ(request.path, path);
    sent.push_back(request.json());
  }
  EXPECT_THAT(sent, ElementsAreArray(commands));
  EXPECT_EQ(daemon->wait_exit(100ms), std::nullopt);
}

TEST_F(E2eDaemonProvision, ALegacyGuildIsAdoptedAndASecondReadyOnlyRegistersTheCommands) {
  const std::uint64_t category = discord_.add_category("「Tessary」");
  const std::uint64_t channel = discord_.add_text_channel("_hub", category);
  const auto thread = [&](const std::string& name, bool archived, int minutes) {
    return discord_.add_thread(channel,
                               fakes::ThreadSeed{.name = name, .archived = archived, .auto_archive_duration = minutes});
  };
  const std::uint64_t backlog = thread("Backlog", true, 10080);  // bare, archived
  const std::uint64_t eval = thread("Eval 3", false, 10080);     // another Project number
  const std::uint64_t wip = thread("WIP 0", true, 1440);         // archived, wrong hide time
  const std::uint64_t done = thread("Done", false, 1440);
  // An unpinned Contents post of an earlier run is brought up to date and pinned, not sent again.
  const std::uint64_t old_contents = discord_.add_message(channel, {.content = "**Contents**\nstale"});
  write_projects({"acme/hub"});

  auto daemon = start_daemon();
  ASSERT_TRUE(wait_for_line(kOneProjectLoop)) << log();
  Lines expected{"provision: channel _hub adopted as ⚙hub", "provision: ⚙hub/Backlog unarchived",
                 "provision: ⚙hub/Backlog adopted as Backlog 0", "provision: ⚙hub/Eval 3 adopted as Eval 0"};
  std::size_t created = 0;
  for (const auto& expected_thread : fakes::kExpectedThreads) {
    const std::string base(expected_thread.base);
    const int minutes = expected_thread.minutes;
    if (base == "Backlog" || base == "Eval") continue;
    if (base == "WIP") {
      expected.insert(expected.end(),
                      {"provision: ⚙hub/WIP unarchived", "provision: ⚙hub/WIP hide time set to 10080m"});
    } else if (base == "Done") {
      expected.push_back("provision: ⚙hub/Done adopted as Done 0");
    } else {
      expected.push_back("provision: ⚙hub/" + base + " 0 created");
      expected.push_back("provision: ⚙hub/" + base + " hide time set to " + std::to_string(minutes) + "m");
      ++created;
    }
  }
  for (std::size_t i = 0; i < created; ++i) expected.push_back("provision: ⚙hub: thread notice cleared");
  expected.push_back("provision: ⚙hub contents post pinned");
  EXPECT_THAT(provision_lines(), ElementsAreArray(expected));

  // The same channel and threads, renamed and reopened; nothing new beside the missing ones.
  EXPECT_EQ(discord_.channel(channel).value()["name"], "⚙hub");
  EXPECT_EQ(discord_.channels().size(), 2u);
  EXPECT_THAT(thread_states(channel), ElementsAreArray(laid_out_threads(0)));
  for (const auto& [id, name] : std::vector<std::pair<std::uint64_t, std::string>>{
           {backlog, "Backlog 0"}, {eval, "Eval 0"}, {wip, "WIP 0"}, {done, "Done 0"}})
    EXPECT_EQ(discord_.channel(id).value()["name"], name);
  expect_only_the_pinned_contents_post(channel);
  EXPECT_EQ(discord_.pins(channel).at(0)["id"], std::to_string(old_contents));

  // A fresh session: READY again finds the guild in order, reads and only registers the commands.
  ASSERT_TRUE(wait_until([&] { return command_posts() == 5; })) << log();
  discord_.clear_log();
  force_fresh_session();
  ASSERT_TRUE(wait_for_line(kDiscordReadyLine, 2)) << log();
  ASSERT_TRUE(wait_for_line(kConsistent)) << log();
  ASSERT_TRUE(wait_until([&] { return command_posts() == 5; })) << log();
  EXPECT_THAT(board_writes(), IsEmpty());
  EXPECT_EQ(provision_lines().size(), expected.size() + 1);
  EXPECT_EQ(count(kOneProjectLoop), 1u) << log();
  EXPECT_EQ(daemon->wait_exit(100ms), std::nullopt);
}

// A dropped connection and a heartbeat left unanswered each end in a Resume of
// the same session: the dispatches missed meanwhile arrive, and no READY does.
TEST_F(E2eDaemonProvision, ALostConnectionResumesTheSessionWithoutANewReady) {
  write_projects({"acme/hub"});
  auto daemon = start_daemon();
  ASSERT_TRUE(wait_for_line(kOneProjectLoop)) << log();
  ASSERT_TRUE(wait_until([&] { return command_posts() == 5; })) << log();
  const std::string session = gateway_->session_id();

  // Both events are unreadable as records, so each one the daemon handles leaves a line.
  gateway_->drop_connection();
  gateway_->dispatch("MESSAGE_DELETE", Json{{"note", "missed-1"}});
  gateway_->dispatch("MESSAGE_REACTION_ADD", Json{{"note", "missed-2"}});
  ASSERT_TRUE(gateway_->wait_for_op(6, 1, 60s)) << log();
  const auto resume_frames = [&] {
    std::vector<fakes::GatewayFrame> resumes;
    for (const auto& frame : gateway_->frames())
      if (frame.op() == 6) resumes.push_back(frame);
    return resumes;
  };
  const auto first = resume_frames().at(0);
  EXPECT_EQ(first.connection, 2);
  EXPECT_EQ(first.json["d"]["session_id"], session);
  EXPECT_EQ(first.json["d"]["token"], "fake-discord-token");
  const auto seen = first.json["d"]["seq"].get<std::uint64_t>();

  const auto handled = [&](const std::string& event) {
    const Lines lines = log_lines();
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.starts_with("gateway event " + event + " failed: ");
    }));
  };
  ASSERT_TRUE(wait_until([&] { return handled("MESSAGE_DELETE") == 1 && handled("MESSAGE_REACTION_ADD") == 1; }))
      << log();
  // The daemon's heartbeats now carry the last replayed sequence number.
  const auto heartbeat_at = [&](std::uint64_t sequence) {
    for (const auto& frame : gateway_->frames())
      if (frame.op() == 1 && frame.json["d"].is_number() && frame.json["d"].get<std::uint64_t>() >= sequence)
        return true;
    return false;
  };
  ASSERT_TRUE(gateway_->wait_until([&] { return heartbeat_at(seen + 2); }, 60s));

  // Heartbeats left unanswered: the daemon gives the connection up and resumes again.
  gateway_->set_acking(false);
  ASSERT_TRUE(gateway_->wait_for_op(6, 2, 60s)) << log();
  gateway_->set_acking(true);
  const auto second = resume_frames().at(1);
  EXPECT_EQ(second.connection, 3);
  EXPECT_EQ(second.json["d"]["session_id"], session);
  EXPECT_GE(second.json["d"]["seq"].get<std::uint64_t>(), seen + 2);
  ASSERT_TRUE(gateway_->wait_until(
      [&] {
        for (const auto& frame : gateway_->frames())
          if (frame.connection == 3 && frame.op() == 1) return true;
        return false;
      },
      60s));

  // One session all along: one Identify, one READY, one registration, each event handled once.
  std::size_t identifies = 0;
  for (const auto& frame : gateway_->frames()) identifies += frame.op() == 2 ? 1 : 0;
  EXPECT_EQ(identifies, 1u);
  EXPECT_EQ(gateway_->session_id(), session);
  EXPECT_EQ(count(kDiscordReadyLine), 1u) << log();
  EXPECT_EQ(command_posts(), 5u);
  EXPECT_EQ(handled("MESSAGE_DELETE"), 1u) << log();
  EXPECT_EQ(handled("MESSAGE_REACTION_ADD"), 1u) << log();
  EXPECT_EQ(daemon->wait_exit(100ms), std::nullopt);
}

// Waits for real poll passes (ten seconds apart): the Project added to
// daemon.toml is laid out at the next pass, and a READY after that keeps it.
TEST_F(E2eDaemonProvision, AProjectAddedToTheRegistryIsLaidOutAtTheNextPassAndKeptByAReady) {
  github_.add_repo("acme", "tools");
  write_projects({"acme/hub"});
  auto daemon = start_daemon();
  ASSERT_TRUE(wait_for_line("cycle: ⚙hub end")) << log();
  const std::size_t first_report = provision_lines().size();

  write_projects({"acme/hub", "acme/tools"});
  const std::string reload = "registry reloaded — 2 projects (acme/hub, acme/tools); reprovisioning";
  ASSERT_TRUE(wait_for_line("cycle: ⚙tools end", 1, 60s)) << log();
  ASSERT_TRUE(holds_in_order(0, {reload})) << log();
  const std::size_t reloaded = position(reload);
  EXPECT_THAT(provision_lines(reloaded), ElementsAreArray(provision_test_new_project("⚙tools", 1)));
  EXPECT_EQ(provision_lines().size(), first_report + provision_test_new_project("⚙tools", 1).size());
  EXPECT_LT(reloaded, position("cycle: ⚙hub begin", reloaded));
  const auto tools = channels_named("⚙tools");
  ASSERT_EQ(tools.size(), 1u);
  EXPECT_EQ(tools[0]["parent_id"], channels_named("「Tessary」").at(0)["id"]);
  EXPECT_THAT(thread_states(id_of(tools[0])), ElementsAreArray(laid_out_threads(1)));

  // READY reads daemon.toml as it is now: both Projects are in order, and both stay on the board.
  ASSERT_TRUE(wait_until([&] { return command_posts() == 5; })) << log();
  discord_.clear_log();
  force_fresh_session();
  ASSERT_TRUE(wait_for_line(kConsistent)) << log();
  ASSERT_TRUE(wait_until([&] { return command_posts() == 5; })) << log();
  EXPECT_THAT(board_writes(), IsEmpty());
  const std::size_t ready = position(kDiscordReadyLine, position(reload));
  // A pass that begins after the READY (one may have been running across it) cycles both Projects.
  const auto both_cycled = [&] { return holds_in_order(ready, {"cycle: ⚙hub begin", "cycle: ⚙tools end"}); };
  ASSERT_TRUE(wait_until(both_cycled, 60s)) << log();
  EXPECT_TRUE(holds_in_order(ready, {"cycle: ⚙hub begin", "cycle: ⚙hub end"})) << log();
  EXPECT_EQ(count(kOneProjectLoop), 1u);
  EXPECT_EQ(discord_.channels().size(), 3u);
  EXPECT_EQ(daemon->wait_exit(100ms), std::nullopt);
}

struct RefusedChannelCase {
  const char* name;
  int status;
  Json body;
  const char* error;  // how the daemon's log renders the refusal
  friend void PrintTo(const RefusedChannelCase& c, std::ostream* os) { *os << c.name; }
};

class E2eDaemonProvisionRefused : public E2eDaemonProvision,
                                  public ::testing::WithParamInterface<RefusedChannelCase> {};

// Waits for a second Watch pass (ten seconds): the daemon runs on without a board.
TEST_P(E2eDaemonProvisionRefused, TheFailureIsLoggedAndTheDaemonRunsOn) {
  // A Watch on an issue that does not exist yet; it fires once the issue appears.
  github_.add_issue("acme", "hub",
                    {{"title", "Watch registry"}, {"labels", {std::string(requests::kTrackingLabelName)}}});
  github_.add_comment(
      "acme", "hub", 1,
      requests::format_watch_comment(requests::Watch{"agent-7", "acme", "hub", 2, {}, false, "eval", "shell-3"}));
  orv_.set_send_output("queued\n");
  discord_.script(fakes::DiscordScript{.method = "POST",
                                       .path = "/guilds/{guild_id}/channels",
                                       .status = GetParam().status,
                                       .body = GetParam().body,
                                       .times = 0});
  write_projects({"acme/hub"});
  auto daemon = start_daemon();

  ASSERT_TRUE(wait_until([&] {
    const Lines lines = log_lines();
    return std::any_of(lines.begin(), lines.end(),
                       [](const std::string& line) { return line.starts_with("provision FAILED: "); });
  })) << log();
  const Lines lines = log_lines();
  const auto failed = std::find_if(lines.begin(), lines.end(),
                                   [](const std::string& line) { return line.starts_with("provision FAILED: "); });
  EXPECT_THAT(*failed, ::testing::AllOf(StartsWith("provision FAILED: Discord POST /guilds/"),
                                        ::testing::EndsWith(std::string("/channels: ") + GetParam().error)));
  EXPECT_THAT(lines, Not(Contains(StartsWith("provision: "))));

  // The commands are still registered; no board, so no poll loop.
  ASSERT_TRUE(wait_until([&] { return command_posts() == 5; })) << log();
  EXPECT_THAT(discord_.channels(), IsEmpty());

  // The Watch engine's next pass fires the Watch.
  github_.add_issue("acme", "hub", {{"title", "Crash on save"}, {"labels", {"state: WIP"}}});
  ASSERT_TRUE(wait_for_line("watch acme/hub: acme/hub#2 fired (eval → wip) at agent-7 [queued]", 1, 60s)) << log();
  EXPECT_EQ(count(kOneProjectLoop), 0u) << log();
  EXPECT_EQ(daemon->wait_exit(100ms), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, E2eDaemonProvisionRefused,
    ::testing::Values(RefusedChannelCase{"MissingPermissions", 403,
                                         fakes::FakeDiscord::error_body(50013, "Missing Permissions"),
                                         "Discord API error 403: Missing Permissions (code 50013)"},
                      RefusedChannelCase{"ServerError", 500,
                                         Json{{"message", "500: Internal Server Error"}, {"code", 0}},
                                         "Discord API error 500: 500: Internal Server Error (code 0)"}),
    [](const ::testing::TestParamInfo<RefusedChannelCase>& refused_param) {
      return std::string(refused_param.param.name);
    });

}  // namespace
}  // namespace tess::e2e
