/*
 * Tests the Milestone staging and Finalize interactions end to end against fake Discord and GitHub
 * doubles, by feeding slash commands, button presses, select picks and modal submits through
 * on_interaction. The fixture builds Bags from 🎒 reactions and carried lines on Request cards, and
 * each test checks the staging post, the replies, the GitHub issues and sub-issues, the card
 * edits, the updates note and the log. A Finalize reads the callers' Targets, checks that none
 * already has a parent Milestone, creates or picks a Milestone, attaches the Targets, consumes
 * only the caller's entries and then starts a cycle. The last two tests hold the Project lock
 * themselves to force an order between concurrent Finalizes, or between a cycle and a Finalize.
 */
#include "interactions/milestones.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "board/links.hpp"
#include "board/project_lock.hpp"
#include "board/staging_posts.hpp"
#include "interactions/dispatch.hpp"
#include "support/targets_fixture.hpp"
#include "unit/interactions/controls_fixture.hpp"

namespace tess::interactions::test {
namespace {

using board::test::post_request_card;
using board::test::request_card;

// Two Tessarists (42 and 44) with Bags in acme/widgets: 42 holds #5 in
// Backlog by 🎒 (44 is carried on it too) and #7 in Eval by its carried
// line; #9 in Backlog is 44's alone. The next new issue on GitHub is #40.
class MilestonesTest : public ControlsTest {
 protected:
  // The second Tessarist. It shares the role with kTessarist but is never given kRole on its
  // interactions.
  static constexpr std::uint64_t kSecond = 44;

  // The 27 filler issues take numbers 13 to 39, so the first issue a test creates is #40 and the
  // next is #41. Clearing calls and the GitHub log afterwards means that later call counts and
  // logs include only what the test itself does.
  MilestonesTest() {
    for (int i = 13; i < 40; ++i) github_.add_issue("acme", "widgets", {{"title", fmt::format("filler {}", i)}});
    const std::uint64_t role = memory_->add_role("tessarist:_widgets");
    memory_->grant_role(kTessarist, role);
    memory_->grant_role(kSecond, role);
    card5_ = post_request_card(*memory_, backlog(), request_card(5, "Five", "<@44>"));
    memory_->react(backlog(), card5_, kTessarist, "🎒");
    card7_ = post_request_card(*memory_, eval(), request_card(7, "Seven ](x)", "<@42>"));
    card9_ = post_request_card(*memory_, backlog(), request_card(9, "Nine", "<@44>"));
    memory_->clear_calls();
    github_.clear_log();
  }

  // The second state thread of the Project. The Backlog thread is the first, which is why erasing
  // begin() in StagingCommandRefusals removes Backlog.
  std::uint64_t eval() const { return project_.state_threads[1].second; }

  // A slash command issued from the Backlog thread. Only kTessarist carries kRole, so any other
  // user has to pass the capability check through the role roster or as the bot owner.
  discord::Interaction slash(std::string name, std::uint64_t user = kTessarist) const {
    discord::Interaction in =
        interaction(discord::interaction_type::kApplicationCommand, "", backlog(), user,
                    user == kTessarist ? std::vector<std::uint64_t>{kRole} : std::vector<std::uint64_t>{});
    in.data->custom_id.reset();
    in.data->name = std::move(name);
    return in;
  }

  // A press on a control of the message `on` in the Backlog thread.
  discord::Interaction press_on(std::string custom_id, std::uint64_t on, std::uint64_t user = kTessarist) const {
    discord::Interaction in =
        interaction(discord::interaction_type::kMessageComponent, std::move(custom_id), backlog(), user, {});
    in.data->component_type = discord::component_type::kButton;
    in.message = discord::Message{};
    in.message->id = on;
    in.message->channel_id = backlog();
    return in;
  }

  // A select on message 7777, which is not a staging post, so the Finalize it drives does not
  // depend on any staging post existing.
  discord::Interaction pick(std::vector<std::string> values, std::uint64_t user = kTessarist) const {
    discord::Interaction in = press_on(board::mpick_custom_id(user), 7777, user);
    in.data->component_type = discord::component_type::kStringSelect;
    in.data->values = std::move(values);
    return in;
  }

  // A submit of the New Milestone modal whose custom id names `owner`. `user` defaults to the
  // owner, and a nonzero value makes someone else submit the owner's modal. A nullopt title or
  // body leaves that input without a value.
  discord::Interaction new_milestone_modal(std::uint64_t owner, std::optional<std::string> title,
                                           std::optional<std::string> body, std::uint64_t user = 0) const {
    discord::Interaction in = interaction(discord::interaction_type::kModalSubmit, board::mnew_custom_id(owner),
                                          backlog(), user == 0 ? owner : user, {});
    for (auto [id, value] : {std::pair{"title", title}, std::pair{"body", body}}) {
      discord::Component c = discord::text_input(id, "");
      c.label.reset();
      c.style.reset();
      c.value = value;
      in.data->components.push_back(discord::ActionRow{{std::move(c)}});
    }
    return in;
  }

  // Looks up the caller's staging post among the bot's posts in Backlog. staging_post_id turns a
  // miss into 0, which no real post id is assumed to be.
  std::optional<board::BotPost> staging_post_of(std::uint64_t user) {
    return board::find_staging_post(*memory_->list_bot_posts(backlog()), user);
  }
  std::uint64_t staging_post_id(std::uint64_t user) {
    const auto post = staging_post_of(user);
    return post ? post->id : 0;
  }

  std::string issue_url(std::uint64_t number) const {
    return github_.issue("acme", "widgets", number)->at("html_url").get<std::string>();
  }
  std::uint64_t issue_id(std::uint64_t number) const {
    return github_.issue("acme", "widgets", number)->at("id").get<std::uint64_t>();
  }
  std::string card_link(std::uint64_t thread, std::uint64_t message) const {
    return board::message_link(kGuild, thread, message);
  }
  std::vector<std::uint64_t> bag_reactors(std::uint64_t thread, std::uint64_t message) const {
    return *memory_->list_reaction_users(thread, message, "🎒");
  }
  std::string description(std::uint64_t thread, std::uint64_t message) const {
    return memory_->message(thread, message)->card->description;
  }
  void add_milestone(std::string title, std::vector<std::string> labels) {
    github_.add_issue("acme", "widgets", {{"title", std::move(title)}, {"labels", std::move(labels)}});
  }

  // Discord response type 5 with flag 64 is a deferred ephemeral reply. Type 6 acknowledges a
  // component without a new message, and the edit body allows only user mentions to ping.
  static json::Value deferred_private_json() { return {{"type", 5}, {"data", {{"flags", 64}}}}; }
  static json::Value deferred_update_json() { return {{"type", 6}}; }
  static json::Value edit_text_json(const std::string& text) {
    return {{"content", text}, {"allowed_mentions", {{"parse", {"users"}}}}};
  }

  std::uint64_t card5_ = 0;
  std::uint64_t card7_ = 0;
  std::uint64_t card9_ = 0;
};

// The caller's Bag is #5, from their 🎒, and #7, from their carried line. #9 is only 44's, so it is
// absent until the caller reacts on it.
TEST_F(MilestonesTest, NewMilestoneSendsAndPinsOnePostOfTheCallersTargetsThenRewritesIt) {
  on_interaction(hub_, slash("new-milestone"));

  const std::uint64_t post = staging_post_id(kTessarist);
  ASSERT_NE(post, 0U);
  const auto held = memory_->message(backlog(), post);
  EXPECT_TRUE(held->pinned);
  EXPECT_EQ(held->card->title, "Milestone staging");
  EXPECT_EQ(held->card->footer, "staging:42:new");
  // The expected text puts a space between "]" and "(" of the title "Seven ](x)", so the title
  // cannot close the link syntax of the line.
  EXPECT_EQ(held->card->description,
            fmt::format("Assembling a NEW Milestone\n<@42>\n\n- [#5]({}) · [github]({}) — Five\n- [#7]({}) · "
                        "[github]({}) — Seven ] (x)",
                        card_link(backlog(), card5_), "https://github.com/acme/widgets/issues/5",
                        card_link(eval(), card7_), "https://github.com/acme/widgets/issues/7"));
  EXPECT_EQ(held->card->controls, (std::vector<std::string>{"tess:mfinal:42:new", "tess:mcancel:42"}));
  EXPECT_EQ(replies(),
            (std::vector<ReplySeen>{
                {"respond", deferred_private_json(), "9001"},
                {"edit_original", edit_text_json("Staging post ready: " + card_link(backlog(), post)), "8001"},
            }));

  // A new 🎒 of the caller, then /pick-milestone: the same post is rewritten.
  add_milestone("Sprint 2", {"kind: MILESTONE", "state: EVAL"});
  memory_->react(backlog(), card9_, kTessarist, "🎒");
  replies_->clear();
  on_interaction(hub_, slash("pick-milestone"));
  // Both counts stay at 1 since the constructor cleared calls, so the second command edits the
  // existing post instead of sending or pinning another.
  EXPECT_EQ(memory_->calls_of("send_card").size(), 1U);
  EXPECT_EQ(memory_->calls_of("pin_message").size(), 1U);
  EXPECT_EQ(staging_post_id(kTessarist), post);
  const auto rewritten = memory_->message(backlog(), post);
  EXPECT_EQ(rewritten->card->footer, "staging:42:pick");
  EXPECT_TRUE(rewritten->card->description.starts_with("Assembling into an EXISTING Milestone\n<@42>\n\n- [#5]"));
  EXPECT_NE(rewritten->card->description.find("— Nine"), std::string::npos);
  EXPECT_EQ(replies().back(),
            (ReplySeen{"edit_original", edit_text_json("Staging post ready: " + card_link(backlog(), post)), "8001"}));
}

TEST_F(MilestonesTest, AStagingPostOfAnEmptyBagSaysSo) {
  // kOwner has no role and an empty Bag.
  on_interaction(hub_, slash("new-milestone", kOwner));  // the bot owner needs no role
  const auto post = staging_post_of(kOwner);
  ASSERT_TRUE(post);
  EXPECT_EQ(post->card->description,
            "Assembling a NEW Milestone\n<@77>\n\nNothing bagged yet — react 🎒 on a Request card in Backlog or Eval, "
            "then Finalize.");
  EXPECT_EQ(post->card->controls, (std::vector<std::string>{"tess:mfinal:77:new", "tess:mcancel:77"}));
}

TEST_F(MilestonesTest, StagingCommandRefusals) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    discord::Interaction in;
    std::string text;
  };
  discord::Interaction elsewhere = slash("new-milestone");
  elsewhere.channel_id = 123456;
  discord::Interaction in_channel = slash("new-milestone");
  in_channel.channel_id = project_.channel_id;
  // Each case starts from this full board, so the no_backlog case cannot leak into the cases after
  // it.
  const board::Board full = *board_;
  board::Board no_backlog = full;
  no_backlog.projects[0].state_threads.erase(no_backlog.projects[0].state_threads.begin());
  // The cases run in order against shared fakes, so the DONE Milestone added by "nothing to pick"
  // stays on GitHub for the cases that follow.
  const std::vector<Case> cases{
      {"no Project", [] {}, elsewhere, "Run this in a Project channel (or its threads)."},
      {"not a Tessarist", [] {}, slash("new-milestone", kStranger), "Tessarist capability required."},
      {"nothing to pick",
       [this] {
         add_milestone("Done one", {"kind: MILESTONE", "state: DONE"});
       },
       slash("pick-milestone"), "No Milestone in Backlog or Eval to pick — use /new-milestone."},
      {"roster unreadable", [this] { memory_->fail("list_role_member_ids", Error("Discord API error 500: down")); },
       slash("new-milestone"),
       "Cannot read the Tessarist roster right now — staging would show the wrong Targets, so nothing was opened."},
      {"GitHub unreachable", [this] { github_token_ = false; }, slash("pick-milestone"),
       "GitHub read failed: no GitHub token found"},
      {"no Backlog thread", [&] { set_board(no_backlog); }, in_channel,
       "Could not open the staging post: no Backlog thread"},
  };
  // Replies, failures, the token and the board are reset before arrange, so each case sees only
  // its own fault. Every refusal is the same two replies: a deferral, then an edit carrying the
  // refusal text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    replies_->clear();
    memory_->clear_failures();
    github_token_ = true;
    set_board(full);
    c.arrange();
    on_interaction(hub_, c.in);
    EXPECT_EQ(replies(), (std::vector<ReplySeen>{{"respond", deferred_private_json(), "9001"},
                                                 {"edit_original", edit_text_json(c.text), "8001"}}));
  }
  // No refusal case opens a staging post.
  EXPECT_TRUE(memory_->calls_of("send_card").empty());
}

TEST_F(MilestonesTest, FinalizeIntoANewMilestone) {
  on_interaction(hub_, slash("new-milestone"));
  const std::uint64_t post = staging_post_id(kTessarist);
  replies_->clear();
  memory_->clear_calls();

  // The title and body are trimmed, and the body gets a Requester trailer with the caller's
  // Discord id.
  on_interaction(hub_, new_milestone_modal(kTessarist, "  Sprint 3 ", " Goals "));

  const auto milestone = github_.issue("acme", "widgets", 40);
  ASSERT_TRUE(milestone);
  EXPECT_EQ(milestone->at("title"), "Sprint 3");
  EXPECT_EQ(milestone->at("body"), "Goals\n\n---\nRequester: discord:42");
  EXPECT_EQ(label_names(40), (std::vector<std::string>{"kind: MILESTONE", "state: BACKLOG"}));
  // Sub-issues are attached in the order of the Bag, #5 then #7.
  EXPECT_EQ(github_.sub_issue_ids("acme", "widgets", 40), (std::vector<std::uint64_t>{issue_id(5), issue_id(7)}));

  // Only the caller's entries go: their 🎒 on #5 (44 stays carried), their carried line on #7.
  EXPECT_EQ(bag_reactors(backlog(), card5_), (std::vector<std::uint64_t>{kBot}));
  EXPECT_NE(description(backlog(), card5_).find("🎒 carried: <@44>"), std::string::npos);
  EXPECT_EQ(description(eval(), card7_).find("carried"), std::string::npos);
  EXPECT_NE(description(backlog(), card9_).find("🎒 carried: <@44>"), std::string::npos);
  // One card edit, for #7's carried line. Taking the caller off #5 is a reaction removal, not an
  // edit.
  EXPECT_TRUE(memory_->calls_of("edit_card").size() == 1U);

  const std::string url = issue_url(40);
  const auto notes = memory_->messages(project_.updates);
  ASSERT_EQ(notes.size(), 1U);
  EXPECT_EQ(notes[0].content, fmt::format("🎒 [#40]({}) | Sprint 3 — <@42> assembled #5, #7", url));
  // A successful Finalize deletes the caller's staging post.
  EXPECT_FALSE(memory_->message(backlog(), post));

  const std::string summary = "Milestone acme/widgets#40 assembled with #5, #7\n" + url;
  // A modal submit is acknowledged with a deferred update, and the result follows as a private
  // follow-up.
  EXPECT_EQ(replies(), (std::vector<ReplySeen>{{"respond", deferred_update_json(), "9001"},
                                               {"follow_up", private_body_json(summary), "8001"}}));
  EXPECT_EQ(log(), "finalize ⚙widgets: " + summary + "\nstarted cycle ⚙widgets\n");
  // After the Finalize, a cycle of the repository starts under the bot's identity, with kOwner in
  // the Identity.
  EXPECT_EQ(cycles(), (std::vector<CycleSeen>{{"started", "acme/widgets", Identity{kBot, kOwner}}}));
}

TEST_F(MilestonesTest, AClearingFailureIsNamedInTheNoteAndTheReply) {
  // Card edits fail only in the Eval thread, so #7 cannot be cleared while #5's reaction removal
  // still works. No staging post was opened first.
  memory_->fail("edit_card", Error("Discord API error 500: down"), eval());
  on_interaction(hub_, new_milestone_modal(kTessarist, "Sprint 3", std::nullopt));
  const std::string missed =
      "⚠️ targets NOT consumed: #7 — they stay targeted and will re-assign on the next Finalize until cleared";
  EXPECT_EQ(memory_->messages(project_.updates).at(0).content,
            fmt::format("🎒 [#40]({}) | Sprint 3 — <@42> assembled #5, #7\n{}", issue_url(40), missed));
  EXPECT_EQ(replies().back().body.at("content"),
            "Milestone acme/widgets#40 assembled with #5, #7\n" + issue_url(40) + "\n" + missed);
  EXPECT_EQ(bag_reactors(backlog(), card5_), (std::vector<std::uint64_t>{kBot}));
}

// Each outcome below leaves GitHub without a new Milestone or attachment. The owner's empty Bag
// reaches the log and starts a cycle all the same.
TEST_F(MilestonesTest, FinalizeOutcomesWithoutAnAssembly) {
  // An empty Bag: nothing on GitHub, but the log line and the cycle.
  on_interaction(hub_, new_milestone_modal(kOwner, "Sprint 3", std::nullopt));
  const std::string nothing =
      "Nothing bagged to assign — react 🎒 on the Request cards you want in this Milestone, then Finalize. Nothing "
      "was created and your staging post is unchanged.";
  EXPECT_EQ(replies().back(), (ReplySeen{"follow_up", private_body_json(nothing), "8001"}));
  EXPECT_TRUE(github_calls().empty());
  EXPECT_EQ(log(), "finalize ⚙widgets: " + nothing + "\nstarted cycle ⚙widgets\n");

  // A picked issue that is no Milestone: nothing attached.
  replies_->clear();
  // Issue #12 exists but has no Milestone label, so the Finalize stops before attaching anything
  // and the caller's 🎒 on #5 stays.
  on_interaction(hub_, pick({"12"}));
  EXPECT_EQ(replies().back(),
            (ReplySeen{"follow_up", private_body_json("Finalize failed: #12 is not a Milestone"), "8001"}));
  EXPECT_TRUE(github_.sub_issue_ids("acme", "widgets", 12).empty());
  EXPECT_EQ(bag_reactors(backlog(), card5_), (std::vector<std::uint64_t>{kTessarist, kBot}));

  // A blank title: nothing happens but the refusal.
  replies_->clear();
  // The blank-title refusal comes as the immediate response, not a deferral and a follow-up.
  on_interaction(hub_, new_milestone_modal(kTessarist, "   ", "body"));
  EXPECT_EQ(replies(),
            (std::vector<ReplySeen>{
                {"respond", private_message_json("A new Milestone needs a title — nothing was created."), "9001"}}));

  // Someone else's modal id, and an unreadable roster.
  replies_->clear();
  // 44 submitting a modal whose id names 42 gets no reply at all.
  on_interaction(hub_, new_milestone_modal(kTessarist, "Sprint 3", std::nullopt, kSecond));
  EXPECT_TRUE(replies().empty());
  memory_->fail("list_role_member_ids", Error("Discord API error 500: down"));
  on_interaction(hub_, new_milestone_modal(kTessarist, "Sprint 3", std::nullopt));
  EXPECT_EQ(replies().back(),
            (ReplySeen{"follow_up",
                       private_body_json("Cannot read the Tessarist roster right now — nothing was assembled and your "
                                         "Targets are untouched."),
                       "8001"}));
  EXPECT_FALSE(github_.issue("acme", "widgets", 40));
}

// Here the Finalize stops at the parent checks. The only GitHub calls are one parent read per
// Target, nothing is created, and neither the cards, the staging post nor the updates thread
// change.
TEST_F(MilestonesTest, TargetsAlreadyInAMilestoneStopFinalizeBeforeAnythingIsMade) {
  // #7 is a sub-issue of Milestone #40, #5 of an issue in another repository.
  add_milestone("Old", {"kind: MILESTONE", "state: EVAL"});
  github_.add_repo("acme", "other");
  const fakes::Json elsewhere = github_.add_issue("acme", "other", {{"title", "Elsewhere"}});
  const std::uint64_t five = issue_id(5);
  const std::uint64_t seven = issue_id(7);
  github_.with_repo("acme", "widgets", [&](fakes::FakeGitHub::Repo& r) { r.sub_issues[40].push_back(seven); });
  // The added issue is assumed to be #1 of acme/other, the parent given to #5. Its parent is
  // reported by URL since it lies in another repository, while #7's parent #40 is reported by
  // number.
  github_.with_repo("acme", "other", [&](fakes::FakeGitHub::Repo& r) { r.sub_issues[1].push_back(five); });
  on_interaction(hub_, slash("new-milestone"));
  const std::uint64_t post = staging_post_id(kTessarist);
  replies_->clear();
  memory_->clear_calls();
  github_.clear_log();

  on_interaction(hub_, new_milestone_modal(kTessarist, "Sprint 3", std::nullopt));
  const std::string placed = "Already in a Milestone: #5 (in " + elsewhere.at("html_url").get<std::string>() +
                             "), #7 (in #40) — a Request belongs to one Milestone at most. Nothing was created and "
                             "your Targets are untouched.";
  EXPECT_EQ(replies().back(), (ReplySeen{"follow_up", private_body_json(placed), "8001"}));
  EXPECT_EQ(log(), "finalize ⚙widgets: " + placed + "\nstarted cycle ⚙widgets\n");
  EXPECT_EQ(github_calls(), (std::vector<std::string>{"GET /repos/acme/widgets/issues/5/parent",
                                                      "GET /repos/acme/widgets/issues/7/parent"}));
  EXPECT_FALSE(github_.issue("acme", "widgets", 41));
  EXPECT_EQ(bag_reactors(backlog(), card5_), (std::vector<std::uint64_t>{kTessarist, kBot}));
  EXPECT_NE(description(eval(), card7_).find("🎒 carried: <@42>"), std::string::npos);
  EXPECT_TRUE(memory_->message(backlog(), post));
  EXPECT_TRUE(memory_->messages(project_.updates).empty());

  // A parent that cannot be read stops it as well.
  github_.script({.method = "GET", .path = "/repos/acme/widgets/issues/5/parent", .status = 500, .body = "{}"});
  on_interaction(hub_, pick({"40"}));
  EXPECT_TRUE(replies().back().body.at("content").get<std::string>().starts_with("Finalize failed: "));
  EXPECT_EQ(github_.sub_issue_ids("acme", "widgets", 40), (std::vector<std::uint64_t>{seven}));
  EXPECT_FALSE(github_.issue("acme", "widgets", 41));
}

// The label check ignores case, so "State: backlog" counts, while the DONE Milestone #41 is left
// out of the menu.
TEST_F(MilestonesTest, FinalizeOnAPickPostOffersBacklogAndEvalMilestones) {
  add_milestone("Sprint A", {"kind: MILESTONE", "State: backlog"});  // #40
  add_milestone("Shipped", {"kind: MILESTONE", "state: DONE"});      // #41
  add_milestone("Sprint B", {"kind: MILESTONE", "state: EVAL"});     // #42
  // Message 1 stands for any message. The pick kind comes from the custom id alone.
  on_interaction(hub_, press_on("tess:mfinal:42:pick", 1));

  json::Value options = json::Value::array();
  // In GitHub's order, newest first.
  for (auto [label, value] : {std::pair{"#42 Sprint B", "42"}, std::pair{"#40 Sprint A", "40"}})
    options.push_back({{"label", label}, {"value", value}});
  const json::Value menu = {{"components",
                             {{{"type", 1},
                               {"components",
                                {{{"type", 3},
                                  {"custom_id", "tess:mpick:42"},
                                  {"options", options},
                                  {"placeholder", "Milestone to assemble into"}}}}}}}};
  ASSERT_EQ(replies().size(), 2U);
  EXPECT_EQ(replies()[0], (ReplySeen{"respond", deferred_private_json(), "9001"}));
  EXPECT_EQ(replies()[1].op, "edit_original");
  EXPECT_EQ(replies()[1].body, menu) << replies()[1].body.dump();

  // The choice assembles into the picked Milestone.
  replies_->clear();
  on_interaction(hub_, pick({"40"}));
  EXPECT_EQ(github_.sub_issue_ids("acme", "widgets", 40), (std::vector<std::uint64_t>{issue_id(5), issue_id(7)}));
  EXPECT_EQ(replies().back().body.at("content"), "Milestone acme/widgets#40 assembled with #5, #7\n" + issue_url(40));
}

// When the pick list is empty at Finalize time, the press answers with an edit instead of a menu.
// A missing token reports the GitHub read failure the same way.
TEST_F(MilestonesTest, FinalizeOnAPickPostWithNothingToPick) {
  add_milestone("Shipped", {"kind: MILESTONE", "state: DONE"});
  on_interaction(hub_, press_on("tess:mfinal:42:pick", 1));
  EXPECT_EQ(replies().back(),
            (ReplySeen{"edit_original",
                       edit_text_json("No Milestone in Backlog or Eval to pick any more — your Targets are untouched. "
                                      "Use /new-milestone."),
                       "8001"}));

  github_token_ = false;
  on_interaction(hub_, press_on("tess:mfinal:42:pick", 1));
  EXPECT_EQ(replies().back(),
            (ReplySeen{"edit_original", edit_text_json("GitHub read failed: no GitHub token found"), "8001"}));
}

// Calls collect_pick_options directly. WIP is left out, case is ignored in "STATE: EVAL", the
// input order is kept and the list stops at 25. #2 plus #3 through #26 make those 25, so #27
// through #39 are dropped.
TEST_F(MilestonesTest, PickOptionsAreAtMost25BacklogOrEvalMilestonesWithShortLabels) {
  std::vector<github::Issue> issues;
  auto milestone = [&](std::uint64_t number, std::string title, std::string state) {
    github::Issue issue;
    issue.number = number;
    issue.title = std::move(title);
    issue.labels = {github::Label{"kind: MILESTONE", ""}, github::Label{std::move(state), ""}};
    issues.push_back(issue);
  };
  milestone(1, "wip", "state: WIP");
  // "#2 " is 3 bytes and the a's bring the label to 99 bytes. The 2-byte é would end at byte 101,
  // so it is dropped whole rather than split, leaving a 99-byte label.
  milestone(2, std::string(96, 'a') + "é", "STATE: EVAL");  // "#2 " + 96 bytes + a 2-byte é straddling byte 100
  for (std::uint64_t n = 3; n < 40; ++n) milestone(n, "m", "state: backlog");

  const std::vector<board::MenuOption> options = collect_pick_options(issues);
  ASSERT_EQ(options.size(), 25U);
  EXPECT_EQ(options[0].label, "#2 " + std::string(96, 'a'));
  EXPECT_EQ(options[0].value, "2");
  EXPECT_EQ(options[1].label, "#3 m");
  EXPECT_EQ(options.back().value, "26");
}

TEST_F(MilestonesTest, StagingButtonsOfTheOwnerAndOfOthers) {
  on_interaction(hub_, slash("new-milestone"));
  const std::uint64_t post = staging_post_id(kTessarist);
  replies_->clear();

  // Someone else's press: refused, nothing deleted.
  on_interaction(hub_, press_on("tess:mcancel:42", post, kSecond));
  EXPECT_EQ(
      replies(),
      (std::vector<ReplySeen>{{"respond",
                               private_message_json("That staging post belongs to <@42>. Bags are per-Tessarist — run "
                                                    "/new-milestone or /pick-milestone for your own."),
                               "9001"}}));
  EXPECT_TRUE(memory_->message(backlog(), post));

  // Finalize on a "new" post opens the New Milestone modal.
  replies_->clear();
  // A Finalize on a "new" post answers with a modal (response type 9). The title is a required
  // short input and the body an optional paragraph input.
  on_interaction(hub_, press_on("tess:mfinal:42:new", post));
  const json::Value modal = {
      {"type", 9},
      {"data",
       {{"custom_id", "tess:mnew:42"},
        {"title", "New Milestone"},
        {"components",
         {{{"type", 1},
           {"components",
            {{{"type", 4}, {"custom_id", "title"}, {"label", "Title"}, {"style", 1}, {"required", true}}}}},
          {{"type", 1},
           {"components",
            {{{"type", 4}, {"custom_id", "body"}, {"label", "Body"}, {"style", 2}, {"required", false}}}}}}}}}};
  ASSERT_EQ(replies().size(), 1U);
  EXPECT_EQ(replies()[0].body, modal) << replies()[0].body.dump();

  // Cancel by the owner deletes the post; a second Cancel finds it gone and logs that.
  for (int round = 0; round < 2; ++round) {
    replies_->clear();
    on_interaction(hub_, press_on("tess:mcancel:42", post));
    EXPECT_EQ(
        replies(),
        (std::vector<ReplySeen>{{"respond",
                                 private_message_json("Staging cancelled. Your Targets are untouched — re-open with "
                                                      "/new-milestone or /pick-milestone."),
                                 "9001"}}));
  }
  EXPECT_FALSE(memory_->message(backlog(), post));
  EXPECT_TRUE(log().starts_with("staging cancel failed: ")) << log();
  EXPECT_EQ(log_lines().size(), 1U);
}

// Two Tessarists on one card's carried line finalize at the same moment;
// both wait for the Project's lock. The first takes only its own entry out.
// GitHub gives a Request one parent, so the second's attach is refused and
// its entry stays where it was, not consumed by the first either.
TEST_F(MilestonesTest, TwoFinalizesOfASharedCardEachTouchOnlyTheirOwnEntry) {
  // #11 carries both Tessarists, so it is in each Bag. The test takes the Project lock before
  // starting the threads, so both Finalizes queue behind it and run one after the other once it is
  // released.
  const std::uint64_t shared = post_request_card(*memory_, backlog(), request_card(11, "Shared", "<@42> <@44>"));
  board::ProjectLockGuard held = hub_.project_locks->lock("acme/widgets");
  std::thread first([&] { on_interaction(hub_, new_milestone_modal(kTessarist, "Mine", std::nullopt)); });
  std::thread second([&] { on_interaction(hub_, new_milestone_modal(kSecond, "Theirs", std::nullopt)); });
  // Waiting for two waiters makes sure both threads are blocked on the lock before it is released.
  EXPECT_TRUE(hub_.project_locks->wait_for_waiters("acme/widgets", 2, std::chrono::seconds(20)));
  held.release();
  first.join();
  second.join();

  // The thread that took the lock first created #40, so its title tells the winner from the loser.
  const bool mine_first = github_.issue("acme", "widgets", 40)->at("title") == "Mine";
  const std::uint64_t winner = mine_first ? kTessarist : kSecond;
  const std::uint64_t loser = mine_first ? kSecond : kTessarist;
  EXPECT_EQ(description(backlog(), shared).find(fmt::format("<@{}>", winner)), std::string::npos);
  EXPECT_NE(description(backlog(), shared).find(fmt::format("🎒 carried: <@{}>", loser)), std::string::npos)
      << description(backlog(), shared);
  // The second finds the shared card in the first one's Milestone and makes none of its own.
  EXPECT_EQ(github_.issue("acme", "widgets", 41), std::nullopt);
  // Whoever loses, their Bag holds #5 and #11, which the winner already attached to #40. The loser
  // stops at the parent check and creates no #41.
  EXPECT_NE(log().find("Already in a Milestone: #5 (in #40), #11 (in #40) — "), std::string::npos) << log();
}

// A cycle that read a card before Finalize cleared it writes the card back as
// it read it. Finalize waits for the cycle's lock, so it reads the card after
// that write and its clearing stays.
TEST_F(MilestonesTest, AFinalizeDuringACycleClearsAfterTheCyclesWrite) {
  // The test holds the lock as the cycle would and snapshots #7 as that cycle read it, carried
  // line included.
  board::ProjectLockGuard cycle = hub_.project_locks->lock("acme/widgets");
  const board::Card read_by_cycle = *memory_->message(eval(), card7_)->card;
  std::thread finalize([&] { on_interaction(hub_, new_milestone_modal(kTessarist, "Sprint 3", std::nullopt)); });
  EXPECT_TRUE(hub_.project_locks->wait_for_waiters("acme/widgets", 1, std::chrono::seconds(20)));
  // The cycle's write-back happens while Finalize is still waiting for the lock. Finalize only
  // reads the card after the release, so its clearing of the carried line is the last write.
  ASSERT_TRUE(memory_->edit_card(eval(), card7_, read_by_cycle));
  cycle.release();
  finalize.join();

  EXPECT_EQ(description(eval(), card7_).find("carried"), std::string::npos) << description(eval(), card7_);
  EXPECT_EQ(github_.sub_issue_ids("acme", "widgets", 40), (std::vector<std::uint64_t>{issue_id(5), issue_id(7)}));
}

}  // namespace
}  // namespace tess::interactions::test
