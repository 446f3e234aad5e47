/*
 * Tests of read_targets, which lists a project's Backlog and Eval threads through the board client
 * and turns each Request card held by a roster member into a Target. TargetsTest builds a
 * MemoryBoard fake with one acme/widgets project. The fake records each call, so tests check both
 * the Targets returned and which listings and reactor reads were made. Holders come from 🎒
 * reactors beside the bot's own 🎒, from mentions in the card's carried line, and from 🎯 retired
 * marks, and in each case only roster members count.
 */
#include "board/targets.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "board/bags.hpp"
#include "board/links.hpp"
#include "board/staging_posts.hpp"
#include "fakes/memory_board.hpp"
#include "support/project_board.hpp"
#include "support/targets_fixture.hpp"

namespace tess::board {
namespace {

using fakes::MemoryBoard;
using test::kTargetsGuild;
using test::post_request_card;
using test::request_card;
using test::thread_of;
using U64s = std::vector<std::uint64_t>;
using Strings = std::vector<std::string>;

// Members whose holds count; 98 and 99 in the cases are outside it.
const U64s kTargetsRoster = {7, 42, 500};

class TargetsTest : public ::testing::Test {
 protected:
  // Each test starts from a fresh project and keeps the ids of its two bag threads for posting
  // cards.
  TargetsTest() : project(test::add_project(guild, "acme/widgets")) {
    backlog = thread_of(project, "Backlog");
    eval = thread_of(project, "Eval");
  }

  // Passes the fake's bot id so the bot's own reactions can be told apart from members'.
  Result<std::vector<Target>> read() {
    return read_targets(guild, project, kTargetsGuild, kTargetsRoster, guild.bot_user_id());
  }
  // A failed read fails the test and yields no Targets, so callers can compare the result
  // directly.
  std::vector<Target> read_ok() {
    auto targets = read();
    EXPECT_TRUE(targets) << targets.error().full();
    return targets ? std::move(*targets) : std::vector<Target>{};
  }
  // The emoji of every reactor list read, in order.
  Strings reactor_reads() const {
    Strings emoji;
    // The third argument of a list_reaction_users call is the emoji whose reactors were listed.
    for (const auto& call : guild.calls_of("list_reaction_users")) emoji.push_back(call.args.at(2));
    return emoji;
  }

  MemoryBoard guild;
  ProjectBoard project;
  std::uint64_t backlog = 0;
  std::uint64_t eval = 0;
};

TEST_F(TargetsTest, HoldersComeFromBagReactionsCarriedLinesAndRetiredMarksOfRosterMembers) {
  struct Case {
    const char* name;
    bool seed;            // the bot's own 🎒
    U64s bag;             // people reacting 🎒
    U64s marks;           // people reacting 🎯
    std::string carried;  // the carried line's mentions
    U64s holders;         // empty: no Target
    U64s bag_reactors;
    Strings reads;
  };
  // Without the bot's 🎒 nothing is read or held. A carried mention holds with no read. A carried
  // member who also reacts 🎒 leaves the bag, as 42 does, yet stays a bag reactor. A 🎯 holds like a
  // carried mention. An emoji's reactors are listed only when someone besides the bot used it, and
  // outsiders are dropped from both lists.
  const Case cases[] = {
      {"the bag seed alone", true, {}, {}, "", {}, {}, {}},
      {"a lone 🎒 with the seed gone is not read", false, {7}, {}, "", {}, {}, {}},
      {"a 🎒 beside the seed", true, {7}, {}, "", {7}, {7}, {"🎒"}},
      {"a carried mention", true, {}, {}, "<@42>", {42}, {}, {}},
      {"carried and reacting again leaves the Bag", true, {42}, {}, "<@42>", {}, {42}, {"🎒"}},
      {"one carried, another reacting", true, {7}, {}, "<@42>", {7, 42}, {7}, {"🎒"}},
      {"a 🎯 without 🎒 holds as carried", true, {}, {7}, "", {7}, {}, {"🎯"}},
      {"a 🎯 beside the same person's 🎒", true, {7}, {7}, "", {7}, {7}, {"🎒", "🎯"}},
      {"a 🎒 from outside the roster", true, {99}, {}, "", {}, {}, {"🎒"}},
      {"a carried mention outside the roster", true, {}, {}, "<@99>", {}, {}, {}},
      {"outsiders are left out beside a holder", true, {7, 99}, {}, "<@42> <@98>", {7, 42}, {7}, {"🎒"}},
  };
  for (const auto& c : cases) {
    // A separate board per case keeps reactions and call records from one case out of the next.
    MemoryBoard fresh;
    const ProjectBoard p = test::add_project(fresh, "acme/widgets");
    const std::uint64_t thread = thread_of(p, "Backlog");
    // The bot posts card 5 with the case's carried mentions, so it is read as a Request card.
    const std::uint64_t id = fresh.post(thread, fresh.bot_user_id(), "", 0, request_card(5, "Five", c.carried));
    if (c.seed) fresh.react(thread, id, fresh.bot_user_id(), kBagEmoji);
    for (const std::uint64_t user : c.bag) fresh.react(thread, id, user, kBagEmoji);
    for (const std::uint64_t user : c.marks) fresh.react(thread, id, user, kRetiredBagEmoji);

    auto targets = read_targets(fresh, p, kTargetsGuild, kTargetsRoster, fresh.bot_user_id());
    ASSERT_TRUE(targets) << c.name;
    // With one card on the board, the read gives one Target or none.
    ASSERT_EQ(targets->size(), c.holders.empty() ? 0u : 1u) << c.name;
    if (!targets->empty()) {
      EXPECT_EQ(targets->front().tessarists, c.holders) << c.name;
      EXPECT_EQ(targets->front().bag_reactors, c.bag_reactors) << c.name;
    }
    Strings reads;
    for (const auto& call : fresh.calls_of("list_reaction_users")) reads.push_back(call.args.at(2));
    EXPECT_EQ(reads, c.reads) << c.name;
  }
}

TEST_F(TargetsTest, ATargetCarriesWhatItsCardShows) {
  const Card card = request_card(12, "Fix | the parser", "<@42>");
  const std::uint64_t id = post_request_card(guild, eval, card);
  guild.react(eval, id, 7, kBagEmoji);

  // The Target holds the card itself plus where it sits: a link built from guild, thread and
  // message, an issue URL from repository and number, and the thread's name and id. The carried 42
  // joins the reacting 7 as holders, but only 7 is a bag reactor.
  Target expected;
  expected.number = 12;
  expected.title = "Fix | the parser";
  expected.card_link = message_link(kTargetsGuild, eval, id);
  expected.issue_url = "https://github.com/acme/widgets/issues/12";
  expected.thread = "Eval";
  expected.thread_id = eval;
  expected.message_id = id;
  expected.tessarists = {7, 42};
  expected.bag_reactors = {7};
  expected.card = card;
  EXPECT_EQ(read_ok(), std::vector<Target>{expected});
}

TEST_F(TargetsTest, TheBotsOwnMarksHoldNothingEvenWhenItHoldsTheRole) {
  // The bot is in the roster, yet its 🎒 and 🎯 hold nothing: card 6, carrying only the bot's 🎯,
  // gives no Target, and card 5 is held by 7 alone.
  const U64s roster{7, guild.bot_user_id()};
  // The bot's seed and its retired seed beside a Tessarist's 🎒, and a card with the bot's marks alone.
  const std::uint64_t held = post_request_card(guild, backlog, request_card(5, "Five"));
  guild.react(backlog, held, 7, kBagEmoji);
  guild.react(backlog, held, guild.bot_user_id(), kRetiredBagEmoji);
  const std::uint64_t seeds_only = post_request_card(guild, backlog, request_card(6, "Six"));
  guild.react(backlog, seeds_only, guild.bot_user_id(), kRetiredBagEmoji);

  auto targets = read_targets(guild, project, kTargetsGuild, roster, guild.bot_user_id());
  ASSERT_TRUE(targets) << targets.error().full();
  ASSERT_EQ(targets->size(), 1u);
  EXPECT_EQ(targets->front().number, 5u);
  EXPECT_EQ(targets->front().tessarists, U64s{7});
  EXPECT_EQ(targets->front().bag_reactors, U64s{7});
}

TEST(TargetTitle, IsTheCardTitleAfterItsNumber) {
  // Only the leading '#N | ' is removed, so later pipes stay; text without it is kept whole, and a
  // bare prefix leaves an empty title.
  EXPECT_EQ(target_title("#12 | Fix | the parser"), "Fix | the parser");
  EXPECT_EQ(target_title("Loose note"), "Loose note");
  EXPECT_EQ(target_title("#3 | "), "");
}

TEST_F(TargetsTest, PostsThatAreNoRequestCardsArePassedOverUnread) {
  const std::uint64_t text = guild.post(backlog, guild.bot_user_id(), "ref: acme/widgets#3");
  Card staging = request_card(4, "Staged");
  staging.footer = "staging:7:new";
  Card loose = request_card(6, "Loose");
  loose.footer = "no reference here · at all";
  // A text post, a card with a staging footer, and a card whose footer names no issue each carry 🎒
  // and 🎯. None becomes a Target and no reactor list is fetched, so these posts are screened out
  // before any reaction read.
  for (const std::uint64_t id :
       {text, post_request_card(guild, backlog, staging), post_request_card(guild, backlog, loose)}) {
    guild.react(backlog, id, 7, kBagEmoji);
    guild.react(backlog, id, 42, kRetiredBagEmoji);
  }
  EXPECT_TRUE(read_ok().empty());
  EXPECT_TRUE(reactor_reads().empty());
}

TEST_F(TargetsTest, BacklogComesBeforeEvalAndEachThreadByMessageId) {
  // Fixed ids make the order traceable: the Eval card gets 1000, the older Backlog card 5000, the
  // newer one 9000.
  guild.set_next_id(1000);
  const std::uint64_t eval_card = post_request_card(guild, eval, request_card(1, "One", "<@7>"));
  guild.set_next_id(5000);
  const std::uint64_t older = post_request_card(guild, backlog, request_card(3, "Three", "<@42>"));
  guild.set_next_id(9000);
  const std::uint64_t newer = post_request_card(guild, backlog, request_card(2, "Two", "<@7>"));

  // The Backlog thread lists 9000 first; the Eval card is the oldest of all.
  U64s order;
  for (const Target& t : read_ok()) order.push_back(t.message_id);
  // Backlog Targets come first, ascending by message id (5000 then 9000), then Eval's 1000, even
  // though it is the oldest; the threads are listed in that same order.
  EXPECT_EQ(order, (U64s{older, newer, eval_card}));
  Strings listed;
  for (const auto& call : guild.calls_of("list_bot_posts")) listed.push_back(call.args.at(0));
  EXPECT_EQ(listed, (Strings{std::to_string(backlog), std::to_string(eval)}));
}

TEST_F(TargetsTest, AnyFailedReadEndsTheReadWithItsErrorAndNoTargets) {
  struct Case {
    const char* name;
    const char* op;
    bool on_eval;
  };
  // The failure hits either Eval's listing after Backlog has been listed, or any reactor list;
  // either way the whole read fails with that error and returns no partial list.
  const Case cases[] = {
      {"listing Eval after Backlog", "list_bot_posts", true},
      {"a reactor list", "list_reaction_users", false},
  };
  for (const auto& c : cases) {
    MemoryBoard fresh;
    const ProjectBoard p = test::add_project(fresh, "acme/widgets");
    const std::uint64_t id = post_request_card(fresh, thread_of(p, "Backlog"), request_card(5, "Five", "<@7>"));
    fresh.react(thread_of(p, "Backlog"), id, 42, kBagEmoji);
    fresh.fail(c.op, Error("Discord API error 500: boom"),
               c.on_eval ? std::optional<std::uint64_t>(thread_of(p, "Eval")) : std::nullopt);
    auto targets = read_targets(fresh, p, kTargetsGuild, kTargetsRoster, fresh.bot_user_id());
    ASSERT_FALSE(targets) << c.name;
    EXPECT_EQ(targets.error().full(), "Discord API error 500: boom") << c.name;
  }
}

TEST_F(TargetsTest, AProjectWithoutBagThreadsHasNoTargetsAndReadsNothing) {
  post_request_card(guild, backlog, request_card(5, "Five", "<@7>"));
  ProjectBoard bare = project;
  // With both bag threads removed, the read returns no Targets and makes no call on the board.
  std::erase_if(bare.state_threads, [](const auto& thread) { return is_bag_thread(thread.first); });
  auto targets = read_targets(guild, bare, kTargetsGuild, kTargetsRoster, guild.bot_user_id());
  ASSERT_TRUE(targets);
  EXPECT_TRUE(targets->empty());
  EXPECT_TRUE(guild.calls().empty());
}

TEST_F(TargetsTest, TwoHeldCardsOfOneNumberAreTwoTargets) {
  // Cards sharing number 5 in both threads stay apart as two Targets, Backlog first.
  post_request_card(guild, backlog, request_card(5, "Five", "<@7>"));
  post_request_card(guild, eval, request_card(5, "Five", "<@42>"));
  const auto targets = read_ok();
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0].thread, "Backlog");
  EXPECT_EQ(targets[1].thread, "Eval");
}

}  // namespace
}  // namespace tess::board
