/*
 * Exercises MemoryBoard, an in-memory board that answers as Discord would. It covers creating and
 * listing channels and threads, the rules for archived threads, message histories with pins and
 * cards, send limits and error texts, reaction counts and listings, role membership and display
 * names. It also covers the fake's own hooks for injecting failures and recording calls. Tests
 * build state through the board's API and through setup helpers such as add_channel, add_thread,
 * post and react.
 */
#include "fakes/memory_board.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "board/history.hpp"

namespace tess::fakes {
namespace {

using board::BotPost;
using board::Card;
using board::ChannelInfo;
using board::DisplayName;
using board::HumanMessage;
using board::ReactionCount;
using board::ThreadInfo;
using Call = MemoryBoard::Call;
using Ids = std::vector<std::uint64_t>;

// Reduces posts to their ids so tests can compare order without spelling out every field.
std::vector<std::uint64_t> post_ids(const std::vector<BotPost>& posts) {
  Ids ids;
  for (const auto& p : posts) ids.push_back(p.id);
  return ids;
}

TEST(MemoryBoard, ThreadsLeaveNoticesAndAreListedActiveFirst) {
  MemoryBoard b;
  const auto category = *b.create_category("「Tessary」");
  const auto channel = *b.create_text_channel("⚙Widgets Two", category);
  // The created name reads back lowercased, with the space turned into a hyphen and the leading
  // symbol kept.
  EXPECT_EQ(b.channel(channel)->name, "⚙widgets-two");
  const auto first = *b.create_thread(channel, "Backlog 0");
  const auto second = *b.create_thread(channel, "WIP 0");
  // Made by the setup helper, already archived, and leaving no creation notice in the channel.
  const auto third = b.add_thread(channel, "Done 0", true);
  const auto other_channel = b.add_channel("other");
  b.add_thread(other_channel, "Backlog 0");

  b.set_archived(first, true);  // archived after `third`: listed before it
  ASSERT_TRUE(b.set_thread_auto_archive(second, 10080));
  // Fields are name, id, auto-archive minutes and archived. The active thread comes first, then
  // archived ones, most recently archived first. The thread in the other channel is left out, and
  // untouched threads keep 1440 minutes.
  const std::vector<ThreadInfo> threads{
      {"WIP 0", second, 10080, false}, {"Backlog 0", first, 1440, true}, {"Done 0", third, 1440, true}};
  EXPECT_EQ(*b.list_threads(channel), threads);

  // Both notices are the bot's own and newest first; they are not posts.
  auto notices = *b.list_thread_notice_ids(channel);
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_GT(notices[0], notices[1]);
  EXPECT_EQ(b.message(channel, notices[0])->content, "WIP 0");
  EXPECT_TRUE(b.list_bot_posts(channel)->empty());

  // Text channels name their category as parent; the category itself has none and is the only
  // entry flagged true.
  const std::vector<ChannelInfo> channels{{std::nullopt, "other", other_channel, false},
                                          {category, "⚙widgets-two", channel, false},
                                          {std::nullopt, "「Tessary」", category, true}};
  EXPECT_EQ(*b.list_channels(), channels);
}

TEST(MemoryBoard, ArchivedThreadsRefuseWritesUntilUnarchivedOrPostedIn) {
  MemoryBoard b;
  const auto channel = b.add_channel("c");
  const auto thread = b.add_thread(channel, "Done 0");
  const auto post = *b.send_text(thread, "note");
  // Once archived, every edit to the thread or its messages fails until unarchive_thread. Sending
  // a message instead succeeds and unarchives the thread, as the last check shows.
  b.set_archived(thread, true);
  EXPECT_FALSE(b.rename_thread(thread, "Done 1"));
  EXPECT_FALSE(b.set_thread_auto_archive(thread, 60));
  EXPECT_FALSE(b.edit_text(thread, post, "x"));
  EXPECT_FALSE(b.add_reaction(thread, post, "🎒"));
  EXPECT_FALSE(b.pin_message(thread, post));
  EXPECT_FALSE(b.delete_message(thread, post));
  ASSERT_TRUE(b.unarchive_thread(thread));
  EXPECT_TRUE(b.rename_thread(thread, "Done 1"));

  b.set_archived(thread, true);
  ASSERT_TRUE(b.send_text(thread, "again"));
  EXPECT_FALSE(b.channel(thread)->archived);
}

TEST(MemoryBoard, HistoriesReadBackAsDiscordShowsThem) {
  MemoryBoard b;
  const auto channel = b.add_channel("c");
  const auto person = b.add_user("alice", "Alice A");
  const auto other_bot = b.add_user("helper", std::nullopt, true);
  Card card;
  card.title = "#7 A request";
  card.image = board::CardImage{"card.png", "https://example.invalid/card.png"};

  const auto text = *b.send_text(channel, "hello");
  const auto seed = b.post(channel, person, "a seed");
  const auto carded = *b.send_card(channel, card);
  b.post(channel, other_bot, "not ours");
  ASSERT_TRUE(b.pin_message(channel, text));
  ASSERT_TRUE(b.pin_message(channel, carded));
  ASSERT_TRUE(b.pin_message(channel, carded));  // a second pin changes nothing
  // set_pinned pins the human's message directly; not being the bot's, it never shows among pinned
  // bot posts.
  b.set_pinned(channel, seed);
  ASSERT_TRUE(b.edit_text(channel, carded, "above the card"));

  Card read_back = card;
  // A card reads back with its image's name but an empty URL.
  read_back.image->url.clear();
  // Newest first, and only this bot's posts: the human's seed and the other bot's message are left
  // out.
  EXPECT_EQ(post_ids(*b.list_bot_posts(channel)), (Ids{carded, text}));
  EXPECT_EQ(b.list_bot_posts(channel)->front(), (BotPost{"above the card", {}, read_back, carded}));
  // Of the six messages counted below, four are the text, the seed, the card and the other bot's
  // message. So the second pin of the card and set_pinned leave no further notice.
  EXPECT_EQ(post_ids(*b.list_pinned_bot_posts(channel)), (Ids{carded, text}));
  // Human messages carry the author's username, not the global name.
  EXPECT_EQ(*b.list_human_messages(channel), (std::vector<HumanMessage>{{"alice", "a seed", seed}}));
  // The two pin notices are the bot's, but no posts.
  EXPECT_EQ(b.messages(channel).size(), 6u);

  // Editing the card keeps the text; deleting removes the post.
  Card next = card;
  next.title = "#7 Renamed";
  next.image.reset();
  ASSERT_TRUE(b.edit_card(channel, carded, next));
  EXPECT_EQ(b.list_bot_posts(channel)->front(), (BotPost{"above the card", {}, next, carded}));
  ASSERT_TRUE(b.delete_message(channel, carded));
  EXPECT_EQ(post_ids(*b.list_pinned_bot_posts(channel)), (Ids{text}));
  // Deleting a message that is already gone fails.
  EXPECT_FALSE(b.delete_message(channel, carded));
}

TEST(MemoryBoard, MessagesDiscordWouldRefuse) {
  MemoryBoard b;
  const auto channel = b.add_channel("c");
  const auto person = b.add_user("alice");
  const auto theirs = b.post(channel, person, "mine");
  const auto ours = *b.send_text(channel, "ours");
  struct Case {
    const char* what;
    Status status;
    std::string message;
  };
  // map turns each id-returning result into a Status so all cases share one type. Channel 4 names
  // no channel, and 0 is not an accepted auto-archive period.
  const Case cases[] = {
      {"empty", b.send_text(channel, "").map([](auto) {}), "HTTP 400: Cannot send an empty message (code 50006)"},
      {"too long", b.send_text(channel, std::string(2001, 'x')).map([](auto) {}),
       "HTTP 400: Invalid Form Body (code 50035)"},
      {"another's message", b.edit_text(channel, theirs, "x"),
       "HTTP 403: Cannot edit a message authored by another user (code 50005)"},
      {"unknown message", b.edit_text(channel, ours + 100, "x"), "HTTP 404: Unknown Message (code 10008)"},
      {"unknown channel", b.send_text(4, "x").map([](auto) {}), "HTTP 404: Unknown Channel (code 10003)"},
      {"auto archive", b.set_thread_auto_archive(channel, 0), "HTTP 400: Invalid Form Body (code 50035)"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.status) << c.what;
    EXPECT_EQ(c.status.error().full(), c.message) << c.what;
  }
  // Exactly 2000 characters is accepted.
  EXPECT_TRUE(b.send_text(channel, std::string(2000, 'x')));
  // The limit counts characters, not bytes.
  std::string accents;
  for (int i = 0; i < 2000; ++i) accents += "é";
  EXPECT_TRUE(b.send_text(channel, accents));
  // Each é is two bytes: 2000 of them (4000 bytes) pass, while 2001 fail.
  EXPECT_FALSE(b.send_text(channel, accents + "é"));
}

TEST(MemoryBoard, ReactionsCountPeopleAndListThemById) {
  MemoryBoard b;
  const auto channel = b.add_channel("c");
  const auto post = *b.send_text(channel, "card");
  Ids people;
  for (int i = 0; i < 150; ++i) people.push_back(b.add_user("u" + std::to_string(i)));
  // Reactions are added in descending id order, so the listing's order shows that it sorts rather
  // than keeping arrival order.
  for (auto it = people.rbegin(); it != people.rend(); ++it) b.react(channel, post, *it, "🎒");
  // This reaction, made with the extra flag, does not appear among the counts read back below.
  b.react(channel, post, people[0], "party", true);
  ASSERT_TRUE(b.add_reaction(channel, post, "🎒"));
  ASSERT_TRUE(b.add_reaction(channel, post, "🎯"));

  // The listing returns at most 100 users, lowest ids first: the bot, then the first 99 people.
  auto listed = *b.list_reaction_users(channel, post, "🎒");
  Ids first{b.bot_user_id()};  // the bot's id is the lowest here
  first.insert(first.end(), people.begin(), people.begin() + 99);
  EXPECT_EQ(listed, first);
  EXPECT_TRUE(b.list_reaction_users(channel, post, "🔄")->empty());
  EXPECT_EQ(b.list_bot_posts(channel)->front().reactions,
            (std::vector<ReactionCount>{{"🎒", 151, true}, {"🎯", 1, true}}));

  ASSERT_TRUE(b.remove_own_reaction(channel, post, "🎒"));
  ASSERT_TRUE(b.remove_own_reaction(channel, post, "🎯"));
  ASSERT_TRUE(b.remove_user_reaction(channel, post, people[3], "🎒"));
  // Removing the bot's own reactions and one person's leaves 149 with the flag cleared. The 🎯
  // entry drops to zero and disappears.
  EXPECT_EQ(b.list_bot_posts(channel)->front().reactions, (std::vector<ReactionCount>{{"🎒", 149, false}}));
}

TEST(MemoryBoard, RoleMembersAndDisplayNames) {
  MemoryBoard b;
  const auto role = b.add_role("tessarist:_widgets");
  const auto shadow = b.add_role("tessarist:_widgets");  // the first role of a name is the one read
  b.add_role("Tessarist:_widgets");
  const auto nick = b.add_user("nicky", "Nick Global");
  const auto global = b.add_user("globby", "Global Name");
  const auto plain = b.add_user("plain");
  const auto gone = b.add_user("gone", "Left Us");
  b.add_member(nick, "Nick");
  b.add_member(global);
  b.add_member(plain);
  b.grant_role(plain, role);
  b.grant_role(nick, role);
  b.grant_role(global, shadow);

  // Only holders of the first role with this exact name are listed, so `global`, who holds the
  // duplicate, is not. Nick comes before plain although plain was granted first, and names match
  // case-sensitively.
  EXPECT_EQ(*b.list_role_member_ids("tessarist:_widgets"), (Ids{nick, plain}));
  EXPECT_TRUE(b.list_role_member_ids("TESSARIST:_widgets")->empty());
  EXPECT_TRUE(b.list_role_member_ids("tessarist:_none")->empty());

  const Ids ids{plain, 5, gone, nick, global, plain};
  const std::vector<DisplayName> names{
      {plain, "plain"}, {gone, "Left Us"}, {nick, "Nick"}, {global, "Global Name"}, {plain, "plain"}};
  // Each id resolves to the member nickname, else the global name, else the username. `gone`,
  // never added as a member, still resolves by global name. The unknown id 5 is dropped, and the
  // repeated id keeps both places.
  EXPECT_EQ(b.resolve_display_names(ids), names);
  EXPECT_TRUE(b.resolve_display_names({}).empty());
}

TEST(MemoryBoard, OnlyTheFirstThousandMembersAreRead) {
  MemoryBoard b;
  const auto role = b.add_role("r");
  Ids holders;
  for (int i = 0; i < 1001; ++i) {
    const auto user = b.add_user("u");
    b.add_member(user);
    if (i == 0 || i == 999 || i == 1000) {
      b.grant_role(user, role);
      holders.push_back(user);
    }
  }
  // Of 1001 members only the first 1000 are read, so the holder at index 1000 is missed.
  EXPECT_EQ(*b.list_role_member_ids("r"), (Ids{holders[0], holders[1]}));
}

TEST(MemoryBoard, RecordsCallsAndFailsWhenTold) {
  MemoryBoard b;
  const auto channel = b.add_channel("c");
  const auto thread = b.add_thread(channel, "Seeds 0");
  // The list_bot_posts failure is limited to `thread` and to one call, as the checks below show;
  // the send_text failure names neither.
  b.fail("list_bot_posts", Error("HTTP 500: boom"), thread, 1);
  b.fail("send_text", Error("HTTP 403: Missing Permissions", Error::Kind::Other));

  EXPECT_TRUE(b.list_bot_posts(channel));
  auto failed = b.list_bot_posts(thread);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().chain(), std::vector<std::string>{"HTTP 500: boom"});
  EXPECT_TRUE(b.list_bot_posts(thread));  // failed once only
  EXPECT_FALSE(b.send_text(thread, "hi"));
  // A failed send leaves no message behind.
  EXPECT_TRUE(b.messages(thread).empty());

  Card card;
  card.title = "#1 T";
  (void)b.send_card(thread, card);
  (void)b.remove_user_reaction(thread, 77, 5, "🎒");
  const Ids ids{5, 6};
  b.fail("resolve_display_names", Error("down"));
  // A failing resolve_display_names yields an empty list rather than an error.
  EXPECT_TRUE(b.resolve_display_names(ids).empty());

  // Every call is recorded, failed ones included, with its arguments as strings; send_card also
  // keeps the card itself.
  const std::vector<Call> calls{
      {"list_bot_posts", {std::to_string(channel)}, std::nullopt},
      {"list_bot_posts", {std::to_string(thread)}, std::nullopt},
      {"list_bot_posts", {std::to_string(thread)}, std::nullopt},
      {"send_text", {std::to_string(thread), "hi"}, std::nullopt},
      {"send_card", {std::to_string(thread), "#1 T"}, card},
      {"remove_user_reaction", {std::to_string(thread), "77", "5", "🎒"}, std::nullopt},
      {"resolve_display_names", {"5", "6"}, std::nullopt},
  };
  EXPECT_EQ(b.calls(), calls);
  EXPECT_EQ(b.calls_of("send_text").size(), 1u);
  b.clear_failures();
  // Failures and the log are cleared separately. Afterwards the send succeeds and is the only
  // logged call.
  b.clear_calls();
  EXPECT_TRUE(b.send_text(thread, "hi"));
  EXPECT_EQ(b.calls().size(), 1u);
}

}  // namespace
}  // namespace tess::fakes
