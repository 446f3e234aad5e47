// Bags on cards: the carried line of a card that stays, the marks
// taken away, and the holders carried or dropped when a card moves.
#include "reconcile/bag_folding.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "board/bag_line.hpp"
#include "board/links.hpp"
#include "core/text.hpp"
#include "unit/reconcile/card_fixture.hpp"

namespace tess::reconcile {
namespace {

using fakes::MemoryBoard;
using test::make_issue;
using test::Strings;
using test::thread_of;
using test::U64s;
using Marks = std::vector<std::pair<std::uint64_t, std::string>>;

constexpr std::uint64_t kOutsider = 9;  // reacts, but holds no Tessarist role

// People's reactions on a message, sorted; the bot's left out.
Marks people_marks(const MemoryBoard::Message& message) {
  // Flattens the reactions into (user, emoji) pairs and leaves out the bot. Sorting orders the
  // pairs by user, then emoji, so comparing with want_marks does not depend on the order the
  // reactions were made in.
  Marks out;
  for (const auto& r : message.reactions)
    for (const std::uint64_t user : r.users)
      if (user != MemoryBoard::kBotUserId) out.emplace_back(user, r.emoji);
  std::sort(out.begin(), out.end());
  return out;
}

// Some tests use the fixture members directly; the table test builds a fresh fixture for each case
// instead.
class BagFoldingTest : public ::testing::Test, protected test::CardBoardFixture {};

// Each case posts one card in `from` with its carried line, seed and marks, relabels the issue to
// the State `to`, runs once and checks the single card in `to`.
TEST_F(BagFoldingTest, OneTableOfBagCases) {
  const std::string unreadable = "⚙widgets: tessarist roster unreadable — bags left untouched this cycle";
  struct Case {
    std::string name;
    std::string from;  // the thread the card sits in
    std::string to;    // the thread its State now calls for
    U64s carried;      // on the card as it sits
    Marks marks;       // people's reactions on it
    // The bot's own 🎒; the bot's 🎯 is set separately by retired_seed.
    bool seed = true;  // the bot's 🎒
    bool retired_seed = false;
    bool roster = true;
    // After the run, on the card in `to`:
    U64s want_carried;
    Marks want_marks;
    Strings want_notes;
    std::string want_drop_mentions;  // empty: no drop notice
    // Counts list_reaction_users calls across the whole run.
    std::size_t want_reads = 0;      // reactor listings
  };
  // The cases spell out the rules. A Tessarist's 🎒 makes them a holder. A 🎒 from someone already
  // carried removes them. A person's 🎯 is folded into the carried line, or only removed when they
  // also hold a 🎒. Moving between Backlog and Eval carries holders, and leaving to Greenlit or
  // Done drops them with one notice.
  const std::vector<Case> cases = {
      {.name = "a Tessarist's 🎒 makes a holder and changes nothing",
       .from = "Eval",
       .to = "Eval",
       .marks = {{7, "🎒"}},
       .want_marks = {{7, "🎒"}},
       .want_reads = 1},
      {.name = "a 🎒 by someone on the carried line takes them out",
       .from = "Backlog",
       .to = "Backlog",
       .carried = {7, 8},
       .marks = {{7, "🎒"}},
       .want_carried = {8},
       .want_notes = {"#1 refreshed in Backlog (description)", "#1 bag cleared for 7"},
       .want_reads = 1},
      {.name = "a person's 🎯 joins the carried line",
       .from = "Backlog",
       .to = "Backlog",
       .marks = {{7, "🎯"}},
       .want_carried = {7},
       .want_notes = {"#1 refreshed in Backlog (description)", "#1 retired bag mark folded for 7"},
       .want_reads = 1},
      {.name = "a 🎯 beside the person's 🎒 is only taken away",
       .from = "Eval",
       .to = "Eval",
       .marks = {{7, "🎒"}, {7, "🎯"}},
       .want_marks = {{7, "🎒"}},
       .want_notes = {"#1 retired bag mark folded for 7"},
       .want_reads = 2},
      {.name = "the bot's 🎯 is taken away",
       .from = "Backlog",
       .to = "Backlog",
       .retired_seed = true,
       .want_notes = {"#1 retired bag seed cleared"},
       .want_reads = 1},
      {.name = "marks of people outside the roster are ignored; their mention falls off the line",
       .from = "Backlog",
       .to = "Backlog",
       .carried = {kOutsider},
       .marks = {{kOutsider, "🎒"}, {kOutsider, "🎯"}},
       .want_marks = {{kOutsider, "🎒"}, {kOutsider, "🎯"}},
       .want_notes = {"#1 refreshed in Backlog (description)"},
       .want_reads = 2},
      {.name = "a missing seed is placed",
       .from = "Backlog",
       .to = "Backlog",
       .seed = false,
       .want_notes = {"#1 bag seed placed in Backlog"}},
      {.name = "a lone person's 🎒 where the seed was is not read this run",
       .from = "Eval",
       .to = "Eval",
       .marks = {{7, "🎒"}},
       .seed = false,
       .want_marks = {{7, "🎒"}},
       .want_notes = {"#1 bag seed placed in Eval"}},
      {.name = "Backlog → Eval carries the holders",
       .from = "Backlog",
       .to = "Eval",
       .carried = {8},
       .marks = {{7, "🎒"}},
       .want_carried = {7, 8},
       .want_notes = {"#1 relocated Backlog → Eval"},
       .want_reads = 1},
      {.name = "a carried holder's 🎒 on the old card takes them out of what moves",
       .from = "Eval",
       .to = "Backlog",
       .carried = {7, 8},
       .marks = {{7, "🎒"}},
       .want_carried = {8},
       .want_notes = {"#1 relocated Eval → Backlog"},
       .want_reads = 1},
      {.name = "Eval → Greenlit drops the holders with one notice",
       .from = "Eval",
       .to = "Greenlit",
       .carried = {8},
       .marks = {{7, "🎒"}, {kOutsider, "🎒"}},
       .want_notes = {"#1 relocated Eval → Greenlit", "#1 dropped from every bag leaving Eval"},
       .want_drop_mentions = "<@7> <@8>",
       .want_reads = 1},
      {.name = "Greenlit → Backlog starts without a carried line",
       .from = "Greenlit",
       .to = "Backlog",
       .carried = {7},
       .marks = {{7, "🎒"}},
       .seed = false,
       .want_notes = {"#1 relocated Greenlit → Backlog"}},
      {.name = "an unreadable roster keeps the carried line as it is",
       .from = "Backlog",
       .to = "Backlog",
       .carried = {7, kOutsider},
       .marks = {{8, "🎒"}, {7, "🎯"}},
       .roster = false,
       .want_carried = {7, kOutsider},
       .want_marks = {{7, "🎯"}, {8, "🎒"}},
       .want_notes = {unreadable}},
      {.name = "an unreadable roster still places the seed and takes the bot's 🎯 away",
       .from = "Backlog",
       .to = "Backlog",
       .seed = false,
       .retired_seed = true,
       .roster = false,
       .want_notes = {unreadable, "#1 bag seed placed in Backlog", "#1 retired bag seed cleared"}},
      {.name = "an unreadable roster carries the line and the 🎒 reactors on a move",
       .from = "Backlog",
       .to = "Eval",
       .carried = {kOutsider},
       .marks = {{8, "🎒"}},
       .roster = false,
       .want_carried = {8, kOutsider},
       .want_notes = {unreadable, "#1 relocated Backlog → Eval"},
       .want_reads = 1},
      {.name = "an unreadable roster still drops and notifies on leaving",
       .from = "Backlog",
       .to = "Done",
       .carried = {7},
       .marks = {{8, "🎒"}},
       .roster = false,
       .want_notes = {unreadable, "#1 relocated Backlog → Done", "#1 dropped from every bag leaving Backlog"},
       .want_drop_mentions = "<@7> <@8>",
       .want_reads = 1},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fixture per case keeps reactions, recorded calls and notices from leaking between
    // cases; 7 and 8 are Tessarists, 9 is not.
    test::CardBoardFixture f;
    f.grant_tessarists({7, 8});
    // Failing the role listing is what makes the roster unreadable in the roster = false cases.
    if (!c.roster) f.guild.fail("list_role_member_ids", Error("Discord API error 500"));
    // The State label is the thread name in upper case, e.g. "Eval" becomes "state: EVAL".
    f.add(make_issue(1, "Bagged", {"type: BUGFIX", "state: " + text::to_upper(c.from)}));
    const std::uint64_t from = thread_of(f.project, c.from);
    const std::uint64_t to = thread_of(f.project, c.to);
    const std::uint64_t old_id =
        f.post_card(from, board::render_carried_post(f.request_card(f.issues[0]), c.carried), c.seed);
    if (c.retired_seed) f.guild.react(from, old_id, MemoryBoard::kBotUserId, "🎯");
    for (const auto& [user, emoji] : c.marks) f.guild.react(from, old_id, user, emoji);
    f.relabel(1, {"type: BUGFIX", "state: " + text::to_upper(c.to)});

    EXPECT_EQ(f.run_ok(), c.want_notes);

    const auto cards = f.posts_in(to);
    // Exactly one card in `to` shows that a move leaves no duplicate behind.
    ASSERT_EQ(cards.size(), 1u);
    const auto& card = cards[0];
    EXPECT_EQ(card.card, board::render_carried_post(f.request_card(f.issues[0]), c.want_carried));
    // The bot's 🎒 belongs only on cards in Backlog or Eval; a card moved anywhere else carries
    // none, and the bot's 🎯 is always gone after the run.
    const bool bag_target = c.to == "Backlog" || c.to == "Eval";
    const U64s bags = f.reactors(to, card.id, "🎒");
    const U64s retired = f.reactors(to, card.id, "🎯");
    EXPECT_EQ(std::count(bags.begin(), bags.end(), MemoryBoard::kBotUserId), bag_target ? 1 : 0);
    EXPECT_EQ(std::count(retired.begin(), retired.end(), MemoryBoard::kBotUserId), 0);
    EXPECT_EQ(people_marks(card), c.want_marks);
    if (from != to) {
      // On a move, the old message no longer exists in `from`.
      EXPECT_FALSE(f.guild.message(from, old_id));
    }
    EXPECT_EQ(f.guild.calls_of("list_reaction_users").size(), c.want_reads);

    // Drop notices go to the project channel; the mentions list carried holders and roster 🎒
    // reactors, e.g. "<@7> <@8>", and an outsider's 🎒 adds no mention.
    const Strings notices = f.texts_in(f.project.channel_id);
    if (c.want_drop_mentions.empty()) {
      EXPECT_TRUE(notices.empty());
    } else {
      ASSERT_EQ(notices.size(), 1u);
      EXPECT_EQ(notices[0],
                fmt::format("🎒 dropped from your bag — [#1]({}) | Bagged left {}: {}\n"
                            "-# *This message expires at <t:1767254400:t>*",
                            board::message_link(test::kCardGuild, to, card.id), c.from, c.want_drop_mentions));
    }
  }
}

// In an archived thread, a card carrying only the seed is not read and not written, so the thread
// is not unarchived either.
TEST_F(BagFoldingTest, AKeeperWithOnlyTheSeedCostsNoReadAndNoWrite) {
  grant_tessarists({7});
  add(make_issue(1, "Quiet", {"type: BUGFIX", "state: BACKLOG"}));
  post_card(thread_of(project, "Backlog"), request_card(issues[0]), true);
  guild.set_archived(thread_of(project, "Backlog"), true);
  EXPECT_EQ(run_ok(), Strings{});
  EXPECT_TRUE(guild.calls_of("list_reaction_users").empty());
  EXPECT_TRUE(writes().empty());
}

TEST_F(BagFoldingTest, BagWritesInAnArchivedThreadUnarchiveItFirst) {
  grant_tessarists({7});
  add(make_issue(1, "Quiet", {"type: BUGFIX", "state: BACKLOG"}));
  const auto backlog = thread_of(project, "Backlog");
  const auto id = post_card(backlog, board::render_carried_post(request_card(issues[0]), U64s{7}), true);
  guild.react(backlog, id, 7, "🎒");
  guild.set_archived(backlog, true);
  EXPECT_EQ(run_ok(),
            (Strings{"⚙widgets/Backlog unarchived", "#1 refreshed in Backlog (description)", "#1 bag cleared for 7"}));
  EXPECT_EQ(guild.calls_of("unarchive_thread").size(), 1u);
}

// Issue 2 would need a new card, yet a failed reactor read fails the run before any write happens.
TEST_F(BagFoldingTest, AFailedReactorReadEndsTheRun) {
  grant_tessarists({7});
  add(make_issue(1, "Quiet", {"type: BUGFIX", "state: BACKLOG"}));
  const auto backlog = thread_of(project, "Backlog");
  const auto id = post_card(backlog, request_card(issues[0]), true);
  guild.react(backlog, id, 7, "🎒");
  add(make_issue(2, "New", {"type: BUGFIX", "state: WIP"}, "2026-01-01T00:00:00Z"));
  guild.fail("list_reaction_users", Error("Discord API error 500"));
  EXPECT_FALSE(run());
  EXPECT_TRUE(writes().empty());
}

// The bot holds the Tessarist role here, yet its 🎯 is still removed and its 🎒 never makes it a
// holder: the moved card carries only 7.
TEST_F(BagFoldingTest, TheBotsOwnMarksNeverCountEvenWhenItHoldsTheRole) {
  grant_tessarists({7, MemoryBoard::kBotUserId});
  add(make_issue(1, "Stays", {"type: BUGFIX", "state: BACKLOG"}));
  add(make_issue(2, "Moves", {"type: BUGFIX", "state: BACKLOG"}));
  const auto backlog = thread_of(project, "Backlog");
  const auto eval = thread_of(project, "Eval");
  for (const auto& i : issues) {
    const auto id = post_card(backlog, request_card(i), true);
    guild.react(backlog, id, 7, "🎒");
    guild.react(backlog, id, MemoryBoard::kBotUserId, "🎯");
  }
  relabel(2, {"type: BUGFIX", "state: EVAL"});

  EXPECT_EQ(run_ok(), (Strings{"#1 retired bag seed cleared", "#2 relocated Backlog → Eval"}));
  const auto stayed = posts_in(backlog);
  ASSERT_EQ(stayed.size(), 1u);
  EXPECT_EQ(stayed[0].card, request_card(issues[0]));
  EXPECT_EQ(reactors(backlog, stayed[0].id, "🎒"), (U64s{MemoryBoard::kBotUserId, 7}));
  const auto moved = posts_in(eval);
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(board::parse_carried(moved[0].card->description), U64s{7});
}

}  // namespace
}  // namespace tess::reconcile
