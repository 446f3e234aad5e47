// The Targets, staging refresh and targets index as the cycle runs them: with
// the roster read and those three default phases alone, the loopback fake
// GitHub, the in-memory board and a manual clock; `bag.json` read back by the
// shell's `bags` verb.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "board/bag_index.hpp"
#include "board/bags.hpp"
#include "board/links.hpp"
#include "board/staging_posts.hpp"
#include "config/records.hpp"
#include "fakes/fake_github.hpp"
#include "fakes/manual_clock.hpp"
#include "fakes/memory_board.hpp"
#include "fakes/memory_log.hpp"
#include "reconcile/cycle.hpp"
#include "shell/context.hpp"
#include "shell/verbs/bags.hpp"
#include "support/targets_fixture.hpp"
#include "support/test_support.hpp"
#include "unit/reconcile/project_fixture.hpp"

namespace tess::reconcile {
namespace {

using board::test::post_request_card;
using board::test::request_card;
using fakes::MemoryBoard;
using test::thread_of;
using Strings = std::vector<std::string>;

// 2026-02-01T08:00:00Z
const SystemTime kTargetsCycleStart = SystemTime{} + std::chrono::seconds(1769932800);
// `kTargetsCycleStart` in milliseconds; the index stamps `as_of_ms` from the clock at the cycle's
// time.
constexpr std::uint64_t kTargetsCycleMs = 1769932800000;

class TargetsCycleTest : public ::testing::Test {
 protected:
  // Only the roster read, targets read, staging refresh and index write run among the chosen
  // phases; the single log line in the first test is the GitHub truth summary.
  TargetsCycleTest() {
    fake.add_repo("acme", "widgets");
    project = test::add_project(*guild, "acme/widgets");
    backlog = thread_of(project, "Backlog");
    eval = thread_of(project, "Eval");
    inputs.phases = test::only_default_phases(&Phases::read_roster, &Phases::read_targets,
                                              &Phases::refresh_staging_posts, &Phases::write_targets_index);

    // Two Tessarists: Ann shows her nickname, Bo his account name.
    role = guild->add_role("tessarist:_widgets");
    // Ann has a guild nickname, so she is shown as `Annie`; Bo has none, so his account name `bo`
    // is used.
    ann = guild->add_user("ann", "Ann");
    guild->add_member(ann, "Annie");
    bo = guild->add_user("bo");
    guild->add_member(bo);
    guild->grant_role(ann, role);
    guild->grant_role(bo, role);

    // Oldest first: #3 in Eval bagged by Bo; #9 carried for Ann and bagged by
    // Bo; #4 bagged by Ann; #6 held by nobody.
    three = post_request_card(*guild, eval, request_card(3, "Three"));
    guild->react(eval, three, bo, board::kBagEmoji);
    // The card is carried for Ann, so she holds #9 without reacting, while Bo holds it through his
    // 🎒.
    nine = post_request_card(*guild, backlog, request_card(9, "Nine", "<@" + std::to_string(ann) + ">"));
    guild->react(backlog, nine, bo, board::kBagEmoji);
    four = post_request_card(*guild, backlog, request_card(4, "Four"));
    guild->react(backlog, four, ann, board::kBagEmoji);
    six = post_request_card(*guild, backlog, request_card(6, "Six"));

    // Another Project's list from an earlier cycle.
    EXPECT_TRUE(inputs.state->bag_index.write(dir.path(), "acme/other", {{1, "O", "Eval", "U", {{5, "Cy"}}}}, 1));
  }

  // Every line written to the in-memory log so far, in order.
  Strings log() const { return logged->lines(); }
  // Both the read result and its optional contents must be present; otherwise the expectation
  // fails and an empty index stands in.
  board::BagIndex index() const {
    auto read = board::read_bag_index(dir.path());
    EXPECT_TRUE(read && *read);
    return read && *read ? **read : board::BagIndex{};
  }
  // Runs the shell's `bags` verb over the same config dir, bound to acme/widgets, so it answers
  // from `bag.json` and not from the board.
  std::string bags_answer() const {
    shell::ShellContext context;
    context.config_dir = dir.path();
    context.binding = config::InstanceConfig{"acme", "widgets", credentials::Provenance::Env};
    return shell::run_bags_verb(context, "");
  }
  std::string url(int number) const { return "https://github.com/acme/widgets/issues/" + std::to_string(number); }
  // A NEW staging post with no targets, which is stale for any owner who holds something.
  std::uint64_t stage(std::uint64_t owner) {
    return guild->post(backlog, guild->bot_user_id(), "", 0,
                       board::render_staging_post(owner, board::StagingKind::New, {}));
  }
  std::string staged_text(std::uint64_t post) const { return guild->message(backlog, post)->card->description; }

  // These members are declared before `inputs` because its initializer reads `dir`, `logged`,
  // `guild`, `fake` and `clock`; reordering them would hand it unbuilt objects.
  test_support::ScratchDir dir;
  std::shared_ptr<fakes::MemoryLog> logged = std::make_shared<fakes::MemoryLog>();
  fakes::FakeGitHub fake;
  std::shared_ptr<MemoryBoard> guild = std::make_shared<MemoryBoard>();
  std::shared_ptr<fakes::ManualClock> clock = std::make_shared<fakes::ManualClock>(kTargetsCycleStart);
  board::ProjectBoard project;
  CycleInputs inputs =
      test::memory_cycle_inputs(dir.path(), logged, guild, fake, clock, 500, board::test::kTargetsGuild);
  std::uint64_t backlog = 0;
  std::uint64_t eval = 0;
  std::uint64_t role = 0;
  std::uint64_t ann = 0;
  std::uint64_t bo = 0;
  std::uint64_t three = 0;
  std::uint64_t nine = 0;
  std::uint64_t four = 0;
  std::uint64_t six = 0;
};

// #6 has no holder and is left out. Backlog entries come before Eval, and Backlog keeps posting
// order, #9 before #4. The count of 4 is holder-card pairs: Annie has #9 and #4, bo has #9 and #3.
TEST_F(TargetsCycleTest, ACycleIndexesBothTessaristsBagsAndTheBagsVerbAnswersFromIt) {
  reconcile_cycle(inputs, project);
  EXPECT_EQ(log(), Strings{"⚙widgets: GitHub truth — 0 issues, 0 releases"});

  const board::BagIndex written = index();
  EXPECT_EQ(written.as_of_ms, kTargetsCycleMs);
  // Writing this project's list keeps the other project's entry from the earlier write.
  EXPECT_EQ(written.projects.at("acme/other"), (std::vector<board::IndexEntry>{{1, "O", "Eval", "U", {{5, "Cy"}}}}));
  EXPECT_EQ(written.projects.at("acme/widgets"), (std::vector<board::IndexEntry>{
                                                     {9, "Nine", "Backlog", url(9), {{ann, "Annie"}, {bo, "bo"}}},
                                                     {4, "Four", "Backlog", url(4), {{ann, "Annie"}}},
                                                     {3, "Three", "Eval", url(3), {{bo, "bo"}}},
                                                 }));
  EXPECT_EQ(bags_answer(),
            "Bagged Requests in acme/widgets\n4 bagged, as of 2026-02-01T08:00:00Z (the daemon's last cycle; not "
            "live)\nAnnie\n  Backlog\n    #9 Nine — " +
                url(9) + "\n    #4 Four — " + url(4) + "\nbo\n  Backlog\n    #9 Nine — " + url(9) +
                "\n  Eval\n    #3 Three — " + url(3));
  // Only reads on the board: no staging post to keep current.
  for (const auto& call : guild->calls())
    EXPECT_TRUE(call.op.starts_with("list_") || call.op == "resolve_display_names");

  // Once nobody holds anything the Project's list is empty and the verb says so.
  guild->edit_card(backlog, nine, request_card(9, "Nine"));
  guild->remove_user_reaction(eval, three, bo, board::kBagEmoji);
  guild->remove_user_reaction(backlog, nine, bo, board::kBagEmoji);
  guild->remove_user_reaction(backlog, four, ann, board::kBagEmoji);
  clock->set(kTargetsCycleStart + std::chrono::minutes(1));
  reconcile_cycle(inputs, project);
  EXPECT_TRUE(index().projects.at("acme/widgets").empty());
  EXPECT_EQ(index().as_of_ms, kTargetsCycleMs + 60000);
  EXPECT_EQ(bags_answer(),
            "Bagged Requests in acme/widgets — none, as of 2026-02-01T08:01:00Z (the daemon's last cycle; not live)");
}

// The bot holding the Tessarist role adds no holder: the index is the same as without it.
TEST_F(TargetsCycleTest, TheBotHoldingTheRoleIsNoHolderInTheIndex) {
  guild->grant_role(guild->bot_user_id(), role);
  reconcile_cycle(inputs, project);
  EXPECT_EQ(index().projects.at("acme/widgets"), (std::vector<board::IndexEntry>{
                                                     {9, "Nine", "Backlog", url(9), {{ann, "Annie"}, {bo, "bo"}}},
                                                     {4, "Four", "Backlog", url(4), {{ann, "Annie"}}},
                                                     {3, "Three", "Eval", url(3), {{bo, "bo"}}},
                                                 }));
}

TEST_F(TargetsCycleTest, TheNextCycleRefreshesAStagingPostAfterANewBag) {
  const std::uint64_t anns = stage(ann);
  const std::uint64_t owners = stage(500);
  reconcile_cycle(inputs, project);
  // Ann's refreshed post starts its list with #9, linked to its Backlog message.
  const std::string first_line = "- [#9](" + board::message_link(board::test::kTargetsGuild, backlog, nine) + ")";
  EXPECT_NE(staged_text(anns).find(first_line), std::string::npos) << staged_text(anns);
  // Owner 500 holds nothing, so that post keeps the empty text.
  EXPECT_EQ(staged_text(owners),
            "Assembling a NEW Milestone\n<@500>\n\nNothing bagged yet — react 🎒 on a Request card in Backlog or "
            "Eval, then Finalize.");
  // The cycle logs the refresh line under a `staging ⚙widgets:` prefix.
  EXPECT_EQ(log().back(), "staging ⚙widgets: ⚙widgets: staging post refreshed for " + std::to_string(ann));

  // A quiet cycle edits nothing; a new 🎒 is on Ann's post after the next.
  guild->clear_calls();
  reconcile_cycle(inputs, project);
  EXPECT_TRUE(guild->calls_of("edit_card").empty());
  guild->react(backlog, six, ann, board::kBagEmoji);
  reconcile_cycle(inputs, project);
  EXPECT_EQ(guild->calls_of("edit_card").size(), 1u);
  EXPECT_NE(staged_text(anns).find("[#6]("), std::string::npos) << staged_text(anns);
  EXPECT_EQ(log().back(), "staging ⚙widgets: ⚙widgets: staging post refreshed for " + std::to_string(ann));
  EXPECT_EQ(index().projects.at("acme/widgets").size(), 4u);
}

// A failing role listing leaves no roster, so staging and the index are skipped without a FAILED
// line. A failing listing in Eval fails the targets read, which is logged. In both cases the index
// keeps `as_of_ms` 7 and Ann's post stays as it was.
TEST_F(TargetsCycleTest, WithoutARosterOrTargetsStagingAndTheIndexKeepTheirLastWords) {
  const std::uint64_t anns = stage(ann);
  const std::string before = staged_text(anns);
  ASSERT_TRUE(inputs.state->bag_index.write(dir.path(), "acme/widgets", {}, 7));

  guild->fail("list_role_member_ids", Error("Discord API error 500"), std::nullopt, 1);
  reconcile_cycle(inputs, project);
  EXPECT_EQ(log(), Strings{"⚙widgets: GitHub truth — 0 issues, 0 releases"});
  EXPECT_EQ(index().as_of_ms, 7u);
  EXPECT_EQ(staged_text(anns), before);

  guild->fail("list_bot_posts", Error("Discord API error 500: boom"), eval, 1);
  reconcile_cycle(inputs, project);
  EXPECT_EQ(log().back(), "targets ⚙widgets FAILED: Discord API error 500: boom");
  EXPECT_EQ(index().as_of_ms, 7u);
  EXPECT_TRUE(index().projects.at("acme/widgets").empty());
  EXPECT_EQ(staged_text(anns), before);
  EXPECT_TRUE(guild->calls_of("edit_card").empty());
}

// The failed edit and the failed index write are each logged as their own FAILED line after the
// truth summary, and the cycle still finishes.
TEST_F(TargetsCycleTest, FailedStagingAndIndexStepsAreLoggedAndTheCycleGoesOn) {
  stage(ann);
  guild->fail("edit_card", Error("Discord API error 404: Unknown Message"));
  std::filesystem::create_directory(dir / "bag.json.tmp");  // the index cannot be written
  reconcile_cycle(inputs, project);
  const Strings lines = log();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "staging ⚙widgets FAILED: Discord API error 404: Unknown Message");
  EXPECT_TRUE(lines[2].starts_with("targets index ⚙widgets FAILED: write ")) << lines[2];
}

}  // namespace
}  // namespace tess::reconcile
