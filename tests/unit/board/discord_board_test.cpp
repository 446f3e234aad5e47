// The board operations over the real REST client against the fake Discord
// server (and the fake GitHub server for card images): what each operation
// sends, how it reads the answers, paging, filters and the card's round trip.
#include "board/discord_board.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board/card_form.hpp"
#include "board/custom_ids.hpp"
#include "discord/client.hpp"
#include "fakes/fake_discord.hpp"
#include "fakes/fake_github.hpp"
#include "fakes/manual_clock.hpp"
#include "fakes/memory_log.hpp"
#include "http/transport.hpp"
#include "support/github_clients.hpp"
#include "support/test_support.hpp"

namespace tess::board {
namespace {

using fakes::FakeDiscord;
using fakes::Json;
using testing::ElementsAre;
using testing::IsSupersetOf;
using testing::UnorderedElementsAre;

const std::string kBackpack = "\xF0\x9F\x8E\x92";        // 🎒
const std::string kBackpackSegment = "%F0%9F%8E%92";     // 🎒 on the wire
const std::string kHeart = "\xE2\x9D\xA4\xEF\xB8\x8F";   // ❤️ with its variation selector
const std::string kHeartSegment = "%E2%9D%A4%EF%B8%8F";  // every byte of it
const std::string kImageUrl = "https://github.com/acme/hub/releases/download/tessary-attachments/shot.png";
// The bytes of the image asset that publish_image stores; later tests compare the uploaded file
// and the stored attachment with these bytes exactly, so any change here shows up in both places.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";

// Ids go out in paths and JSON as decimal strings, so every expected path and parent_id is built
// through this helper.
std::string id(std::uint64_t v) { return std::to_string(v); }

// One request as the fake logged it: the body is JSON (the payload_json part
// of a multipart body), or null when there is none.
struct Sent {
  std::string method;
  std::string path;
  std::string query;
  Json body;
  // Defaulted equality compares method, path, query and body together, so one EXPECT_EQ on a
  // vector of Sent checks the order, the count and every field of the requests.
  bool operator==(const Sent&) const = default;
};

// The printer gtest uses on a failed comparison: the method, the path, the query after a '?' only
// when there is one, then the body as compact JSON ("null" when there is none).
std::ostream& operator<<(std::ostream& out, const Sent& s) {
  return out << s.method << " " << s.path << (s.query.empty() ? "" : "?" + s.query) << " " << s.body.dump();
}

class DiscordBoardTest : public testing::Test {
 protected:
  DiscordBoardTest()
      : clock_(SystemTime{} + std::chrono::hours(24 * 365 * 56)), fake_(options(clock_)), board_(make_board()) {
    // The one repository a card image may come from; its release and asset are added only by the
    // tests that call publish_image.
    github_.add_repo("acme", "hub");
  }

  static FakeDiscord::Options options(fakes::ManualClock& clock) {
    FakeDiscord::Options o;
    o.clock = &clock;
    // Must match the "tok" the client is built with in make_board and in the tests that build
    // their own board.
    o.token = "tok";
    return o;
  }

  DiscordBoard make_board() {
    discord::ClientOptions o;
    o.clock = &clock_;
    o.agent_factory = http::curl_agent_factory();
    // The real REST client over curl, pointed at the fake's local base URL, so every request the
    // board makes is logged by fake_.
    auto rest = discord::new_discord_client(fake_.base_url(), "tok", o);
    EXPECT_TRUE(rest) << rest.error().full();
    // The board takes the shared log, the client, the fake's guild and bot ids, and a factory for
    // the GitHub clients it needs to fetch card images.
    return DiscordBoard(log_, *rest, fake_.guild_id(), fake_.bot_id(), github_factory());
  }

  // Clients built here talk to github_, so the image tests can count GitHub requests with
  // github_.requests().
  github::ClientFactory github_factory() { return github::test::fake_github_clients(github_); }

  // The requests logged since the last clear.
  std::vector<Sent> sent() const {
    std::vector<Sent> out;
    // json() gives the parsed body, or the payload_json part of a multipart body, or null when the
    // request had none, which matches the nullptr bodies expected for GETs, PUTs and DELETEs.
    for (const auto& r : fake_.requests()) out.push_back(Sent{r.method, r.path, r.query, r.json()});
    return out;
  }

  // The guild prefix of the role, member, channel and active-thread paths.
  std::string guild() const { return "/guilds/" + id(fake_.guild_id()); }
  static std::string channel_path(std::uint64_t channel) { return "/channels/" + id(channel); }
  static std::string message_path(std::uint64_t channel, std::uint64_t message) {
    return channel_path(channel) + "/messages/" + id(message);
  }

  // The bot's own message in `channel`, seeded.
  std::uint64_t bot_post(std::uint64_t channel, const std::string& content, int type = 0) {
    // The seed sets no author; the helper's own comment says such a seed makes the bot's message.
    // Type 0 is a plain message; the filter tests pass 18 and 6 for notices.
    fakes::MessageSeed seed;
    seed.content = content;
    seed.type = type;
    return fake_.add_message(channel, seed);
  }

  // The text the board wrote to the shared MemoryLog; the card tests expect it to be empty unless
  // an image could not be carried.
  std::string daemon_log() const { return log_->text(); }

  // A Request card of acme/hub#1 with its three buttons and, when asked, an image.
  static Card request_card(std::optional<CardImage> image = CardImage{"shot.png", kImageUrl}) {
    Card card;
    // The <@&5> stays in the title as written; the round trip checks below show the board sends it
    // unchanged.
    card.title = "#1 | Fix the <@&5> ping";
    card.url = "https://github.com/acme/hub/issues/1";
    card.description = "`BUGFIX` · `WIP`\n\nBody text";
    // The footer starts with acme/hub#1; the image test that swaps the footer for one without it
    // gets the "card names no repository" log line.
    card.footer = "acme/hub#1 · created 09:15AM 03/04/25 · updated 09:15AM 03/04/25 · 0 comments";
    // card_controls gives the three custom ids in the order the send test labels them: Needs
    // Operator, Edit, Change State.
    card.controls = card_controls("acme", "hub", 1);
    card.image = std::move(image);
    card.color = 0xFBCA04;
    return card;
  }

  // The asset the card's image names, in acme/hub's attachments release.
  void publish_image() {
    // A draft release tagged tessary-attachments, the same tag that kImageUrl's path names, so the
    // board can find shot.png there.
    const auto release = github_.add_release("acme", "hub", {{"tag_name", "tessary-attachments"}, {"draft", true}});
    github_.add_asset("acme", "hub", release["id"].get<std::uint64_t>(), "shot.png", kPng);
  }

  const std::shared_ptr<fakes::MemoryLog> log_ = std::make_shared<fakes::MemoryLog>();
  fakes::ManualClock clock_;
  FakeDiscord fake_;
  fakes::FakeGitHub github_;
  DiscordBoard board_;
};

// --- what each operation sends -----------------------------------------------

TEST_F(DiscordBoardTest, EachOperationSendsItsMethodPathQueryAndBody) {
  // One fixture for every case: a category with a channel, a thread, a member, a role, two bot
  // posts and a reaction on the second, so each operation has real ids to act on.
  const auto category = fake_.add_category("「Tessary」");
  const auto channel = fake_.add_text_channel("⚙hub", category);
  fakes::ThreadSeed seed;
  seed.name = "Backlog 0";
  const auto thread = fake_.add_thread(channel, seed);
  const auto person = fake_.add_user("ada", "Ada L.");
  fake_.add_member(person, "Countess");
  fake_.add_role("tessarist:hub");
  const auto post = bot_post(channel, "a post");
  const auto other = bot_post(channel, "another post");
  fake_.add_reaction(channel, other, kBackpack, person);
  const auto g = guild();
  const auto c = channel_path(channel);
  const auto t = channel_path(thread);
  // The text goes out as given, with allowed_mentions parsing users only; under Discord's rules
  // this means @everyone in the text pings no one.
  const Json text_body = {{"content", "hi <@7> @everyone"}, {"allowed_mentions", {{"parse", {"users"}}}}};
  const std::vector<std::uint64_t> people = {person};

  struct Case {
    std::string name;
    std::function<bool()> run;  // whether the operation succeeded
    std::vector<Sent> expected;
  };
  // Every board call but resolve_display_names returns a result type, so success is has_value();
  // resolve_display_names returns a plain list and is judged by its size.
  const auto ok = [](const auto& result) { return result.has_value(); };
  const std::vector<Case> cases = {
      {"list_channels", [&] { return ok(board_.list_channels()); }, {{"GET", g + "/channels", "", nullptr}}},
      {"create_category",
       [&] { return ok(board_.create_category("「Tessary」")); },
       {{"POST", g + "/channels", "", {{"name", "「Tessary」"}, {"type", 4}}}}},
      {"create_text_channel",
       [&] { return ok(board_.create_text_channel("⚙hub", category)); },
       {{"POST", g + "/channels", "", {{"name", "⚙hub"}, {"type", 0}, {"parent_id", id(category)}}}}},
      {"rename_channel",
       [&] { return ok(board_.rename_channel(channel, "⚙hub2")); },
       {{"PATCH", c, "", {{"name", "⚙hub2"}}}}},
      {"list_threads",
       [&] { return ok(board_.list_threads(channel)); },
       {{"GET", g + "/threads/active", "", nullptr}, {"GET", c + "/threads/archived/public", "", nullptr}}},
      {"create_thread",
       [&] { return ok(board_.create_thread(channel, "Icebox 0")); },
       {{"POST", c + "/threads", "", {{"name", "Icebox 0"}, {"type", 11}}}}},
      {"rename_thread",
       [&] { return ok(board_.rename_thread(thread, "Backlog 1")); },
       {{"PATCH", t, "", {{"name", "Backlog 1"}}}}},
      {"unarchive_thread",
       [&] { return ok(board_.unarchive_thread(thread)); },
       {{"PATCH", t, "", {{"archived", false}}}}},
      {"set_thread_auto_archive",
       [&] { return ok(board_.set_thread_auto_archive(thread, 10080)); },
       {{"PATCH", t, "", {{"auto_archive_duration", 10080}}}}},
      {"list_pinned_bot_posts",
       [&] { return ok(board_.list_pinned_bot_posts(channel)); },
       {{"GET", c + "/pins", "", nullptr}}},
      {"list_messages",
       [&] { return ok(board_.list_messages(thread)); },
       {{"GET", t + "/messages", "limit=100", nullptr}}},
      {"list_bot_posts",
       [&] { return ok(board_.list_bot_posts(channel)); },
       {{"GET", c + "/messages", "limit=100", nullptr}}},
      {"list_bot_posts_after",
       [&] { return ok(board_.list_bot_posts_after(channel, 5)); },
       {{"GET", c + "/messages", "limit=100&after=5", nullptr}}},
      {"list_human_messages",
       [&] { return ok(board_.list_human_messages(thread)); },
       {{"GET", t + "/messages", "limit=100", nullptr}}},
      {"list_thread_notice_ids",
       [&] { return ok(board_.list_thread_notice_ids(channel)); },
       {{"GET", c + "/messages", "limit=100", nullptr}}},
      {"send_text",
       [&] { return ok(board_.send_text(channel, "hi <@7> @everyone")); },
       {{"POST", c + "/messages", "", text_body}}},
      {"edit_text",
       [&] { return ok(board_.edit_text(channel, post, "hi <@7> @everyone")); },
       {{"PATCH", message_path(channel, post), "", text_body}}},
      {"pin_message",
       [&] { return ok(board_.pin_message(channel, post)); },
       {{"PUT", c + "/pins/" + id(post), "", nullptr}}},
      {"add_reaction",
       [&] { return ok(board_.add_reaction(channel, post, kBackpack)); },
       {{"PUT", message_path(channel, post) + "/reactions/" + kBackpackSegment + "/@me", "", nullptr}}},
      {"list_reaction_users",
       [&] { return ok(board_.list_reaction_users(channel, post, kBackpack)); },
       {{"GET", message_path(channel, post) + "/reactions/" + kBackpackSegment, "limit=100", nullptr}}},
      {"remove_own_reaction",
       [&] { return ok(board_.remove_own_reaction(channel, post, kBackpack)); },
       {{"DELETE", message_path(channel, post) + "/reactions/" + kBackpackSegment + "/@me", "", nullptr}}},
      {"remove_user_reaction",
       [&] { return ok(board_.remove_user_reaction(channel, other, person, kBackpack)); },
       {{"DELETE", message_path(channel, other) + "/reactions/" + kBackpackSegment + "/" + id(person), "", nullptr}}},
      {"delete_message",
       [&] { return ok(board_.delete_message(channel, post)); },
       {{"DELETE", message_path(channel, post), "", nullptr}}},
      {"list_role_member_ids",
       [&] { return ok(board_.list_role_member_ids("tessarist:hub")); },
       {{"GET", g + "/roles", "", nullptr}, {"GET", g + "/members", "limit=1000", nullptr}}},
      {"list_role_members",
       [&] { return ok(board_.list_role_members("tessarist:hub")); },
       {{"GET", g + "/roles", "", nullptr}, {"GET", g + "/members", "limit=1000", nullptr}}},
      {"resolve_display_names",
       [&] { return board_.resolve_display_names(people).size() == 1; },
       {{"GET", g + "/members/" + id(person), "", nullptr}}},
  };
  // Each case starts from an empty request log, so the expected list is exactly what that one
  // operation sent. For example list_threads makes two reads, the guild's active threads and then
  // the channel's archived public page.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    fake_.clear_log();
    EXPECT_TRUE(k.run());
    EXPECT_EQ(sent(), k.expected);
  }
}

TEST_F(DiscordBoardTest, AutoArchiveMinutesGoOutUnchangedEvenZero) {
  fakes::ThreadSeed seed;
  seed.name = "Done 0";
  const auto thread = fake_.add_thread(fake_.add_text_channel("c"), seed);
  fake_.clear_log();
  (void)board_.set_thread_auto_archive(thread, 0);  // Discord decides whether 0 is acceptable
  // Zero is sent as zero: the board neither rejects it nor replaces it with a default.
  EXPECT_THAT(sent(), ElementsAre(Sent{"PATCH", channel_path(thread), "", {{"auto_archive_duration", 0}}}));
}

// --- what each operation reads ------------------------------------------------

TEST_F(DiscordBoardTest, CreatedChannelsAndThreadsAreTheirNewIds) {
  const auto category = board_.create_category("「Tessary」");
  ASSERT_TRUE(category) << category.error().full();
  const auto channel = board_.create_text_channel("hub", *category);
  ASSERT_TRUE(channel) << channel.error().full();
  const auto thread = board_.create_thread(*channel, "Backlog 0");
  ASSERT_TRUE(thread) << thread.error().full();

  // fake_.channel gives the stored channel JSON, so this checks what the fake server kept, not
  // what the board says it made.
  EXPECT_EQ((*fake_.channel(*category))["type"], 4);
  EXPECT_EQ((*fake_.channel(*channel))["parent_id"], id(*category));
  EXPECT_EQ((*fake_.channel(*thread))["name"], "Backlog 0");
  const auto listed = board_.list_channels();
  ASSERT_TRUE(listed) << listed.error().full();
  // IsSupersetOf is used because the listing may hold channels of the fake guild besides these
  // two. ChannelInfo gives the parent (none for a category), the name, the id and whether it is a
  // category.
  EXPECT_THAT(*listed, IsSupersetOf({ChannelInfo{std::nullopt, "「Tessary」", *category, true},
                                     ChannelInfo{*category, "hub", *channel, false}}));
}

TEST_F(DiscordBoardTest, ListChannelsReportsEveryChannelEvenNamesakes) {
  const auto category = fake_.add_category("Board");
  const auto a = fake_.add_text_channel("same", category);
  const auto b = fake_.add_text_channel("same");
  const auto listed = board_.list_channels();
  ASSERT_TRUE(listed) << listed.error().full();
  // Two channels named "same", one in a category and one at top level, both appear: the listing
  // neither merges nor drops namesakes.
  EXPECT_THAT(*listed, UnorderedElementsAre(ChannelInfo{std::nullopt, "Board", category, true},
                                            ChannelInfo{category, "same", a, false},
                                            ChannelInfo{std::nullopt, "same", b, false}));
}

TEST_F(DiscordBoardTest, ThreadsAreTheChannelsActiveOnesThenItsArchivedFirstPage) {
  const auto channel = fake_.add_text_channel("hub");
  const auto other = id(channel + 1);
  // Builds one thread object as the API returns it; a missing parent or null metadata leaves that
  // key out, to test how the board reads threads without them.
  const auto thread = [](std::uint64_t tid, std::optional<std::string> parent, Json metadata) {
    Json t = {{"id", id(tid)}, {"type", 11}, {"name", "t" + id(tid)}};
    if (parent) t["parent_id"] = *parent;
    if (!metadata.is_null()) t["thread_metadata"] = metadata;
    return t;
  };
  const Json week = {{"archived", false}, {"auto_archive_duration", 10080}};
  // Of the active threads only those whose parent_id is this channel stay: 11, 14 and 15. Thread
  // 12 has another parent and 13 has none. An auto-archive of 0 (14) and missing metadata (15)
  // both read as no duration.
  fake_.script({"GET",
                guild() + "/threads/active",
                200,
                {{"threads",
                  {thread(11, id(channel), week), thread(12, other, week), thread(13, std::nullopt, week),
                   thread(14, id(channel), {{"archived", false}, {"auto_archive_duration", 0}}),
                   thread(15, id(channel), nullptr)}},
                 {"members", Json::array()}}});
  // The archived page holds a thread of another parent and one also listed as
  // active; "has_more" asks for another page that is never read.
  fake_.script({"GET",
                channel_path(channel) + "/threads/archived/public",
                200,
                {{"threads",
                  {thread(16, id(channel), {{"archived", true}, {"auto_archive_duration", 2880}}),
                   thread(12, other, week), thread(11, id(channel), week)}},
                 {"members", Json::array()},
                 {"has_more", true}}});

  const auto threads = board_.list_threads(channel);
  ASSERT_TRUE(threads) << threads.error().full();
  // Active threads come first and are never archived; then the archived page as given, each marked
  // archived (even 12, whose metadata says false). Nothing is filtered by parent or removed as a
  // duplicate, so 11 appears twice and 12 once.
  EXPECT_THAT(*threads, ElementsAre(ThreadInfo{"t11", 11, 10080, false}, ThreadInfo{"t14", 14, std::nullopt, false},
                                    ThreadInfo{"t15", 15, std::nullopt, false}, ThreadInfo{"t16", 16, 2880, true},
                                    ThreadInfo{"t12", 12, 10080, true}, ThreadInfo{"t11", 11, 10080, true}));
}

TEST_F(DiscordBoardTest, AFailingArchivedListFailsTheThreadsRead) {
  const auto channel = fake_.add_text_channel("hub");
  // Only the archived read is scripted to fail; the active read before it succeeds, yet the whole
  // listing fails.
  fake_.script({"GET", channel_path(channel) + "/threads/archived/public", 403,
                FakeDiscord::error_body(50001, "Missing Access")});
  const auto threads = board_.list_threads(channel);
  ASSERT_FALSE(threads);
  // The client's error, unchanged: no phrase of the board's own.
  EXPECT_EQ(threads.error().full(), "Discord GET " + channel_path(channel) +
                                        "/threads/archived/public: Discord API error 403: Missing Access (code 50001)");
}

TEST_F(DiscordBoardTest, FailuresAreTheClientsErrorUnchanged) {
  const auto channel = fake_.add_text_channel("hub");
  const auto post = bot_post(channel, "gone soon");
  // The first delete succeeds, so the second asks for a message the fake no longer has.
  ASSERT_TRUE(board_.delete_message(channel, post));
  const auto again = board_.delete_message(channel, post);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), Error::Kind::NotFound);
  EXPECT_EQ(again.error().full(),
            "Discord DELETE " + message_path(channel, post) + ": Discord API error 404: Unknown Message (code 10008)");
  const auto edit = board_.edit_text(channel, post, "x");
  ASSERT_FALSE(edit);
  // Editing the deleted message also fails; its error chain has two links, and full() is printed
  // to show them if the count differs.
  EXPECT_EQ(edit.error().chain().size(), 2u) << edit.error().full();
}

// --- paging -------------------------------------------------------------------

TEST_F(DiscordBoardTest, HistoryPagingStopsRightForEveryLength) {
  struct Case {
    int count;
    bool ignores_before;
    std::size_t requests;
    std::size_t read;
  };
  // Pages hold 100 messages and reading stops at the first page shorter than 100. So 0 and 99 take
  // one request; 100 takes two, the second coming back empty; 250 takes three (100, 100, 50).
  const Case cases[] = {
      {0, false, 1, 0},
      {99, false, 1, 99},
      {100, false, 2, 100},
      {250, false, 3, 250},
      // A server that ignores `before` answers the first page again: it is dropped.
      {150, true, 2, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " messages" << (c.ignores_before ? ", before ignored" : ""));
    const auto channel = fake_.add_text_channel("history");
    for (int i = 0; i < c.count; ++i) {
      bot_post(channel, "post " + std::to_string(i));
      // Moving the clock between posts makes each message later than the one before, so the
      // history order is the order they were added.
      clock_.advance(std::chrono::milliseconds(1));
    }
    // Each case uses a new channel but the same fake, so this flag is set again for every case.
    fake_.set_ignore_before(c.ignores_before);
    fake_.clear_log();

    const auto posts = board_.list_bot_posts(channel);
    ASSERT_TRUE(posts) << posts.error().full();

    const auto history = fake_.history(channel);
    std::vector<std::uint64_t> expected;
    // fake_.history is newest first, so the first `read` entries are the messages the board should
    // return.
    for (std::size_t i = 0; i < c.read; ++i) expected.push_back(std::stoull(history[i]["id"].get<std::string>()));
    std::vector<std::uint64_t> got;
    for (const auto& p : *posts) got.push_back(p.id);
    EXPECT_EQ(got, expected);  // newest first

    const auto requests = sent();
    ASSERT_EQ(requests.size(), c.requests);
    for (std::size_t i = 0; i < requests.size(); ++i) {
      // Page i asks for messages before the oldest one page i−1 returned, which is history[i*100 −
      // 1] (clamped to the end). With 250 messages page 2 sends before=history[99] and page 3
      // before=history[199].
      const std::string before =
          i == 0 ? ""
                 : "&before=" + history[std::min<std::size_t>(i * 100, history.size()) - 1]["id"].get<std::string>();
      EXPECT_EQ(requests[i], (Sent{"GET", channel_path(channel) + "/messages", "limit=100" + before, nullptr}));
    }
  }
}

// The posts newer than a message are read forward from it, a page at a
// time, and given newest first; a person's messages among them are left out.
TEST_F(DiscordBoardTest, NewerPostsArePagedForwardFromTheMessage) {
  struct Case {
    int count;
    int after;  // the index of the message read past, oldest first
    std::size_t requests;
  };
  // Human messages count toward each page of 100 even though they are left out afterwards. 250
  // after #20 reads 229 messages in pages of 100, 100 and 29, so three requests. After #249 one
  // empty read. 120 after #20 reads 99 in one short page. 120 after #19 reads exactly 100, so a
  // second empty read is needed.
  const Case cases[] = {{250, 20, 3}, {250, 249, 1}, {120, 20, 1}, {120, 19, 2}};
  const auto ada = fake_.add_user("ada", "Ada L.");
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " messages, after #" << c.after);
    const auto channel = fake_.add_text_channel("history");
    std::vector<std::uint64_t> ids;  // oldest first
    for (int i = 0; i < c.count; ++i) {
      // Every tenth message, at indexes 3, 13, 23 and so on, is Ada's, and these are the ones
      // list_bot_posts_after must leave out.
      ids.push_back(i % 10 == 3 ? fake_.add_human_message(channel, ada, "hi") : bot_post(channel, "p"));
      clock_.advance(std::chrono::milliseconds(1));
    }
    fake_.clear_log();

    const auto posts = board_.list_bot_posts_after(channel, ids[c.after]);
    ASSERT_TRUE(posts) << posts.error().full();
    std::vector<std::uint64_t> expected;
    // Expected ids run from the newest down to the one just after the cursor, skipping Ada's, to
    // match the newest-first order of the result.
    for (int i = c.count - 1; i > c.after; --i)
      if (i % 10 != 3) expected.push_back(ids[i]);
    std::vector<std::uint64_t> got;
    for (const auto& p : *posts) got.push_back(p.id);
    EXPECT_EQ(got, expected);

    const auto requests = sent();
    ASSERT_EQ(requests.size(), c.requests);
    std::uint64_t cursor = ids[c.after];
    for (std::size_t i = 0; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i],
                (Sent{"GET", channel_path(channel) + "/messages", "limit=100&after=" + id(cursor), nullptr}));
      // The next page reads after the newest message of the page before it, which is 100 messages
      // past the last cursor, clamped to the last id. For 120 after #19 the second request is
      // after=ids[119].
      cursor = ids[std::min<std::size_t>(c.after + 100 * (i + 1), ids.size() - 1)];
    }
  }
}

TEST_F(DiscordBoardTest, AFailedPageFailsTheWholeHistoryRead) {
  const auto channel = fake_.add_text_channel("history");
  for (int i = 0; i < 120; ++i) bot_post(channel, "p");
  // The scripted 500 answers the channel's message reads. With 120 messages the history needs two
  // pages, and the call must fail as a whole rather than return the messages it has already read.
  fake_.script({"GET",
                channel_path(channel) + "/messages",
                500,
                FakeDiscord::error_body(0, "500: Internal Server Error"),
                {},
                std::chrono::milliseconds(0),
                0});
  EXPECT_FALSE(board_.list_human_messages(channel));
}

// --- filters ----------------------------------------------------------------------

TEST_F(DiscordBoardTest, HistoryFiltersKeepBotPostsNoticesAndPeople) {
  const auto channel = fake_.add_text_channel("hub");
  const auto ada = fake_.add_user("ada", "Ada L.");
  fake_.add_member(ada, "Countess");
  // A second bot user; its message must count neither as the board bot's post nor as a person's
  // message.
  const auto robot = fake_.add_user("other-bot", std::nullopt, true);
  const auto plain = bot_post(channel, "plain text");
  fakes::MessageSeed reply;
  reply.content = "a reply";
  // Type 19 is a reply. The expected result shows the board keeps a reply by the bot as a post,
  // just as it keeps a plain one.
  reply.type = 19;
  reply.message_reference = {{"message_id", id(plain)}, {"channel_id", id(channel)}};
  const auto bot_reply = fake_.add_message(channel, reply);
  const auto notice = bot_post(channel, "Backlog 0", 18);
  bot_post(channel, "", 6);  // the bot's pin notice
  const auto said = fake_.add_human_message(channel, ada, "hello");
  fakes::MessageSeed their_pin;
  their_pin.author = ada;
  their_pin.type = 6;
  const auto pinned_by_ada = fake_.add_message(channel, their_pin);
  fakes::MessageSeed bot_says;
  bot_says.author = robot;
  bot_says.content = "beep";
  fake_.add_message(channel, bot_says);
  const auto custom = fake_.add_emoji("party");
  fake_.add_reaction(channel, plain, kBackpack, ada);
  // Ada's custom emoji reaction does not appear in the post's reactions below. The two backpack
  // reactions, Ada's and the bot's, read as one entry with count 2 and the bot's own flag set.
  fake_.add_reaction(channel, plain, "party:" + id(custom), ada);
  fake_.add_reaction(channel, plain, kBackpack, fake_.bot_id());

  const auto posts = board_.list_bot_posts(channel);
  ASSERT_TRUE(posts) << posts.error().full();
  ASSERT_EQ(posts->size(), 2u);
  // list_bot_posts drops the thread notice (type 18), the pin notice (type 6), Ada's messages and
  // the other bot's message, leaving two posts, newest first.
  EXPECT_EQ((*posts)[0], (BotPost{"a reply", {}, std::nullopt, bot_reply}));
  EXPECT_EQ((*posts)[1], (BotPost{"plain text", {{kBackpack, 2, true}}, std::nullopt, plain}));

  const auto notices = board_.list_thread_notice_ids(channel);
  ASSERT_TRUE(notices) << notices.error().full();
  // Only the type 18 message counts as a thread notice; the bot's pin notice does not.
  EXPECT_THAT(*notices, ElementsAre(notice));

  const auto people = board_.list_human_messages(channel);
  ASSERT_TRUE(people) << people.error().full();
  // Both of Ada's messages count as a person's, her pin notice with its empty content included;
  // the other bot's message does not.
  EXPECT_THAT(*people, ElementsAre(HumanMessage{"ada", "", pinned_by_ada}, HumanMessage{"ada", "hello", said}));

  // The whole history unfiltered, newest first; the filters above are its parts.
  const auto all = board_.list_messages(channel);
  ASSERT_TRUE(all) << all.error().full();
  std::vector<std::uint64_t> ids;
  for (const auto& m : *all) ids.push_back(m.id);
  // Seven messages, newest first: the other bot's, Ada's pin, Ada's hello, the bot's pin notice,
  // the thread notice, the reply, the plain post.
  ASSERT_EQ(ids.size(), 7u);
  EXPECT_EQ(ids[1], pinned_by_ada);
  EXPECT_EQ(ids[2], said);
  EXPECT_EQ(ids[6], plain);
  EXPECT_EQ((*all)[0].author_name, "other-bot");
  EXPECT_TRUE((*all)[0].author_bot);
  EXPECT_EQ((*all)[4].type, 18);
  // keep_bot_posts applied to the unfiltered history gives exactly what list_bot_posts returned,
  // so both paths apply the same filter.
  EXPECT_EQ(keep_bot_posts(std::vector<HistoryMessage>(*all), fake_.bot_id()), *posts);
}

TEST_F(DiscordBoardTest, PinnedBotPostsLeaveOutPeoplesPins) {
  const auto channel = fake_.add_text_channel("hub");
  const auto ada = fake_.add_user("ada");
  fakes::MessageSeed theirs;
  theirs.author = ada;
  theirs.content = "mine";
  theirs.pinned = true;
  fake_.add_message(channel, theirs);
  fakes::MessageSeed contents;
  contents.content = "**Contents**";
  contents.pinned = true;
  const auto contents_id = fake_.add_message(channel, contents);
  bot_post(channel, "not pinned");

  const auto pinned = board_.list_pinned_bot_posts(channel);
  ASSERT_TRUE(pinned) << pinned.error().full();
  // The pins read includes Ada's pinned message, but only the bot's pinned message is returned;
  // the unpinned bot post is not listed.
  EXPECT_THAT(*pinned, ElementsAre(BotPost{"**Contents**", {}, std::nullopt, contents_id}));
  // The history says the same of each message.
  const auto history = board_.list_messages(channel);
  ASSERT_TRUE(history) << history.error().full();
  ASSERT_EQ(history->size(), 3u);
  // Newest first: the unpinned bot post, then the bot's pinned Contents, then Ada's pinned
  // message.
  EXPECT_EQ(std::vector<bool>({(*history)[0].pinned, (*history)[1].pinned, (*history)[2].pinned}),
            std::vector<bool>({false, true, true}));
}

// --- reactions ----------------------------------------------------------------------

TEST_F(DiscordBoardTest, ReactionsOfTheBotAndOfPeople) {
  const auto channel = fake_.add_text_channel("hub");
  const auto post = bot_post(channel, "card");
  const auto ada = fake_.add_user("ada");
  fake_.add_member(ada);
  // Ada reacts before the bot, so the users listed below are both, not only the bot.
  fake_.add_reaction(channel, post, kHeart, ada);

  ASSERT_TRUE(board_.add_reaction(channel, post, kHeart));
  // The heart is sent with every one of its bytes percent-encoded, the variation selector
  // included, as kHeartSegment spells out.
  EXPECT_EQ(fake_.requests().back().path, message_path(channel, post) + "/reactions/" + kHeartSegment + "/@me");
  const auto users = board_.list_reaction_users(channel, post, kHeart);
  ASSERT_TRUE(users) << users.error().full();
  EXPECT_THAT(*users, UnorderedElementsAre(ada, fake_.bot_id()));

  ASSERT_TRUE(board_.remove_own_reaction(channel, post, kHeart));
  // Removing the bot's own reaction leaves Ada's; removing hers then leaves none.
  EXPECT_THAT(fake_.reaction_users(post, kHeart), ElementsAre(ada));
  ASSERT_TRUE(board_.remove_user_reaction(channel, post, ada, kHeart));
  EXPECT_TRUE(fake_.reaction_users(post, kHeart).empty());

  const auto nobody = board_.list_reaction_users(channel, post, kBackpack);
  ASSERT_TRUE(nobody) << nobody.error().full();
  // An emoji nobody used reads as an empty list, not as a failure.
  EXPECT_TRUE(nobody->empty());
}

TEST_F(DiscordBoardTest, OnlyTheFirstHundredReactionUsersAreRead) {
  const auto channel = fake_.add_text_channel("hub");
  const auto post = bot_post(channel, "popular");
  for (int i = 0; i < 150; ++i) fake_.add_reaction(channel, post, kBackpack, fake_.add_user("u" + std::to_string(i)));
  fake_.clear_log();
  const auto users = board_.list_reaction_users(channel, post, kBackpack);
  ASSERT_TRUE(users) << users.error().full();
  // 150 users reacted but one read of limit=100 returns 100 of them; no further page is requested.
  EXPECT_EQ(users->size(), 100u);
  EXPECT_EQ(sent().size(), 1u);
}

// --- role members and display names ---------------------------------------------------

TEST_F(DiscordBoardTest, RoleMembersAreTheHoldersOfTheExactlyNamedRole) {
  const auto role = fake_.add_role("tessarist:hub");
  const auto empty_role = fake_.add_role("tessarist:idle");
  (void)empty_role;
  const auto a = fake_.add_user("a");
  const auto b = fake_.add_user("b");
  const auto c = fake_.add_user("c");
  // a and c hold the role, b holds none, so only a and c may be listed, in member order.
  fake_.add_member(a, std::nullopt, {role});
  fake_.add_member(b);
  fake_.add_member(c, std::nullopt, {role});

  struct Case {
    std::string role;
    std::vector<std::uint64_t> ids;
    std::size_t requests;
  };
  const Case cases[] = {
      {"tessarist:hub", {a, c}, 2},
      {"Tessarist:hub", {}, 1},  // case matters: no role, no member read
      {"tessarist:idle", {}, 2},
      {"tessarist:none", {}, 1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.role);
    fake_.clear_log();
    const auto ids = board_.list_role_member_ids(k.role);
    ASSERT_TRUE(ids) << ids.error().full();
    EXPECT_EQ(*ids, k.ids);
    EXPECT_EQ(sent().size(), k.requests);
  }
}

TEST_F(DiscordBoardTest, TheRolesARoleMemberListingReadsAreKept) {
  const auto role = fake_.add_role("tessarist:hub");
  const auto other = fake_.add_role("helpers");
  auto names = std::make_shared<discord::RoleNames>();
  // The shared cache is seeded with a role, id 999, that the guild does not have, at the cache's
  // current generation.
  names->replace(std::vector<discord::Role>{{999, "deleted since", 0, 0}}, names->generation());
  discord::ClientOptions o;
  o.clock = &clock_;
  o.agent_factory = http::curl_agent_factory();
  // A second board that shares `names`, so the roles it reads while listing members are written
  // into that cache.
  const DiscordBoard keeping(log_, *discord::new_discord_client(fake_.base_url(), "tok", o), fake_.guild_id(),
                             fake_.bot_id(), github_factory(), names);
  // The name matches no role; the roles read still refills the cache.
  ASSERT_TRUE(keeping.list_role_member_ids("tessarist:none"));
  EXPECT_EQ(names->names_of(std::vector<std::uint64_t>{role, other}),
            (discord::RoleNames::Known{{"tessarist:hub", "helpers"}, true}));
  // The seeded role 999 is gone from the cache once the guild's roles replace it, so its lookup
  // gives no names and false.
  EXPECT_EQ(names->names_of(std::vector<std::uint64_t>{999}), (discord::RoleNames::Known{{}, false}));
}

TEST_F(DiscordBoardTest, RoleMembersCarryTheNamesAMemberReadGives) {
  const auto role = fake_.add_role("tessarist:hub");
  const auto nick = fake_.add_user("nick-user", "Global One");
  fake_.add_member(nick, "Nicky", {role});
  const auto global = fake_.add_user("global-user", "Global Two");
  fake_.add_member(global, std::nullopt, {role});
  const auto plain = fake_.add_user("plain-user");
  fake_.add_member(plain, std::nullopt, {role});
  const auto outside = fake_.add_user("outside");
  fake_.add_member(outside);

  const auto members = board_.list_role_members("tessarist:hub");
  ASSERT_TRUE(members) << members.error().full();
  // Role members are the holders' display names in member order, the same list
  // resolve_display_names gives for their ids; outside holds no role and is left out.
  EXPECT_EQ(*members, board_.resolve_display_names(std::vector<std::uint64_t>{nick, global, plain}));
  const auto ids = board_.list_role_member_ids("tessarist:hub");
  ASSERT_TRUE(ids);
  EXPECT_EQ(*ids, (std::vector<std::uint64_t>{nick, global, plain}));
}

TEST_F(DiscordBoardTest, RoleMembersOfTwoNamesakeRolesComeFromOneOfThem) {
  const auto first = fake_.add_role("tessarist:hub");
  const auto second = fake_.add_role("tessarist:hub");
  const auto a = fake_.add_user("a");
  const auto b = fake_.add_user("b");
  fake_.add_member(a, std::nullopt, {first});
  fake_.add_member(b, std::nullopt, {second});
  const auto ids = board_.list_role_member_ids("tessarist:hub");
  ASSERT_TRUE(ids) << ids.error().full();
  // Either namesake role may be chosen, but its holders are never merged with the other's; the
  // test accepts a or b alone.
  EXPECT_TRUE(*ids == std::vector{a} || *ids == std::vector{b}) << testing::PrintToString(*ids);
}

TEST_F(DiscordBoardTest, RoleMembersBeyondTheFirstThousandAreNotRead) {
  const auto role = fake_.add_role("tessarist:hub");
  std::vector<std::uint64_t> holders;
  // 1001 holders plus the bot make 1002 members, more than the single member page of 1000 the
  // board reads.
  for (int i = 0; i < 1001; ++i) {
    const auto user = fake_.add_user("u" + std::to_string(i));
    fake_.add_member(user, std::nullopt, {role});
    holders.push_back(user);
  }
  const auto ids = board_.list_role_member_ids("tessarist:hub");
  ASSERT_TRUE(ids) << ids.error().full();
  // The bot is the first member; the last person falls off the page of 1000.
  EXPECT_EQ(ids->size(), 999u);
  EXPECT_EQ(std::count(ids->begin(), ids->end(), holders.back()), 0);
}

TEST_F(DiscordBoardTest, DisplayNamesFollowTheirFallbacksAndNeverFail) {
  const auto nick = fake_.add_user("nick-user", "Global One");
  fake_.add_member(nick, "Nicky");
  const auto global = fake_.add_user("global-user", "Global Two");
  fake_.add_member(global);
  const auto plain = fake_.add_user("plain-user");
  fake_.add_member(plain);
  const auto left = fake_.add_user("left-user", "Gone Global");
  const auto left_plain = fake_.add_user("left-plain");
  const std::uint64_t unknown = 4242;
  const auto broken = fake_.add_user("broken-member", "Read From User");
  fake_.add_member(broken, "Never Read");
  // The member read for broken answers 500, so its name must come from the user read: "Read From
  // User", never the nickname "Never Read".
  fake_.script(
      {"GET", guild() + "/members/" + id(broken), 500, FakeDiscord::error_body(0, "500: Internal Server Error")});

  // Covers nickname, global name and username fallbacks, two users who are not members, an id no
  // user has, a failed member read and a duplicate of nick at the end.
  const std::vector<std::uint64_t> ids = {nick, global, plain, left, unknown, left_plain, broken, nick};
  fake_.clear_log();
  const auto names = board_.resolve_display_names(ids);
  // The order of the input is kept and duplicates are resolved again; the id 4242 that has no user
  // is left out and does not fail the call.
  EXPECT_THAT(names, ElementsAre(DisplayName{nick, "Nicky"}, DisplayName{global, "Global Two"},
                                 DisplayName{plain, "plain-user"}, DisplayName{left, "Gone Global"},
                                 DisplayName{left_plain, "left-plain"}, DisplayName{broken, "Read From User"},
                                 DisplayName{nick, "Nicky"}));
  // One read per member, two for each id whose member read fails.
  EXPECT_EQ(sent().size(), 12u);

  fake_.clear_log();
  // An empty id list gives an empty result and sends nothing.
  EXPECT_TRUE(board_.resolve_display_names({}).empty());
  EXPECT_TRUE(sent().empty());
}

// --- cards ------------------------------------------------------------------------------

TEST_F(DiscordBoardTest, SendCardUploadsTheImageAndReadsBackEqual) {
  publish_image();
  const auto channel = fake_.add_text_channel("hub");
  const Card card = request_card();
  fake_.clear_log();

  const auto posted = board_.send_card(channel, card);
  ASSERT_TRUE(posted) << posted.error().full();

  const auto requests = fake_.requests();
  // The image is fetched from the fake GitHub, so the only Discord request is a single multipart
  // POST that carries the file and the JSON together.
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, channel_path(channel) + "/messages");
  EXPECT_TRUE(r.multipart);
  ASSERT_EQ(r.files.size(), 1u);
  EXPECT_EQ(r.files[0].field, "files[0]");
  EXPECT_EQ(r.files[0].filename, "shot.png");
  EXPECT_EQ(r.files[0].bytes, kPng);
  Json buttons = Json::array();
  // One action row of three buttons, type 2 and style 1, labelled in the order of card.controls,
  // each carrying its custom id.
  for (const auto& [label, control] :
       {std::pair{"Needs Operator", card.controls[0]}, {"Edit", card.controls[1]}, {"Change State", card.controls[2]}})
    buttons.push_back({{"type", 2}, {"style", 1}, {"label", label}, {"custom_id", control}});
  const Json payload = {{"embeds",
                         {{{"title", card.title},
                           {"description", card.description},
                           {"url", card.url},
                           {"color", card.color},
                           {"footer", {{"text", card.footer}}},
                           {"image", {{"url", "attachment://shot.png"}}}}}},
                        {"components", {{{"type", 1}, {"components", buttons}}}},
                        {"attachments", {{{"id", 0}, {"filename", "shot.png"}}}}};
  EXPECT_EQ(r.json(), payload);
  EXPECT_EQ(daemon_log(), "");

  const auto posts = board_.list_bot_posts(channel);
  ASSERT_TRUE(posts) << posts.error().full();
  ASSERT_EQ(posts->size(), 1u);
  // The post read back is the id send_card returned, with empty text and the card parsed from its
  // embed and buttons.
  EXPECT_EQ((*posts)[0].id, *posted);
  EXPECT_EQ((*posts)[0].content, "");
  ASSERT_TRUE((*posts)[0].card);
  EXPECT_TRUE(cards_equal(*(*posts)[0].card, card));
  // The card read back names its image by filename only; its URL comes back empty.
  EXPECT_EQ((*posts)[0].card->image, (CardImage{"shot.png", ""}));
  const auto message = fake_.message(channel, *posted);
  ASSERT_EQ((*message)["attachments"].size(), 1u);
  // The fake stored the attachment with the same bytes that publish_image gave the asset.
  EXPECT_EQ(fake_.attachment_bytes(std::stoull((*message)["attachments"][0]["id"].get<std::string>())), kPng);
}

TEST_F(DiscordBoardTest, EditCardReplacesEmbedButtonsAndAttachmentsButKeepsTheText) {
  publish_image();
  const auto channel = fake_.add_text_channel("hub");
  const auto post = board_.send_text(channel, "text above the card");
  ASSERT_TRUE(post) << post.error().full();
  const Card card = request_card();

  ASSERT_TRUE(board_.edit_card(channel, *post, card));
  const auto edit = fake_.requests().back();
  EXPECT_EQ(edit.method, "PATCH");
  EXPECT_EQ(edit.path, message_path(channel, *post));
  ASSERT_EQ(edit.files.size(), 1u);
  // An edit sends the new image with a fresh attachments list of one, so the message ends with one
  // attachment.
  EXPECT_EQ(edit.json()["attachments"], Json::parse(R"([{"id":0,"filename":"shot.png"}])"));
  // No content key goes out, so the text already on the message stays.
  EXPECT_FALSE(edit.json().contains("content"));
  auto posts = board_.list_bot_posts(channel);
  ASSERT_TRUE(posts) << posts.error().full();
  ASSERT_EQ(posts->size(), 1u);
  EXPECT_EQ((*posts)[0].content, "text above the card");
  ASSERT_TRUE((*posts)[0].card);
  EXPECT_TRUE(cards_equal(*(*posts)[0].card, card));
  EXPECT_EQ((*fake_.message(channel, *post))["attachments"].size(), 1u);

  // Without controls and without an image: no buttons and no attachment remain.
  Card bare = request_card(std::nullopt);
  bare.controls.clear();
  ASSERT_TRUE(board_.edit_card(channel, *post, bare));
  // With no image nothing is uploaded, so the edit is plain JSON; empty components and attachments
  // lists clear the buttons and the earlier image.
  EXPECT_FALSE(fake_.requests().back().multipart);
  EXPECT_EQ(fake_.requests().back().json()["components"], Json::array());
  EXPECT_EQ(fake_.requests().back().json()["attachments"], Json::array());
  const auto message = fake_.message(channel, *post);
  EXPECT_TRUE((*message)["attachments"].empty());
  EXPECT_TRUE((*message)["components"].empty());
  posts = board_.list_bot_posts(channel);
  ASSERT_TRUE(posts) << posts.error().full();
  EXPECT_TRUE(cards_equal(*(*posts)[0].card, bare));

  // edit_text changes the text alone; the card stays.
  ASSERT_TRUE(board_.edit_text(channel, *post, "new text"));
  posts = board_.list_bot_posts(channel);
  ASSERT_TRUE(posts) << posts.error().full();
  EXPECT_EQ((*posts)[0].content, "new text");
  EXPECT_TRUE(cards_equal(*(*posts)[0].card, bare));
}

TEST_F(DiscordBoardTest, AnImageThatIsNotCarriedIsLoggedAndTheCardStillPosted) {
  publish_image();
  struct Case {
    std::string name;
    std::string url;
    std::string footer;  // empty: the Request card's own
    bool factory_fails = false;
    std::string log;           // the log afterwards
    bool asks_github = false;  // whether GitHub hears of it at all
  };
  // Each case builds its own board so it can swap in a factory that fails. Only the missing-asset
  // case reaches GitHub: the other URLs are rejected before any request, and the failing factory
  // gives no client. The owner and repository in the URL there differ from acme/hub only in case
  // and still pass the check.
  const Case cases[] = {
      {"another repository's asset", "https://github.com/evil/secrets/releases/download/v1/shot.png", "", false,
       "card image 'shot.png' NOT carried: https://github.com/evil/secrets/releases/download/v1/shot.png is not a "
       "release download of acme/hub\n"},
      {"not a release download", "https://example.com/images/shot.png", "", false,
       "card image 'shot.png' NOT carried: https://example.com/images/shot.png is not a GitHub release download URL\n"},
      {"a card naming no repository", kImageUrl, "release: v1.0.0", false,
       "card image 'shot.png' NOT carried: " + kImageUrl + " cannot be checked: the card names no repository\n"},
      {"an asset that is missing", "https://github.com/ACME/Hub/releases/download/tessary-attachments/gone.png", "",
       false, "card image 'shot.png' NOT carried: no release asset named gone.png in ACME/Hub\n", true},
      {"no GitHub client", kImageUrl, "", true, "card image 'shot.png' NOT carried: no token\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log_->clear();
    github_.clear_log();
    discord::ClientOptions o;
    o.clock = &clock_;
    o.agent_factory = http::curl_agent_factory();
    auto rest = discord::new_discord_client(fake_.base_url(), "tok", o);
    ASSERT_TRUE(rest);
    github::ClientFactory factory = github_factory();
    // The factory's error text, "no token", is what the log line reports for this case.
    if (c.factory_fails) factory = []() -> Result<github::GitHubClient> { return fail("no token"); };
    const DiscordBoard with_github(log_, *rest, fake_.guild_id(), fake_.bot_id(), factory);
    const auto channel = fake_.add_text_channel("hub");
    Card card = request_card(CardImage{"shot.png", c.url});
    // Replacing the footer removes the acme/hub#1 the Request card carries, which leaves nothing
    // to check the URL against.
    if (!c.footer.empty()) card.footer = c.footer;
    fake_.clear_log();

    const auto posted = with_github.send_card(channel, card);
    ASSERT_TRUE(posted) << posted.error().full();
    const auto r = fake_.requests().back();
    EXPECT_FALSE(r.multipart);
    EXPECT_EQ(r.json()["embeds"][0]["image"]["url"], "attachment://shot.png");
    EXPECT_FALSE(r.json().contains("attachments"));
    EXPECT_EQ(daemon_log(), c.log);
    EXPECT_EQ(!github_.requests().empty(), c.asks_github);

    // An edit that cannot carry the image drops the one the message had.
    ASSERT_TRUE(with_github.edit_card(channel, *posted, card));
    // On edit, an image that cannot be carried goes out as an empty attachments list, which
    // removes any attachment the message had.
    EXPECT_EQ(fake_.requests().back().json()["attachments"], Json::array());
    const auto posts = with_github.list_bot_posts(channel);
    ASSERT_TRUE(posts) << posts.error().full();
    ASSERT_EQ(posts->size(), 1u);
    // The card read back still equals the one sent, even with no image carried.
    EXPECT_TRUE(cards_equal(*(*posts)[0].card, card));
  }
}

TEST_F(DiscordBoardTest, ACardWithoutImageAsksGitHubNothing) {
  const auto channel = fake_.add_text_channel("hub");
  const auto posted = board_.send_card(channel, request_card(std::nullopt));
  ASSERT_TRUE(posted) << posted.error().full();
  EXPECT_FALSE(fake_.requests().back().multipart);
  // With no image the embed has no image key, GitHub gets no request and nothing is logged.
  EXPECT_FALSE(fake_.requests().back().json()["embeds"][0].contains("image"));
  EXPECT_TRUE(github_.requests().empty());
  EXPECT_EQ(daemon_log(), "");
}

}  // namespace
}  // namespace tess::board
