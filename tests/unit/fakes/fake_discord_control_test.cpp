/*
 * Tests the fake's control routes, which a test or a person uses to act as guild members. These
 * routes create members with named roles, post messages as a member and add reactions, and each
 * one reports a gateway event. Here they are driven through `answer_control` with a callback that
 * records each event, so the tests can check both the stored guild state and what was dispatched.
 * Other tests check the text rendering of the board, the refusal messages, and that the routes
 * exist over HTTP only when the options enable them.
 */
#include "fakes/fake_discord_control.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <utility>
#include <vector>

#include "fakes/fake_discord.hpp"
#include "fakes/manual_clock.hpp"

namespace tess::fakes {
namespace {

// A guild with the board's category and a Project channel in it, and the
// dispatches the control routes send, recorded in place of a gateway.
class FakeDiscordControl : public testing::Test {
 protected:
  // Turns on the control routes. No token is set here, and the HTTP test below uses only the
  // unauthenticated control paths.
  static FakeDiscord::Options options(ManualClock& clock) {
    FakeDiscord::Options o;
    o.clock = &clock;
    o.control = true;
    return o;
  }

  void SetUp() override {
    category_ = fake_.add_category("「Tessary」");
    channel_ = fake_.add_text_channel("⚙widgets", category_);
  }

  // Every POST from these tests goes through `record_`, so `dispatched_` collects the events in
  // the order the routes produced them.
  ControlAnswer post(const std::string& path, const std::string& body) {
    return answer_control(fake_, "POST", path, body, record_);
  }
  // A member made through the control route; 0 when it was refused.
  std::uint64_t member(const std::string& body) {
    const ControlAnswer answer = post("/_fake/members", body);
    EXPECT_EQ(answer.status, 200) << answer.text;
    // A successful answer's body is the new member's id in decimal. If the route refuses, the
    // expectation above fails and 0 is returned, so that callers can assert on it.
    return answer.status == 200 ? std::stoull(answer.text) : 0;
  }
  // Role ids are compared as the JSON strings that the member records hold. The text "(none)"
  // makes an unknown id show up plainly in a failed expectation.
  std::string role_name(const std::string& id) const {
    for (const auto& role : fake_.roles())
      if (role["id"] == id) return role["name"];
    return "(none)";
  }
  static std::string id(std::uint64_t v) { return std::to_string(v); }

  ManualClock clock_{SystemTime(std::chrono::seconds(1'750'000'000))};
  FakeDiscord fake_{options(clock_)};
  std::vector<std::pair<std::string, Json>> dispatched_;
  // Declared after `dispatched_`, so the list exists before anything can call this. It stands in
  // for a gateway by storing each event name with its payload.
  ControlDispatch record_ = [this](const std::string& event, const Json& data) {
    dispatched_.emplace_back(event, data);
  };
  std::uint64_t category_ = 0;
  std::uint64_t channel_ = 0;
};

TEST_F(FakeDiscordControl, PeopleTheirMessagesAndReactionsArriveAsDiscordDeliversThem) {
  const std::uint64_t pat = member(R"({"username": "pat", "roles": ["tessarist:_widgets"]})");
  const std::uint64_t sam = member(R"({"username": "sam", "roles": ["tessarist:_widgets", "ops"]})");
  // The product is zero if either id is zero, so this asserts that both member calls succeeded.
  ASSERT_NE(pat * sam, 0U);
  const Json pat_roles = (*fake_.member(pat))["roles"];
  const Json sam_roles = (*fake_.member(sam))["roles"];
  ASSERT_EQ(pat_roles.size(), 1U);
  ASSERT_EQ(sam_roles.size(), 2U);
  EXPECT_EQ(role_name(pat_roles[0]), "tessarist:_widgets");
  // sam asked for "tessarist:_widgets" again. If the id matches pat's, the route found the
  // existing role instead of making a second one with the same name.
  EXPECT_EQ(sam_roles[0], pat_roles[0]) << "a role of a known name is reused";
  EXPECT_EQ(role_name(sam_roles[1]), "ops");
  EXPECT_EQ((*fake_.member(pat))["user"]["username"], "pat");

  // The message is in the channel's history as pat's, and its dispatch carries
  // it with the guild and pat's member record (without the user, as Discord's does).
  const ControlAnswer message =
      post("/_fake/messages", R"({"channel": "⚙widgets", "author": ")" + id(pat) + R"(", "content": "# Seed\nmore"})");
  ASSERT_EQ(message.status, 200) << message.text;
  // The control route answers with the new message's id as plain decimal text.
  const std::uint64_t seed = std::stoull(message.text);
  const auto history = fake_.history(channel_);
  ASSERT_EQ(history.size(), 1U);
  EXPECT_EQ(history[0]["id"], id(seed));
  EXPECT_EQ(history[0]["author"]["id"], id(pat));
  EXPECT_EQ(history[0]["content"], "# Seed\nmore");
  ASSERT_EQ(dispatched_.size(), 1U);
  EXPECT_EQ(dispatched_[0].first, "MESSAGE_CREATE");
  const Json& created = dispatched_[0].second;
  EXPECT_EQ(created["id"], id(seed));
  EXPECT_EQ(created["channel_id"], id(channel_));
  EXPECT_EQ(created["guild_id"], id(fake_.guild_id()));
  EXPECT_EQ(created["author"]["id"], id(pat));
  EXPECT_EQ(created["content"], "# Seed\nmore");
  EXPECT_EQ(created["member"]["roles"], pat_roles);
  EXPECT_FALSE(created["member"].contains("user"));

  // The reaction: on the message, and dispatched with the reacting member.
  const ControlAnswer reaction = post("/_fake/reactions", R"({"channel": "⚙widgets", "message": ")" + id(seed) +
                                                              R"(", "user": ")" + id(pat) + R"(", "emoji": "🐛"})");
  ASSERT_EQ(reaction.status, 200) << reaction.text;
  // A reaction has no new id to report, so the route answers with the literal text "ok" and a
  // newline.
  EXPECT_EQ(reaction.text, "ok\n");
  EXPECT_EQ(fake_.reaction_users(seed, "🐛"), std::vector<std::uint64_t>{pat});
  ASSERT_EQ(dispatched_.size(), 2U);
  EXPECT_EQ(dispatched_[1].first, "MESSAGE_REACTION_ADD");
  const Json& added = dispatched_[1].second;
  EXPECT_EQ(added["user_id"], id(pat));
  EXPECT_EQ(added["channel_id"], id(channel_));
  EXPECT_EQ(added["message_id"], id(seed));
  EXPECT_EQ(added["guild_id"], id(fake_.guild_id()));
  // A Unicode emoji is reported with a null id and its character as the name, which is how the
  // message's reaction list is keyed too.
  EXPECT_EQ(added["emoji"], (Json{{"id", nullptr}, {"name", "🐛"}}));
  EXPECT_EQ(added["member"]["user"]["id"], id(pat));
  // The event also names the author of the message that was reacted to. Here that is pat, who
  // reacted to their own message.
  EXPECT_EQ(added["message_author_id"], id(pat));
}

TEST_F(FakeDiscordControl, RefusalsSayWhyAndChangeNothing) {
  const std::uint64_t pat = member(R"({"username": "pat"})");
  const std::uint64_t outsider = fake_.add_user("outsider");
  const std::uint64_t seed = fake_.add_human_message(channel_, pat, "# Seed");
  const std::string pat_id = id(pat);
  const std::string seed_id = id(seed);
  struct Case {
    std::string method;
    std::string path;
    std::string body;
    int status;
    std::string text;
  };
  // Each row is one refused request and the exact plain-text reason the route must give. The rows
  // cover bad JSON, missing or wrongly typed fields, a channel name that is unknown or belongs to
  // a category, a user who is not a member, a message that is not in that channel, an emoji given
  // as a word, and an unknown method or path.
  const Case cases[] = {
      {"POST", "/_fake/members", "not json", 400, "members: not a JSON object\n"},
      {"POST", "/_fake/members", R"({"roles": []})", 400, "members: \"username\" wants a non-empty string\n"},
      {"POST", "/_fake/members", R"({"username": "x", "roles": "admin"})", 400,
       "members: \"roles\" wants an array of role names\n"},
      {"POST", "/_fake/messages", R"(["⚙widgets"])", 400, "messages: not a JSON object\n"},
      {"POST", "/_fake/messages", R"({"channel": "⚙widgets", "author": ")" + pat_id + R"("})", 400,
       "messages: wants \"channel\" (a name), \"author\" (a user id) and \"content\" (text)\n"},
      {"POST", "/_fake/messages", R"({"channel": "general", "author": ")" + pat_id + R"(", "content": "#"})", 404,
       "messages: no channel named general\n"},
      {"POST", "/_fake/messages", R"({"channel": "「Tessary」", "author": ")" + pat_id + R"(", "content": "#"})", 404,
       "messages: no channel named 「Tessary」\n"},
      {"POST", "/_fake/messages", R"({"channel": "⚙widgets", "author": ")" + id(outsider) + R"(", "content": "#"})",
       404, "messages: no member " + id(outsider) + "\n"},
      {"POST", "/_fake/reactions",
       R"({"channel": "⚙widgets", "message": ")" + seed_id + R"(", "user": ")" + pat_id + R"("})", 400,
       "reactions: wants \"channel\" (a name), \"message\" and \"user\" (ids) and \"emoji\" (a Unicode emoji)\n"},
      {"POST", "/_fake/reactions",
       R"({"channel": "⚙widgets", "message": "1", "user": ")" + pat_id + R"(", "emoji": "🐛"})", 404,
       "reactions: no message 1 in ⚙widgets\n"},
      {"POST", "/_fake/reactions",
       R"({"channel": "⚙widgets", "message": ")" + seed_id + R"(", "user": ")" + id(outsider) + R"(", "emoji": "🐛"})",
       404, "reactions: no member " + id(outsider) + "\n"},
      {"POST", "/_fake/reactions",
       R"({"channel": "⚙widgets", "message": ")" + seed_id + R"(", "user": ")" + pat_id + R"(", "emoji": "bug"})", 400,
       "reactions: not a Unicode emoji: bug\n"},
      {"GET", "/_fake/members", "", 404, "no control route GET /_fake/members\n"},
      {"POST", "/_fake/board", "{}", 404, "no control route POST /_fake/board\n"},
  };
  // The rows are sent in order through the same recorder. The checks after the loop can then show
  // that no row dispatched anything or changed the guild.
  for (const auto& c : cases) {
    const ControlAnswer answer = answer_control(fake_, c.method, c.path, c.body, record_);
    EXPECT_EQ(answer.status, c.status) << c.method << " " << c.path << " " << c.body;
    EXPECT_EQ(answer.text, c.text) << c.method << " " << c.path << " " << c.body;
  }
  // Without a gateway nothing can be delivered, so nothing is put in either.
  const ControlAnswer no_gateway =
      answer_control(fake_, "POST", "/_fake/messages",
                     R"({"channel": "⚙widgets", "author": ")" + pat_id + R"(", "content": "#"})", ControlDispatch{});
  // With an empty dispatch callback the message route answers 409 before it stores anything. The
  // history check below depends on this.
  EXPECT_EQ(no_gateway.status, 409);
  EXPECT_EQ(no_gateway.text, "messages: the fake has no gateway\n");

  // The seed message was added directly, not through a route, so the history holds only that one
  // message. The "admin" check confirms that the row with a string "roles" did not create a role.
  EXPECT_TRUE(dispatched_.empty());
  EXPECT_EQ(fake_.history(channel_).size(), 1U);
  EXPECT_TRUE(fake_.reaction_users(seed, "🐛").empty());
  for (const auto& role : fake_.roles()) EXPECT_NE(role["name"], "admin");
}

TEST_F(FakeDiscordControl, TheBoardReadsAsAPersonScrollsIt) {
  const std::uint64_t general = fake_.add_text_channel("general");
  // A channel with no category is listed at the top level, before the categories, and shows only
  // its message content.
  fake_.add_message(general, {.content = "welcome"});
  const std::uint64_t pat = fake_.add_user("pat");
  fake_.add_message(channel_, {.content = "# Contents\n\n- Backlog", .pinned = true});
  // A seeded message of type 6 has no content. The board renders it as a pin notice line.
  fake_.add_message(channel_, {.type = 6});
  ThreadSeed backlog_seed;
  backlog_seed.name = "Backlog 0";
  const std::uint64_t backlog = fake_.add_thread(channel_, backlog_seed);
  ThreadSeed updates_seed;
  updates_seed.name = "Updates 0";
  const std::uint64_t updates = fake_.add_thread(channel_, updates_seed);
  fake_.add_message(backlog, {.embeds = Json::array({{{"title", "#1 | Dark mode"},
                                                      {"description", "Users ask for it."},
                                                      {"footer", {{"text", "demo/widgets#1 · 0 comments"}}}}})});
  fake_.add_message(backlog, {.content = "note", .embeds = Json::array({{{"title", "#2 | Crash"}}})});
  fake_.add_human_message(updates, pat, "first\nsecond");
  // An empty seed is shown as "(no text)". A message with several lines continues under its bullet
  // with deeper indentation, and embeds are marked with ▣, title first and footer text below.
  fake_.add_message(updates, {});

  // Pinned messages are marked with 📌 and threads with 🧵. Threads are listed under their parent
  // channel after its messages, each with its own messages indented one step further.
  EXPECT_EQ(board_text(fake_),
            "# general\n"
            "  - welcome\n"
            "「Tessary」\n"
            "  # ⚙widgets\n"
            "    📌 # Contents\n"
            "\n"
            "       - Backlog\n"
            "    - tessary-bot pinned a message to this channel.\n"
            "    🧵 Backlog 0\n"
            "      - ▣ #1 | Dark mode\n"
            "          demo/widgets#1 · 0 comments\n"
            "      - note\n"
            "        ▣ #2 | Crash\n"
            "    🧵 Updates 0\n"
            "      - first\n"
            "        second\n"
            "      - (no text)\n");
  // The GET route returns the same text as `board_text`, so the two renderings cannot drift apart.
  EXPECT_EQ(answer_control(fake_, "GET", "/_fake/board", "", record_).text, board_text(fake_));
}

// Over HTTP: the routes answer plain text, stay out of the request log, and
// exist only when the options ask for them.
TEST_F(FakeDiscordControl, TheRoutesAreServedOnlyWhenAskedFor) {
  // This fixture's fake was made with the control option, so its port also serves the control
  // paths. These paths have no /api/v10 prefix and need no token.
  httplib::Client client("127.0.0.1", fake_.port());
  const auto board = client.Get("/_fake/board");
  ASSERT_TRUE(board);
  EXPECT_EQ(board->status, 200);
  EXPECT_EQ(board->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(board->body, board_text(fake_));
  const std::uint64_t pat = member(R"({"username": "pat"})");
  const auto refused =
      client.Post("/_fake/messages", R"({"channel": "⚙widgets", "author": ")" + id(pat) + R"(", "content": "#"})",
                  "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 409) << "this fake has no gateway";
  // Neither the board read nor the refused post appears in the request log, which holds only
  // Discord API traffic.
  EXPECT_TRUE(fake_.requests().empty());

  // A fake built with default options has no control routes, so the path falls through to the
  // Discord-style JSON 404.
  FakeDiscord plain;
  httplib::Client plain_client("127.0.0.1", plain.port());
  const auto unknown = plain_client.Get("/_fake/board");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
  EXPECT_EQ(Json::parse(unknown->body, nullptr, false)["message"], "404: Not Found");
}

}  // namespace
}  // namespace tess::fakes
