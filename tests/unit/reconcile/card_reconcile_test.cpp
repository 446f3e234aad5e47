// The card reconcile over an in-memory board: cards placed, kept, refreshed,
// de-duplicated and moved, and the notes of a run.
#include "reconcile/card_reconcile.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "board/bag_line.hpp"
#include "board/links.hpp"
#include "reconcile/drift.hpp"
#include "unit/reconcile/card_fixture.hpp"

namespace tess::reconcile {
namespace {

using fakes::MemoryBoard;
using test::kCardGuild;
using test::make_issue;
using test::Strings;
using test::thread_of;
using test::U64s;

// The message link an Updates note holds for a card, built with the fixture's guild id.
std::string card_link_of(std::uint64_t thread, std::uint64_t message) {
  return board::message_link(kCardGuild, thread, message);
}

// Adds lookups, by name, of the three state threads these tests use most.
class CardReconcileTest : public ::testing::Test, protected test::CardBoardFixture {
 protected:
  std::uint64_t backlog() const { return thread_of(project, "Backlog"); }
  std::uint64_t eval() const { return thread_of(project, "Eval"); }
  std::uint64_t wip() const { return thread_of(project, "WIP"); }
};

// The request thread comes from the value after an exact lowercase state: prefix, trimmed and
// matched without case: state:  Greenlit  gives Greenlit and state:wip gives WIP. Milestones go to
// Active Milestones for the open states and Inactive Milestones for DONE, Cut and SHELVED; an
// unknown or empty value, or one with inner spaces, gives no thread for either.
TEST(ThreadChoice, StateLabelsNameTheThreadOfRequestsAndMilestones) {
  struct Case {
    std::string label;
    std::optional<std::string_view> request;
    std::optional<std::string_view> milestone;
  };
  const std::vector<Case> cases = {
      {"state: BACKLOG", "Backlog", "Active Milestones"},
      {"state: EVAL", "Eval", "Active Milestones"},
      {"state:  Greenlit ", "Greenlit", "Active Milestones"},
      {"state:wip", "WIP", "Active Milestones"},
      {"state: ACCEPTANCE", "Acceptance", "Active Milestones"},
      {"state: DONE", "Done", "Inactive Milestones"},
      {"state: Cut", "Cut", "Inactive Milestones"},
      {"state: SHELVED", "Shelved", "Inactive Milestones"},
      {"state: limbo", std::nullopt, std::nullopt},
      {"state:", std::nullopt, std::nullopt},
      {"State: WIP", std::nullopt, std::nullopt},  // the prefix is exact
      {"state: W I P", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_request_thread(c.label), c.request) << c.label;
    EXPECT_EQ(resolve_milestone_thread(c.label), c.milestone) << c.label;
  }
}

// Issues are handled oldest first by created_at, with one lacking a time first: #9, #2, #3, #1,
// #5, #4, then #6 and #7 which share a time, then #8. #5 and #6 are skipped with a note, tracking
// #7 gets neither card nor note, and untyped #8 is still posted after a note on what it lacks.
TEST_F(CardReconcileTest, AFirstRunPostsEveryBoardedIssueOldestFirstThenTheUpdatesNotes) {
  add(make_issue(1, "Older backlog", {"type: BUGFIX", "state: BACKLOG"}, "2025-01-03T00:00:00Z"));
  add(make_issue(2, "Under way", {"state: WIP", "type: CHANGE"}, "2025-01-01T00:00:00Z"));
  add(make_issue(3, "Milestone one", {"kind: MILESTONE", "state: EVAL"}, "2025-01-02T00:00:00Z"));
  add(make_issue(4, "Milestone done", {"state: DONE", "kind: MILESTONE", "kind: OTHER"}, "2025-01-05T00:00:00Z"));
  add(make_issue(5, "No state", {"type: IDEA"}, "2025-01-04T00:00:00Z"));
  add(make_issue(6, "Odd state", {"state: limbo", "type: IDEA"}, "2025-01-06T00:00:00Z"));
  add(make_issue(7, "Tracking", {"kind: TRACKING", "state: WIP"}, "2025-01-06T00:00:00Z"));
  add(make_issue(8, "Untyped [x](y)", {"state: EVAL"}, "2025-01-07T00:00:00Z"));
  add(make_issue(9, "No time", {"type: FEATURE", "state: BACKLOG"}, std::nullopt));

  const Strings notes = run_ok();

  EXPECT_EQ(notes, (Strings{
                       "#9 posted in Backlog",
                       "#2 posted in WIP",
                       "#3 posted in Active Milestones",
                       "#1 posted in Backlog",
                       "#5: no state label — skipped",
                       "#4 posted in Inactive Milestones",
                       "#6: unknown state: limbo — skipped",
                       "#8: no type label — boarded, but Eval cannot choose what to do with it (fill with: type #8 "
                       "<TYPE>)",
                       "#8 posted in Eval",
                   }));

  const auto in_backlog = posts_in(backlog());
  ASSERT_EQ(in_backlog.size(), 2u);
  // Within a thread the cards stand in posting order, so #9 comes before #1.
  EXPECT_EQ(in_backlog[0].card, request_card(*issue(9)));
  EXPECT_EQ(in_backlog[1].card, request_card(*issue(1)));
  const auto in_wip = posts_in(wip());
  const auto in_eval = posts_in(eval());
  const auto in_active = posts_in(project.active_milestones);
  const auto in_inactive = posts_in(project.inactive_milestones);
  ASSERT_EQ(in_wip.size(), 1u);
  ASSERT_EQ(in_eval.size(), 1u);
  ASSERT_EQ(in_active.size(), 1u);
  ASSERT_EQ(in_inactive.size(), 1u);
  // A Milestone with no sub-issues is composed with an empty child list.
  EXPECT_EQ(in_active[0].card, board::compose_milestone_card("acme", "widgets", *issue(3), {}));

  // Only Backlog and Eval cards carry the bag seed.
  for (const auto& m : {in_backlog[0], in_backlog[1], in_eval[0]})
    EXPECT_EQ(reactors(m.channel_id, m.id, "🎒"), U64s{MemoryBoard::kBotUserId});
  for (const auto& m : {in_wip[0], in_active[0], in_inactive[0]}) EXPECT_TRUE(m.reactions.empty());

  // One note per posted card in the same order, none for skipped issues. In a note the title's
  // [x](y) gets a space so it forms no link, while the card title keeps the text as composed.
  EXPECT_EQ(texts_in(project.updates),
            (Strings{
                fmt::format("[#9]({}) | No time — now Backlog", card_link_of(backlog(), in_backlog[0].id)),
                fmt::format("[#2]({}) | Under way — now WIP", card_link_of(wip(), in_wip[0].id)),
                fmt::format("[#3]({}) | Milestone one — now Active Milestones",
                            card_link_of(project.active_milestones, in_active[0].id)),
                fmt::format("[#1]({}) | Older backlog — now Backlog", card_link_of(backlog(), in_backlog[1].id)),
                fmt::format("[#4]({}) | Milestone done — now Inactive Milestones",
                            card_link_of(project.inactive_milestones, in_inactive[0].id)),
                fmt::format("[#8]({}) | Untyped [x] (y) — now Eval", card_link_of(eval(), in_eval[0].id)),
            }));
  // The cards keep their titles as composed.
  EXPECT_EQ(in_eval[0].card->title, "#8 | Untyped [x](y)");

  // Every card and seed first, then the Updates notes; nothing in the Project channel.
  EXPECT_EQ(ops_called(), (Strings{"list_bot_posts", "list_bot_posts", "list_bot_posts", "list_bot_posts",
                                   "list_bot_posts", "list_bot_posts", "list_bot_posts", "list_bot_posts",
                                   "list_bot_posts", "list_bot_posts", "list_threads",   "list_role_member_ids",
                                   "send_card",      "add_reaction",   "send_card",      "send_card",
                                   "send_card",      "add_reaction",   "send_card",      "send_card",
                                   "add_reaction",   "send_text",      "send_text",      "send_text",
                                   "send_text",      "send_text",      "send_text"}));
  // No post of any kind lands in the project channel itself.
  EXPECT_TRUE(posts_in(project.channel_id).empty());
}

// User 7 is made a Tessarist, then holds #1 by a 🎒 reaction and #2 by the retired 🎯 mark. The
// second run leaves #1's card as it is and folds 7 into #2's carried line; with nothing left to
// change, the third run must only read.
TEST_F(CardReconcileTest, ASecondRunWithNothingChangedWritesNothing) {
  grant_tessarists({7});
  add(make_issue(1, "Backlog one", {"type: BUGFIX", "state: BACKLOG"}));
  add(make_issue(2, "Eval two", {"type: BUGFIX", "state: EVAL"}));
  add(make_issue(3, "Done three", {"type: BUGFIX", "state: DONE"}));
  add(make_issue(4, "Milestone", {"kind: MILESTONE", "state: WIP"}));
  add(make_issue(5, "Sub of four", {"type: CHANGE", "state: WIP"}));
  // Links #5 to Milestone #4 as a copy of the issue.
  children[4] = {*issue(5)};
  run_ok();
  // A Tessarist holds #1 by reaction and #2 by the carried line.
  const auto one = posts_in(backlog()).at(0).id;
  guild.react(backlog(), one, 7, "🎒");
  const auto two = posts_in(eval()).at(0).id;
  guild.react(eval(), two, 7, "🎯");
  // The fold rewrites the card description, where the carried line lives.
  EXPECT_EQ(run_ok(), (Strings{"#2 refreshed in Eval (description)", "#2 retired bag mark folded for 7"}));
  guild.clear_calls();

  EXPECT_EQ(run_ok(), Strings{});
  // The streamed op is evaluated only when the check fails, that is when writes() holds at least
  // one call.
  EXPECT_TRUE(writes().empty()) << writes().front().op;
  // The carried line still names user 7 after the idle run.
  EXPECT_EQ(board::parse_carried(posts_in(eval()).at(0).card->description), U64s{7});
}

// The new card is posted before the old one is deleted and the note comes last, so a failure part
// way leaves two cards rather than none.
TEST_F(CardReconcileTest, ARelabelledIssueIsPostedInItsNewThreadBeforeItsOldPostGoes) {
  add(make_issue(1, "Moving", {"type: BUGFIX", "state: BACKLOG"}));
  run_ok();
  const auto old_id = posts_in(backlog()).at(0).id;
  relabel(1, {"type: BUGFIX", "state: WIP"});
  guild.clear_calls();

  EXPECT_EQ(run_ok(), Strings{"#1 relocated Backlog → WIP"});

  const auto w = writes();
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0].op, "send_card");
  // The first argument of send_card is the thread id.
  EXPECT_EQ(w[0].args.at(0), std::to_string(wip()));
  EXPECT_EQ(w[1].op, "delete_message");
  EXPECT_EQ(w[1].args, (Strings{std::to_string(backlog()), std::to_string(old_id)}));
  EXPECT_EQ(w[2].op, "send_text");
  EXPECT_TRUE(posts_in(backlog()).empty());
  const auto now_in_wip = posts_in(wip());
  ASSERT_EQ(now_in_wip.size(), 1u);
  EXPECT_EQ(now_in_wip[0].card, request_card(*issue(1)));
  // A WIP card gets no bag seed, unlike the Backlog card it replaces.
  EXPECT_TRUE(now_in_wip[0].reactions.empty());
  EXPECT_EQ(texts_in(project.updates).back(),
            fmt::format("[#1]({}) | Moving — Backlog → WIP", card_link_of(wip(), now_in_wip[0].id)));
}

// The old card carries user 8 on its carried line and user 7 by reaction. A failed post must leave
// it untouched with no note, and the next run's move must carry both.
TEST_F(CardReconcileTest, AFailedPostLeavesTheOldCardAndItsBagsForTheNextRun) {
  grant_tessarists({7, 8});
  add(make_issue(1, "Moving", {"type: BUGFIX", "state: BACKLOG"}));
  // render_carried_post writes holder 8 into the card text; seed adds the bot's 🎒 beside it.
  const auto old_id = post_card(backlog(), board::render_carried_post(request_card(*issue(1)), U64s{8}), true);
  guild.react(backlog(), old_id, 7, "🎒");
  relabel(1, {"type: BUGFIX", "state: EVAL"});
  // The injected failure hits only the first send_card; the second run's post succeeds.
  guild.fail("send_card", Error("Discord API error 500"), std::nullopt, 1);

  EXPECT_FALSE(run());
  EXPECT_EQ(posts_in(backlog()).size(), 1u);
  EXPECT_EQ(reactors(backlog(), old_id, "🎒"), (U64s{MemoryBoard::kBotUserId, 7}));
  EXPECT_TRUE(texts_in(project.updates).empty());

  EXPECT_EQ(run_ok(), Strings{"#1 relocated Backlog → Eval"});
  const auto moved = posts_in(eval());
  ASSERT_EQ(moved.size(), 1u);
  // Both holders reach the new card in ascending order: 7 from the reaction and 8 from the old
  // carried line.
  EXPECT_EQ(board::parse_carried(moved[0].card->description), (U64s{7, 8}));
}

// The new WIP post succeeds but the Backlog delete fails, leaving two cards; the next run takes
// the Backlog one as a duplicate of the WIP card and removes it.
TEST_F(CardReconcileTest, AFailedDeleteAfterTheNewPostLeavesADuplicateThatTheNextRunClears) {
  add(make_issue(1, "Moving", {"type: BUGFIX", "state: BACKLOG"}));
  run_ok();
  relabel(1, {"type: BUGFIX", "state: WIP"});
  guild.fail("delete_message", Error("Discord API error 500"), std::nullopt, 1);
  EXPECT_FALSE(run());
  EXPECT_EQ(posts_in(wip()).size(), 1u);
  EXPECT_EQ(posts_in(backlog()).size(), 1u);

  EXPECT_EQ(run_ok(), Strings{"#1 duplicate cleared from Backlog"});
  EXPECT_TRUE(posts_in(backlog()).empty());
  EXPECT_EQ(posts_in(wip()).size(), 1u);
}

// #1 belongs in Done, which holds three of its posts; the oldest is kept, while the Backlog post
// and the two newer Done posts go, with no Updates note for a clearance.
TEST_F(CardReconcileTest, DuplicatesAreClearedKeepingTheOldestPostOfTheTargetThread) {
  add(make_issue(1, "Dup", {"type: BUGFIX", "state: DONE"}));
  const auto done = thread_of(project, "Done");
  const auto in_backlog = post_card(backlog(), request_card(*issue(1)));
  const auto oldest = post_card(done, request_card(*issue(1)));
  const auto newer = post_card(done, request_card(*issue(1)));
  const auto newest = post_card(done, request_card(*issue(1)));

  EXPECT_EQ(run_ok(), (Strings{"#1 duplicate cleared from Backlog", "#1 duplicate cleared from Done",
                               "#1 duplicate cleared from Done"}));
  const auto left = posts_in(done);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].id, oldest);
  // Scan order is Backlog, then Done newest first; the keeper's place takes the last post.
  const auto deletes = guild.calls_of("delete_message");
  ASSERT_EQ(deletes.size(), 3u);
  EXPECT_EQ(deletes[0].args.at(1), std::to_string(in_backlog));
  EXPECT_EQ(deletes[1].args.at(1), std::to_string(newest));
  EXPECT_EQ(deletes[2].args.at(1), std::to_string(newer));
  EXPECT_TRUE(texts_in(project.updates).empty());
}

// #1 has its keeper in WIP and duplicates in Backlog and Done. The failed Done delete ends the run
// before any card is posted, so #2 waits; the next run clears both Done posts and then posts #2.
TEST_F(CardReconcileTest, AFailedDeleteEndsTheRunAndTheNextRunClearsTheRest) {
  add(make_issue(1, "Dup", {"type: BUGFIX", "state: WIP"}));
  // A later created_at puts #2 after #1 in the run.
  add(make_issue(2, "New", {"type: BUGFIX", "state: WIP"}, "2026-01-01T00:00:00Z"));
  const auto done = thread_of(project, "Done");
  post_card(backlog(), request_card(*issue(1)));
  const auto keeper = post_card(wip(), request_card(*issue(1)));
  post_card(done, request_card(*issue(1)));
  post_card(done, request_card(*issue(1)));
  // Duplicates in order: the Backlog post, then the two Done posts; the first Done deletion fails.
  guild.fail("delete_message", Error("Discord API error 500"), done, 1);

  ASSERT_FALSE(run());
  EXPECT_TRUE(posts_in(backlog()).empty());
  EXPECT_EQ(posts_in(done).size(), 2u);
  EXPECT_TRUE(texts_in(project.updates).empty());
  EXPECT_TRUE(guild.calls_of("send_card").empty());

  EXPECT_EQ(run_ok(),
            (Strings{"#1 duplicate cleared from Done", "#1 duplicate cleared from Done", "#2 posted in WIP"}));
  EXPECT_TRUE(posts_in(done).empty());
  // WIP holds the original keeper first, then #2's new card.
  ASSERT_EQ(posts_in(wip()).size(), 2u);
  EXPECT_EQ(posts_in(wip())[0].id, keeper);
  EXPECT_EQ(texts_in(project.updates).size(), 1u);
}

// Backlog and Updates start archived; each is unarchived once, just before the first write to it,
// even though two cards go to Backlog. The notes show the Backlog unarchive before the cards and
// the Updates one after them.
TEST_F(CardReconcileTest, AnArchivedThreadIsUnarchivedOnceBeforeItsFirstWrite) {
  guild.set_archived(backlog(), true);
  guild.set_archived(project.updates, true);
  add(make_issue(1, "One", {"type: BUGFIX", "state: BACKLOG"}, "2025-01-01T00:00:00Z"));
  add(make_issue(2, "Two", {"type: BUGFIX", "state: BACKLOG"}, "2025-01-02T00:00:00Z"));

  EXPECT_EQ(run_ok(), (Strings{"⚙widgets/Backlog unarchived", "#1 posted in Backlog", "#2 posted in Backlog",
                               "⚙widgets/Updates unarchived"}));
  const auto unarchived = guild.calls_of("unarchive_thread");
  ASSERT_EQ(unarchived.size(), 2u);
  EXPECT_EQ(unarchived[0].args, Strings{std::to_string(backlog())});
  EXPECT_EQ(unarchived[1].args, Strings{std::to_string(project.updates)});
  // Indices 0 to 11 hold the ten list_bot_posts, list_threads and list_role_member_ids reads, so
  // the unarchive is the first write.
  EXPECT_EQ(ops_called().at(12), "unarchive_thread");  // right after the three reads, before the first card
}

// The first run posts #1 and its note, unarchiving Updates on the way; once Updates is archived
// again, the second run, which has no note to post, must leave it archived and write nothing.
TEST_F(CardReconcileTest, WithoutUpdatesNotesTheUpdatesThreadIsNotTouched) {
  guild.set_archived(project.updates, true);
  add(make_issue(1, "One", {"type: BUGFIX", "state: WIP"}));
  run_ok();
  guild.set_archived(project.updates, true);
  guild.clear_calls();
  EXPECT_EQ(run_ok(), Strings{});
  EXPECT_TRUE(writes().empty());
}

// Each case edits issue #1 after a matching card is posted, and the run must edit that card in
// place and name what differed: a new title changes the title, a new updated_at also changes the
// footer, and a body change touches the description.
TEST_F(CardReconcileTest, AChangedCardIsRefreshedInPlaceNamingTheChangedParts) {
  struct Case {
    std::string name;
    std::function<void(github::Issue&)> change;
    std::string parts;
  };
  const std::vector<Case> cases = {
      {"title", [](github::Issue& i) { i.title = "Renamed"; }, "title"},
      {"title on GitHub",
       [](github::Issue& i) {
         i.title = "Renamed";
         i.updated_at = "2025-07-01T00:00:00Z";
       },
       "title+footer"},
      {"body", [](github::Issue& i) { i.body = "More words"; }, "description"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    issues.clear();
    add(make_issue(1, "Widget", {"type: BUGFIX", "state: BACKLOG"}));
    // seed true gives the card the 🎒 a run would have added in Backlog, so the refresh is the only
    // write.
    const auto id = post_card(backlog(), request_card(*issue(1)), true);
    c.change(*issue(1));
    guild.clear_calls();
    EXPECT_EQ(run_ok(), Strings{fmt::format("#1 refreshed in Backlog ({})", c.parts)});
    // Same message id, now holding the freshly composed card.
    EXPECT_EQ(guild.message(backlog(), id)->card, request_card(*issue(1)));
    EXPECT_EQ(writes().size(), 1u);
    // Each case starts from no card and no drift count for #1, so an earlier case's refresh is not
    // counted against the next.
    guild.delete_message(backlog(), id);
    drift.clear(project.channel_id, 1);
  }
}

// A bot post with only a plain ref: line for #1 is taken as #1's post and edited into a card,
// reported as a shape change; the refresh is counted in the drift detector.
TEST_F(CardReconcileTest, APlainRefPostIsTurnedIntoACard) {
  add(make_issue(1, "Widget", {"type: BUGFIX", "state: WIP"}));
  const auto id = guild.post(wip(), MemoryBoard::kBotUserId, "ref: acme/widgets#1");
  EXPECT_EQ(run_ok(), Strings{"#1 refreshed in WIP (shape)"});
  EXPECT_EQ(guild.message(wip(), id)->card, request_card(*issue(1)));
  EXPECT_EQ(drift.entry(project.channel_id, 1)->count, 1u);

  // Found equal on the next run: nothing written, the drift count forgotten.
  guild.clear_calls();
  // An equal card means no write, and its drift entry is dropped.
  EXPECT_EQ(run_ok(), Strings{});
  EXPECT_TRUE(writes().empty());
  EXPECT_FALSE(drift.entry(project.channel_id, 1));
}

// Before each of three runs the card's color is set off from the composed value, so each run
// refreshes it; by the third, the run adds a second note naming #1, the drift report.
TEST_F(CardReconcileTest, ACardThatNeverStaysAsComposedIsReportedAsDrift) {
  add(make_issue(1, "Widget", {"type: BUGFIX", "state: WIP"}));
  const auto id = post_card(wip(), request_card(*issue(1)));
  Strings last;
  for (int i = 0; i < 3; ++i) {
    board::Card stale = request_card(*issue(1));
    stale.color = 1;
    ASSERT_TRUE(guild.edit_card(wip(), id, stale));
    last = run_ok();
  }
  ASSERT_EQ(last.size(), 2u);
  EXPECT_EQ(last[0], "#1 refreshed in WIP (color)");
  EXPECT_NE(last[1].find("#1"), std::string::npos) << last[1];
}

// #5 is a sub-issue of both Milestones; its card names #3, the smaller number, while #9's
// Milestone card still lists #5 among its children.
TEST_F(CardReconcileTest, ARequestNamesTheMilestoneWithTheSmallerNumber) {
  add(make_issue(5, "Child", {"type: BUGFIX", "state: WIP"}));
  add(make_issue(9, "Later milestone", {"kind: MILESTONE", "state: WIP"}));
  add(make_issue(3, "Earlier milestone", {"kind: MILESTONE", "state: WIP"}));
  children[9] = {*issue(5)};
  children[3] = {*issue(5)};
  run_ok();
  const auto in_wip = posts_in(wip());
  ASSERT_EQ(in_wip.size(), 1u);
  EXPECT_EQ(in_wip[0].card, request_card(*issue(5), issue(3)));
  const auto milestones = posts_in(project.active_milestones);
  ASSERT_EQ(milestones.size(), 2u);
  EXPECT_EQ(milestones[1].card, board::compose_milestone_card("acme", "widgets", *issue(9), children[9]));
}

// Going from ACCEPTANCE to DONE moves the Milestone card from Active to Inactive Milestones, with
// no reaction on the new post and a note naming both places.
TEST_F(CardReconcileTest, AMilestoneThatIsDoneMovesToInactiveMilestones) {
  add(make_issue(4, "Milestone", {"kind: MILESTONE", "state: ACCEPTANCE"}));
  run_ok();
  relabel(4, {"kind: MILESTONE", "state: DONE"});
  EXPECT_EQ(run_ok(), Strings{"#4 relocated Active Milestones → Inactive Milestones"});
  EXPECT_TRUE(posts_in(project.active_milestones).empty());
  const auto moved = posts_in(project.inactive_milestones);
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_TRUE(moved[0].reactions.empty());
  EXPECT_EQ(texts_in(project.updates).back(),
            fmt::format("[#4]({}) | Milestone — Active Milestones → Inactive Milestones",
                        card_link_of(project.inactive_milestones, moved[0].id)));
}

// None of these posts are touched: #1 is a tracking issue, #2 has no state label, the footer of
// the Eval card points at #40, which is not among the issues, and one bot post holds no reference.
// Each gets its note and the run writes nothing.
TEST_F(CardReconcileTest, PostsOfIssuesNotHandledAreLeftAloneWithANote) {
  add(make_issue(1, "Tracking", {"kind: TRACKING", "state: WIP"}));
  add(make_issue(2, "Stateless", {"type: BUGFIX"}));
  const auto tracking = post_card(wip(), request_card(*issue(1)));
  post_card(backlog(), request_card(*issue(2)));
  post_card(thread_of(project, "Done"), request_card(*issue(2)));
  board::Card gone = request_card(*issue(2));
  gone.footer = "acme/widgets#40 · gone";
  post_card(eval(), gone);
  guild.post(eval(), MemoryBoard::kBotUserId, "no reference here");

  const Strings notes = run_ok();
  // Six notes: the unreferenced post, the skipped #2, and one per post without a matching issue.
  ASSERT_EQ(notes.size(), 6u);
  EXPECT_TRUE(notes[0].starts_with("⚙widgets/Eval: bot post ")) << notes[0];
  EXPECT_EQ(notes[1], "#2: no state label — skipped");
  EXPECT_EQ(notes[2], "⚙widgets/WIP: post for #1 has no matching issue — left alone");
  EXPECT_EQ(notes[3], "⚙widgets/Backlog: post for #2 has no matching issue — left alone");
  EXPECT_EQ(notes[4], "⚙widgets/Done: post for #2 has no matching issue — left alone");
  EXPECT_EQ(notes[5], "⚙widgets/Eval: post for #40 has no matching issue — left alone");
  EXPECT_TRUE(writes().empty());
  EXPECT_TRUE(guild.message(wip(), tracking));
}

TEST_F(CardReconcileTest, AThreadTheBoardLacksSkipsTheIssueSilently) {
  project.state_threads.erase(project.state_threads.begin() + 3);  // no WIP thread
  add(make_issue(1, "One", {"type: BUGFIX", "state: WIP"}));
  // An issue whose thread is missing gets neither a post nor a note.
  EXPECT_EQ(run_ok(), Strings{});
  EXPECT_TRUE(writes().empty());
}

// A failing list_bot_posts or list_threads ends the run with the board's error text unchanged and
// before any write; failures are cleared between ops so each is tried alone.
TEST_F(CardReconcileTest, BoardErrorsBeforeTheIssuesEndTheRun) {
  add(make_issue(1, "One", {"type: BUGFIX", "state: WIP"}));
  for (const std::string op : {"list_bot_posts", "list_threads"}) {
    guild.fail(op, Error("Discord API error 503"));
    auto result = run();
    ASSERT_FALSE(result) << op;
    EXPECT_EQ(result.error().full(), "Discord API error 503");
    guild.clear_failures();
  }
  EXPECT_TRUE(writes().empty());
}

// A card in Greenlit with the bot's own retired 🎯 gets that reaction removed, after its archived
// thread is unarchived.
TEST_F(CardReconcileTest, TheBotsRetiredSeedLeavesACardInAnyThreadArchivedOrNot) {
  add(make_issue(1, "Greenlit one", {"type: BUGFIX", "state: GREENLIT"}));
  const auto greenlit = thread_of(project, "Greenlit");
  const auto id = post_card(greenlit, request_card(*issue(1)));
  guild.react(greenlit, id, MemoryBoard::kBotUserId, "🎯");
  guild.set_archived(greenlit, true);

  EXPECT_EQ(run_ok(), (Strings{"⚙widgets/Greenlit unarchived", "#1 retired bag seed cleared"}));
  EXPECT_TRUE(reactors(greenlit, id, "🎯").empty());
  EXPECT_TRUE(guild.calls_of("list_reaction_users").empty());  // no reactor reads outside Backlog and Eval
}

// Sub-issues 100 to 299 give 200 WIP cards under Milestone #2; with #1 and #3 that makes 203
// posts, 203 notes and 203 Updates notes, #3 last by its created_at, and a second run finds every
// card equal and writes nothing.
TEST_F(CardReconcileTest, ALongTitleAndAMilestoneWithTwoHundredSubIssuesAreBoardedAndSoAreTheIssuesAfterThem) {
  add(make_issue(1, std::string(300, 'T'), {"type: BUGFIX", "state: BACKLOG"}, "2025-01-01T00:00:00Z"));
  add(make_issue(2, "Big milestone", {"kind: MILESTONE", "state: WIP"}, "2025-01-02T00:00:00Z"));
  std::vector<github::Issue> subs;
  for (std::uint64_t n = 100; n < 300; ++n) {
    subs.push_back(make_issue(n, fmt::format("Sub-issue number {} with a title of some length", n),
                              {"type: CHANGE", "state: WIP"}, "2025-02-01T00:00:00Z"));
    add(subs.back());
  }
  children[2] = subs;
  add(make_issue(3, "After them", {"type: BUGFIX", "state: EVAL"}, "2025-03-01T00:00:00Z"));

  const Strings notes = run_ok();
  EXPECT_EQ(notes.size(), 203u);
  EXPECT_EQ(notes.back(), "#3 posted in Eval");
  EXPECT_EQ(posts_in(backlog()).size(), 1u);
  EXPECT_EQ(posts_in(project.active_milestones).size(), 1u);
  EXPECT_EQ(posts_in(wip()).size(), 200u);
  EXPECT_EQ(posts_in(eval()).size(), 1u);
  EXPECT_EQ(texts_in(project.updates).size(), 203u);

  guild.clear_calls();
  EXPECT_EQ(run_ok(), Strings{});
  EXPECT_TRUE(writes().empty());
}

}  // namespace
}  // namespace tess::reconcile
