// Every board operation, and a card with its image, sent once through the
// real Discord board to the Prism mock server loaded with Discord's published
// REST description. Prism answers a request that breaks the description with
// 422 and an `sl-violations` header naming the request; this test fails on
// either. What Prism does not check (unknown body members, headers, a button
// without custom id) is covered by the fake-server tests.
//
// Prism generates its answers from the description's schemas (-d, with a
// fixed seed so they keep Discord's snowflake form and are the same each run).
// Those answers hold values Discord never sends (negative colours and counts,
// permissions that are not numbers), which the board rightly refuses to read:
// an operation may end on such an answer, but never on an exchange. Some
// answers are replaced by plausible ones so that the requests which follow
// them are sent too: the first page of a history (so the next page is asked
// for `before` its oldest message), the guild's active threads (so the
// archived ones are asked for) and the guild's roles (so the members are
// read).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "board/custom_ids.hpp"
#include "board/discord_board.hpp"
#include "core/clock.hpp"
#include "core/json.hpp"
#include "discord/client.hpp"
#include "fakes/fake_github.hpp"
#include "fakes/memory_log.hpp"
#include "fakes/prism_server.hpp"
#include "http/transport.hpp"
#include "support/github_clients.hpp"
#include "support/prism_conformance.hpp"

namespace tess::board {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kGuild = 1100000000000000001;
constexpr std::uint64_t kChannel = 1100000000000000002;
constexpr std::uint64_t kThread = 1100000000000000003;
constexpr std::uint64_t kMessage = 1100000000000000004;
constexpr std::uint64_t kUser = 1100000000000000005;
constexpr std::uint64_t kBot = 1100000000000000006;
constexpr std::uint64_t kRole = 1100000000000000007;

// One thread of the channel, archived or not, as a thread listing answers.
std::string thread_list(bool archived) {
  const json::Value thread = {{"id", std::to_string(kThread)},
                              {"type", 11},
                              {"name", "Backlog 1"},
                              {"parent_id", std::to_string(kChannel)},
                              {"guild_id", std::to_string(kGuild)},
                              {"thread_metadata", {{"archived", archived}, {"auto_archive_duration", 10080}}}};
  return json::dump_compact(json::Value{{"threads", json::Value::array({thread})}, {"has_more", false}});
}

// A full first page of the bot's posts, oldest last.
std::string full_history_page() {
  json::Value page = json::Value::array();
  for (std::uint64_t i = 0; i < kHistoryPageSize; ++i) {
    page.push_back({{"id", std::to_string(1200000000000000100 - i)},
                    {"channel_id", std::to_string(kChannel)},
                    {"author", {{"id", std::to_string(kBot)}, {"username", "tessary-bot"}, {"bot", true}}},
                    {"type", 0},
                    {"content", "post"}});
  }
  return json::dump_compact(page);
}

// Prism validates the request either way; generating a message or a thread,
// or a list of them, from Discord's schemas takes it seconds per answer, so
// those answers come from its static examples. The plausible answers the
// header comment names are put in place of Prism's.
fakes::PrismRecordingHooks discord_hooks() {
  fakes::PrismRecordingHooks hooks;
  hooks.prepare = [](http::Request& sent) {
    for (const char* slow : {"/messages", "/pins", "/threads"})
      if (sent.url.find(slow) != std::string::npos) {
        sent.headers.emplace_back("Prefer", "dynamic=false");
        return;
      }
  };
  hooks.answer = [](const http::Request& request, http::Response& response) {
    if (response.status != 200 || request.method != "GET") return;
    const std::string& url = request.url;
    const std::string messages = "/channels/" + std::to_string(kChannel) + "/messages?";
    const std::string thread_messages = "/channels/" + std::to_string(kThread) + "/messages?";
    const bool first_page =
        (url.find(messages) != std::string::npos || url.find(thread_messages) != std::string::npos) &&
        url.find("before=") == std::string::npos;
    if (first_page) response.body = full_history_page();
    if (url.ends_with("/threads/active")) response.body = thread_list(false);
    if (url.ends_with("/threads/archived/public")) response.body = thread_list(true);
    if (url.ends_with("/guilds/" + std::to_string(kGuild) + "/roles"))
      response.body = json::dump_compact(json::Value::array(
          {{{"id", std::to_string(kRole)}, {"name", "tessarist:hub"}, {"position", 1}, {"permissions", "0"}}}));
  };
  return hooks;
}

class ConformanceDiscordRest : public test_support::PrismConformance {};

TEST_F(ConformanceDiscordRest, EveryBoardOperationMatchesThePublishedDescription) {
  ASSERT_NO_FATAL_FAILURE(start_prism(fs::path("discord") / "discord-rest-subset.json", {"-d", "--seed", "1"}));
  SystemClock clock;
  discord::ClientOptions options;
  options.timeout = std::chrono::seconds(90);  // an operation's first answer is generated from large schemas
  options.clock = &clock;
  options.agent_factory = fakes::prism_recording_agents(&exchanges_, discord_hooks());
  auto rest = discord::new_discord_client(base_url_, "conformance", options);
  ASSERT_TRUE(rest) << rest.error().full();

  // The card's image comes from the project's own release, on the fake GitHub server.
  fakes::FakeGitHub github;
  github.add_repo("acme", "hub");
  const auto release = github.add_release("acme", "hub", {{"tag_name", "tessary-attachments"}, {"draft", true}});
  github.add_asset("acme", "hub", release["id"].get<std::uint64_t>(), "shot.png", "\x89PNG pixels");
  const github::ClientFactory github_factory = github::test::fake_github_clients(github);

  const std::uint64_t channel = kChannel;
  const std::uint64_t thread = kThread;
  const std::uint64_t message = kMessage;
  const std::uint64_t user = kUser;
  const auto log = std::make_shared<fakes::MemoryLog>();
  const DiscordBoard b(log, *rest, kGuild, kBot, github_factory);

  Card card;
  card.title = "#1 | Fix it";
  card.url = "https://github.com/acme/hub/issues/1";
  card.description = "`BUGFIX` · `WIP`\n\nBody";
  card.footer = "acme/hub#1 · created 09:15AM 03/04/25 · updated 09:15AM 03/04/25 · 0 comments";
  card.controls = card_controls("acme", "hub", 1);
  card.image = CardImage{"shot.png", "https://github.com/acme/hub/releases/download/tessary-attachments/shot.png"};
  card.color = 0xFBCA04;
  Card bare = card;
  bare.image.reset();
  bare.controls.clear();

  const std::string backpack = "\xF0\x9F\x8E\x92";
  const std::vector<std::uint64_t> people = {user};
  auto ok = [](auto&& result) -> Status {
    if (!result) return fail(result.error());
    return {};
  };
  struct Op {
    const char* name;
    std::function<Status()> run;
    // The description's copy lacks the route: Prism matches no path, and the
    // fake-server tests check what is sent.
    bool undescribed = false;
    // Requests sent: a history read asks for a second page, list_threads and
    // list_role_member_ids make two calls; 0 leaves the number unchecked.
    std::size_t requests = 1;
  };
  const std::vector<Op> ops = {
      {"list_channels", [&] { return ok(b.list_channels()); }},
      {"create_category", [&] { return ok(b.create_category("「Tessary」")); }},
      {"create_text_channel", [&] { return ok(b.create_text_channel("⚙hub", channel)); }},
      {"rename_channel", [&] { return b.rename_channel(channel, "⚙hub"); }},
      {"list_threads", [&] { return ok(b.list_threads(channel)); }, false, 2},
      {"create_thread", [&] { return ok(b.create_thread(channel, "Backlog 0")); }},
      {"rename_thread", [&] { return b.rename_thread(thread, "Backlog 1"); }},
      {"unarchive_thread", [&] { return b.unarchive_thread(thread); }},
      {"set_thread_auto_archive", [&] { return b.set_thread_auto_archive(thread, 10080); }},
      {"list_pinned_bot_posts", [&] { return ok(b.list_pinned_bot_posts(channel)); }},
      {"list_messages", [&] { return ok(b.list_messages(channel)); }, false, 2},
      {"list_bot_posts", [&] { return ok(b.list_bot_posts(channel)); }, false, 2},
      {"list_bot_posts_after", [&] { return ok(b.list_bot_posts_after(channel, 1200000000000000000)); }, false, 2},
      {"list_human_messages", [&] { return ok(b.list_human_messages(thread)); }, false, 2},
      {"list_thread_notice_ids", [&] { return ok(b.list_thread_notice_ids(channel)); }, false, 2},
      {"send_text", [&] { return ok(b.send_text(channel, "hello <@1100000000000000005>")); }},
      {"edit_text", [&] { return b.edit_text(channel, message, "edited"); }},
      {"send_card (with image)", [&] { return ok(b.send_card(channel, card)); }},
      {"send_card (bare)", [&] { return ok(b.send_card(channel, bare)); }},
      {"edit_card (with image)", [&] { return b.edit_card(channel, message, card); }},
      {"edit_card (bare)", [&] { return b.edit_card(channel, message, bare); }},
      {"delete_message", [&] { return b.delete_message(channel, message); }},
      {"pin_message", [&] { return b.pin_message(channel, message); }},
      {"add_reaction", [&] { return b.add_reaction(channel, message, backpack); }},
      {"remove_own_reaction", [&] { return b.remove_own_reaction(channel, message, backpack); }},
      {"list_reaction_users", [&] { return ok(b.list_reaction_users(channel, message, backpack)); }},
      {"remove_user_reaction", [&] { return b.remove_user_reaction(channel, message, user, backpack); }, true},
      {"list_role_member_ids", [&] { return ok(b.list_role_member_ids("tessarist:hub")); }, false, 2},
      {"list_role_members", [&] { return ok(b.list_role_members("tessarist:hub")); }, false, 2},
      {"resolve_display_names",
       [&]() -> Status {
         if (b.resolve_display_names(people).empty()) return fail("no display name read");
         return {};
       },
       false, 0},
  };

  for (const auto& op : ops) {
    SCOPED_TRACE(op.name);
    exchanges_.clear();
    const auto result = op.run();
    // Every exchange failure is wrapped in "Discord {METHOD} {path}"; a
    // bare record message is an answer the board refused to read.
    const bool exchange_failed = !result && result.error().message().starts_with("Discord ");
    if (op.undescribed) {
      EXPECT_TRUE(exchange_failed && result.error().kind() == Error::Kind::NotFound)
          << (result ? "success" : result.error().full());
    } else {
      EXPECT_FALSE(exchange_failed) << result.error().full();
      if (!result) std::cout << op.name << ": Prism's generated answer not read: " << result.error().full() << "\n";
    }
    EXPECT_FALSE(exchanges_.empty());
    if (op.requests != 0) {
      EXPECT_EQ(exchanges_.size(), op.requests);
    }
    for (const auto& e : exchanges_) {
      EXPECT_TRUE(e.transport_error.empty()) << e.method << " " << e.url << ": " << e.transport_error;
      if (op.undescribed) {
        EXPECT_NE(e.body.find("NO_PATH_MATCHED_ERROR"), std::string::npos)
            << e.method << " " << e.url << ": " << e.body;
      } else {
        EXPECT_TRUE(e.status >= 200 && e.status < 300)
            << e.method << " " << e.url << " answered " << e.status << ": " << e.body;
      }
      for (const auto& v : e.request_violations) ADD_FAILURE() << e.method << " " << e.url << " violates " << v;
    }
  }
  // The image was carried: nothing was logged.
  EXPECT_TRUE(log->lines().empty());
}

}  // namespace
}  // namespace tess::board
