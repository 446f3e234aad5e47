// The board as one cycle sees it, over the in-memory guild: listings read
// once, and the cycle's own writes folded in as a fresh listing would show
// them.
#include "reconcile/cycle_board.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "board/history.hpp"
#include "fakes/memory_board.hpp"

namespace tess::reconcile {
namespace {

using fakes::MemoryBoard;
using U64s = std::vector<std::uint64_t>;

// The in-memory board's bot user, so the view and the guild agree on which posts are the bot's.
constexpr std::uint64_t kCycleBoardBot = MemoryBoard::kBotUserId;

// Counts the calls of one operation that the in-memory board has recorded since its calls were
// last cleared.
std::size_t calls_to(const MemoryBoard& guild, const char* op) { return guild.calls_of(op).size(); }

// A channel with a person's message, a bot post and a thread notice, and a
// thread with three cards: the first with the bot's and two people's 🎒 and
// a third person's 🎯, the second with no reaction, the third with a 🎒 of
// one person whose users nobody lists.
struct CycleBoardGuild {
  // Members are initialized in declaration order, so guild exists before the channel, thread,
  // users and posts below are made on it.
  MemoryBoard guild;
  std::uint64_t channel = guild.add_channel("⚙widgets");
  std::uint64_t thread = guild.add_thread(channel, "Backlog 0");
  std::uint64_t ann = guild.add_user("ann");
  std::uint64_t bo = guild.add_user("bo");
  std::uint64_t cy = guild.add_user("cy");
  std::uint64_t said = guild.post(channel, ann, "#a seed");
  std::uint64_t text = guild.post(channel, kCycleBoardBot, "a note");
  // The thread notice is posted with the thread-created message type and the thread's name as its
  // text.
  std::uint64_t notice = guild.post(channel, kCycleBoardBot, "Backlog 0", board::kMessageThreadCreated);
  // Cards are posted with empty text and a card embed, in the order first, second, third.
  std::uint64_t first = guild.post(thread, kCycleBoardBot, "", 0, card("#1 | One"));
  std::uint64_t second = guild.post(thread, kCycleBoardBot, "", 0, card("#2 | Two"));
  std::uint64_t third = guild.post(thread, kCycleBoardBot, "", 0, card("#3 | Three"));
  std::uint64_t role = 0;

  // Only first and third carry reactions. ann is added as a guild member before the role is
  // granted to her, and she is the role's only holder here.
  CycleBoardGuild() {
    guild.react(thread, first, kCycleBoardBot, "🎒");
    guild.react(thread, first, ann, "🎒");
    guild.react(thread, first, bo, "🎒");
    guild.react(thread, first, cy, "🎯");
    guild.react(thread, third, ann, "🎒");
    role = guild.add_role("tessarist:_widgets");
    guild.add_member(ann);
    guild.grant_role(ann, role);
  }

  // Builds a bot card with the given title and a fixed footer; it is shared by the fixture and the
  // write cases.
  static board::Card card(std::string title) {
    board::Card c;
    c.title = std::move(title);
    c.footer = "acme/widgets#1";
    return c;
  }
};

// A listing's value; none when it failed.
template <class T>
std::optional<T> listing_value(Result<T> result) {
  // A failed listing becomes nullopt, so two listings compare equal when both fail as well as when
  // both return the same value.
  if (!result) return std::nullopt;
  return std::move(*result);
}

// The view is asked the same listings twice and must match the guild's own answers both times,
// while the board records how often the view really read.
TEST(CycleBoard, EachListingIsReadOnceWhicheverOfItsFiltersIsAskedFor) {
  CycleBoardGuild g;
  CycleBoard view(g.guild, kCycleBoardBot);
  // Two rounds: the second must be answered from what the view kept in the first.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(listing_value(view.list_bot_posts(g.channel)), listing_value(g.guild.list_bot_posts(g.channel)));
    EXPECT_EQ(listing_value(view.list_human_messages(g.channel)),
              listing_value(g.guild.list_human_messages(g.channel)));
    EXPECT_EQ(listing_value(view.list_thread_notice_ids(g.channel)),
              listing_value(g.guild.list_thread_notice_ids(g.channel)));
    EXPECT_EQ(listing_value(view.list_messages(g.thread)), listing_value(g.guild.list_messages(g.thread)));
    EXPECT_EQ(listing_value(view.list_bot_posts(g.thread)), listing_value(g.guild.list_bot_posts(g.thread)));
    EXPECT_EQ(listing_value(view.list_reaction_users(g.thread, g.first, "🎒")),
              listing_value(g.guild.list_reaction_users(g.thread, g.first, "🎒")));
    EXPECT_EQ(listing_value(view.list_reaction_users(g.thread, g.first, "🎯")),
              listing_value(g.guild.list_reaction_users(g.thread, g.first, "🎯")));
    EXPECT_EQ(listing_value(view.list_role_member_ids("tessarist:_widgets")),
              listing_value(g.guild.list_role_member_ids("tessarist:_widgets")));
    // A role that nobody holds gives an empty list rather than a failure.
    EXPECT_EQ(view.list_role_member_ids("tessarist:_other"), U64s{});
  }
  // The view's own reads: one per history, reaction and role; the rest were the test's.
  EXPECT_EQ(calls_to(g.guild, "list_messages"), 2u + 2u);
  // Two reaction reads are the view's, for 🎒 and 🎯 on the first card; the other four are the
  // test's, two per round.
  EXPECT_EQ(calls_to(g.guild, "list_reaction_users"), 2u + 4u);
  EXPECT_EQ(calls_to(g.guild, "list_role_member_ids"), 2u);
  // Two role reads by the view, one for each role name it was asked about.
  EXPECT_EQ(calls_to(g.guild, "list_role_members"), 2u);
  // All four are the test's own direct calls: the view answers bot posts from the history it read
  // with list_messages.
  EXPECT_EQ(calls_to(g.guild, "list_bot_posts"), 4u);

  // Listings read once a cycle anyway go to the board each time.
  (void)view.list_threads(g.channel);
  (void)view.list_threads(g.channel);
  // list_threads is not kept, so two asks cost two reads.
  EXPECT_EQ(calls_to(g.guild, "list_threads"), 2u);
}

TEST(CycleBoard, PinsAndMemberNamesComeFromWhatTheCycleAlreadyHolds) {
  CycleBoardGuild g;
  // The channel gets a bot pin and a person's pin, and the thread's second card is pinned as well.
  g.guild.set_pinned(g.channel, g.text);
  g.guild.set_pinned(g.channel, g.said);  // a person's post: never among the bot's pins
  g.guild.set_pinned(g.thread, g.second);
  const std::uint64_t dee = g.guild.add_user("dee", "Dee");
  g.guild.add_member(dee, "dee-nick");
  g.guild.grant_role(dee, g.role);
  CycleBoard view(g.guild, kCycleBoardBot);
  // cy holds no role, dee and ann hold the widgets role, and 424242 is no user the guild knows.
  // names is the guild's own answer, taken before the calls are cleared.
  const U64s people = {g.cy, dee, g.ann, 424242};
  const auto names = g.guild.resolve_display_names(people);
  g.guild.clear_calls();

  // Nothing kept yet: both go to the board.
  EXPECT_EQ(listing_value(view.list_pinned_bot_posts(g.thread)),
            listing_value(g.guild.list_pinned_bot_posts(g.thread)));
  EXPECT_EQ(view.resolve_display_names(people), names);
  // One read by the view and one by the test.
  EXPECT_EQ(calls_to(g.guild, "list_pinned_bot_posts"), 2u);
  EXPECT_EQ(g.guild.calls_of("resolve_display_names").size(), 1u);
  g.guild.clear_calls();

  // Once the history and the roster are kept, only who they do not show is asked for.
  ASSERT_TRUE(view.list_bot_posts(g.channel));
  ASSERT_TRUE(view.list_role_member_ids("tessarist:_widgets"));
  EXPECT_EQ(listing_value(view.list_pinned_bot_posts(g.channel)),
            listing_value(g.guild.list_pinned_bot_posts(g.channel)));
  EXPECT_EQ(view.resolve_display_names(people), names);
  EXPECT_EQ(calls_to(g.guild, "list_pinned_bot_posts"), 1u);  // the test's own
  const auto asked = g.guild.calls_of("resolve_display_names");
  ASSERT_EQ(asked.size(), 1u);
  // Only cy and the unknown id are sent, as decimal text in the order given; ann's and dee's names
  // came from the roster.
  EXPECT_EQ(asked[0].args, (std::vector<std::string>{std::to_string(g.cy), "424242"}));

  // A pin the cycle makes leaves the history unknown: the pins are read again.
  ASSERT_TRUE(view.pin_message(g.channel, g.notice));
  g.guild.clear_calls();
  EXPECT_EQ(listing_value(view.list_pinned_bot_posts(g.channel)),
            listing_value(g.guild.list_pinned_bot_posts(g.channel)));
  EXPECT_EQ(calls_to(g.guild, "list_pinned_bot_posts"), 2u);
}

// Each read is scripted to fail once. The view passes the board's error through unchanged, and the
// next ask reads again and succeeds, so the failure was not kept.
TEST(CycleBoard, AFailedReadIsNotKeptAndTheNextAskReadsAgain) {
  CycleBoardGuild g;
  CycleBoard view(g.guild, kCycleBoardBot);
  const Error boom("Discord API error 500: boom");
  g.guild.fail("list_messages", boom, g.thread, 1);
  g.guild.fail("list_reaction_users", boom, g.thread, 1);
  // list_role_members is failed for any argument, not for one channel.
  g.guild.fail("list_role_members", boom, std::nullopt, 1);

  // list_bot_posts fails here because the view answers it from the list_messages read, which
  // fails.
  const auto posts = view.list_bot_posts(g.thread);
  ASSERT_FALSE(posts);
  EXPECT_EQ(posts.error().full(), boom.full());
  EXPECT_FALSE(view.list_reaction_users(g.thread, g.first, "🎒"));
  EXPECT_FALSE(view.list_role_member_ids("tessarist:_widgets"));

  EXPECT_EQ(listing_value(view.list_bot_posts(g.thread)), listing_value(g.guild.list_bot_posts(g.thread)));
  // The bot and the two people who put 🎒 on the first card, in the order the fixture reacted.
  EXPECT_EQ(view.list_reaction_users(g.thread, g.first, "🎒"), (U64s{kCycleBoardBot, g.ann, g.bo}));
  // Only ann holds the role in this fixture.
  EXPECT_EQ(view.list_role_member_ids("tessarist:_widgets"), U64s{g.ann});
}

// Everything the phases list of the guild's channel and thread; a failed
// listing is none.
struct CycleBoardListings {
  // One entry per place, or per card and emoji, each none when its listing failed; the defaulted
  // == lets a whole set of listings be compared at once.
  std::vector<std::optional<std::vector<board::BotPost>>> bot_posts;
  std::vector<std::optional<std::vector<board::HumanMessage>>> people;
  std::vector<std::optional<U64s>> notices;
  std::vector<std::optional<U64s>> reaction_users;
  bool operator==(const CycleBoardListings&) const = default;
};

// Takes the DiscordOps interface so the same listings can be read through the view and straight
// from the guild. It reads the three message listings for the channel and then the thread, then 🎒
// and 🎯 for the first and second cards.
CycleBoardListings cycle_board_listings(const CycleBoardGuild& g, const board::DiscordOps& ops) {
  CycleBoardListings out;
  for (const std::uint64_t at : {g.channel, g.thread}) {
    out.bot_posts.push_back(listing_value(ops.list_bot_posts(at)));
    out.people.push_back(listing_value(ops.list_human_messages(at)));
    out.notices.push_back(listing_value(ops.list_thread_notice_ids(at)));
  }
  for (const std::uint64_t message : {g.first, g.second})
    for (const char* emoji : {"🎒", "🎯"})
      out.reaction_users.push_back(listing_value(ops.list_reaction_users(g.thread, message, emoji)));
  return out;
}

// Each write goes through the view after the reads an earlier phase would make. The view's
// listings afterwards must equal a fresh read of the guild, and the counted reads show what the
// view had to read again.
TEST(CycleBoard, TheCyclesOwnWritesShowAsAFreshListingWouldShowThem) {
  struct Case {
    const char* name;
    std::function<bool(CycleBoardGuild&, const CycleBoard&)> write;  // whether it succeeded
    std::size_t history_reads;                                       // histories read again afterwards
    std::size_t reaction_reads;                                      // the first card's users read again afterwards
  };
  // A card with an image, used by the send and edit cases.
  board::Card fresh = CycleBoardGuild::card("#9 | Nine");
  fresh.image = board::CardImage{"shot.png", "https://github.com/acme/widgets/assets/1"};
  const std::vector<Case> cases = {
      {"a text sent", [](CycleBoardGuild& g, const CycleBoard& v) { return v.send_text(g.channel, "new").has_value(); },
       0, 0},
      {"a card sent, its image known by name",
       [&](CycleBoardGuild& g, const CycleBoard& v) { return v.send_card(g.thread, fresh).has_value(); }, 0, 0},
      {"a text edited",
       [](CycleBoardGuild& g, const CycleBoard& v) { return v.edit_text(g.channel, g.text, "changed").has_value(); }, 0,
       0},
      {"a card edited",
       [&](CycleBoardGuild& g, const CycleBoard& v) { return v.edit_card(g.thread, g.first, fresh).has_value(); }, 0,
       0},
      {"a card deleted, its reactions with it",
       [](CycleBoardGuild& g, const CycleBoard& v) { return v.delete_message(g.thread, g.first).has_value(); }, 0, 2},
      {"the bot's 🎒 put again",
       [](CycleBoardGuild& g, const CycleBoard& v) { return v.add_reaction(g.thread, g.first, "🎒").has_value(); }, 0,
       0},
      {"the bot's first reaction on a card",
       [](CycleBoardGuild& g, const CycleBoard& v) { return v.add_reaction(g.thread, g.second, "🎒").has_value(); }, 0,
       0},
      {"the bot joins a person's 🎯",
       [](CycleBoardGuild& g, const CycleBoard& v) { return v.add_reaction(g.thread, g.first, "🎯").has_value(); }, 0,
       1},
      {"the bot's 🎒 taken away",
       [](CycleBoardGuild& g, const CycleBoard& v) {
         // The bot's 🎒 was already among the listed users, so its removal is folded in without any
         // reread.
         return v.remove_own_reaction(g.thread, g.first, "🎒").has_value();
       },
       0, 0},
      {"a listed person's 🎒 taken away",
       [](CycleBoardGuild& g, const CycleBoard& v) {
         // bo's 🎒 is in the list the view read, so removing it needs no further read.
         return v.remove_user_reaction(g.thread, g.first, g.bo, "🎒").has_value();
       },
       0, 0},
      {"the last 🎯 taken away",
       [](CycleBoardGuild& g, const CycleBoard& v) {
         // cy's was the only 🎯 on the first card; removing it costs no read.
         return v.remove_user_reaction(g.thread, g.first, g.cy, "🎯").has_value();
       },
       0, 0},
      {"someone who never reacted",
       [](CycleBoardGuild& g, const CycleBoard& v) {
         // cy never put 🎒 on the first card, so the removal reads nothing again.
         return v.remove_user_reaction(g.thread, g.first, g.cy, "🎒").has_value();
       },
       0, 0},
      {"a 🎒 taken away whose users nobody listed",
       [](CycleBoardGuild& g, const CycleBoard& v) {
         // The third card's 🎒 users were never listed, so this removal costs one history read
         // afterwards and no read of the first card's reactions.
         return v.remove_user_reaction(g.thread, g.third, g.ann, "🎒").has_value();
       },
       1, 0},
      {"a pin, with its notice",
       [](CycleBoardGuild& g, const CycleBoard& v) { return v.pin_message(g.channel, g.text).has_value(); }, 1, 0},
      {"a thread made, with its notice",
       [](CycleBoardGuild& g, const CycleBoard& v) { return v.create_thread(g.channel, "Icebox 0").has_value(); }, 1,
       0},
      {"a failed edit",
       [&](CycleBoardGuild& g, const CycleBoard& v) {
         // edit_card is scripted to fail once. The case counts as passing when the edit fails, and
         // the failed write costs one history read afterwards.
         g.guild.fail("edit_card", Error("Discord API error 500: boom"), std::nullopt, 1);
         return !v.edit_card(g.thread, g.first, fresh);
       },
       1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CycleBoardGuild g;
    // Each case starts from a fresh guild and a fresh view.
    CycleBoard view(g.guild, kCycleBoardBot);
    // What earlier phases read.
    ASSERT_TRUE(view.list_messages(g.channel));
    ASSERT_TRUE(view.list_messages(g.thread));
    ASSERT_TRUE(view.list_reaction_users(g.thread, g.first, "🎒"));
    ASSERT_TRUE(view.list_reaction_users(g.thread, g.first, "🎯"));

    ASSERT_TRUE(c.write(g, view));
    // Clears the calls so the counts below are only the reads made by the listings that follow the
    // write.
    g.guild.clear_calls();
    const CycleBoardListings seen = cycle_board_listings(g, view);
    EXPECT_EQ(calls_to(g.guild, "list_messages"), c.history_reads);
    std::size_t reaction_reads = 0;
    for (const auto& call : g.guild.calls_of("list_reaction_users"))
      reaction_reads += call.args.at(1) == std::to_string(g.first) ? 1 : 0;
    EXPECT_EQ(reaction_reads, c.reaction_reads);
    // The guild read directly stands for a fresh listing of the board.
    EXPECT_EQ(seen, cycle_board_listings(g, g.guild));
  }
}

}  // namespace
}  // namespace tess::reconcile
