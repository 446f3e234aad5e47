/*
 * Checks that refreshing staging posts rewrites only the stale ones. The fixture starts with
 * Request card #5 in Backlog, bagged by 42. `stage` posts a bot card built from a given targets
 * snapshot. `refresh` then reads the current targets and runs `refresh_staging_posts` with them.
 * The tests check the lines it returns, which posts `edit_card` touched and in what order, and how
 * a failed listing or edit becomes the phase's error. A last test pins down which listed posts
 * `select_staging_posts` counts as staging posts.
 */
#include "reconcile/staging_refresh.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "board/bags.hpp"
#include "board/staging_posts.hpp"
#include "board/targets.hpp"
#include "fakes/memory_board.hpp"
#include "support/targets_fixture.hpp"
#include "unit/reconcile/project_fixture.hpp"

namespace tess::reconcile {
namespace {

using board::StagingKind;
using board::test::kTargetsGuild;
using board::test::post_request_card;
using board::test::request_card;
using fakes::MemoryBoard;
using test::thread_of;
using Strings = std::vector<std::string>;

// The roster handed to `read_targets`; 7 and 42 are the two owners the tests bag and stage for.
const std::vector<std::uint64_t> kStagingRoster = {7, 42};

class StagingRefreshTest : public ::testing::Test {
 protected:
  // Every test starts with 42 holding #5, so a post built from an empty target list is already
  // stale for 42.
  StagingRefreshTest() : project(test::add_project(guild, "acme/widgets")) {
    backlog = thread_of(project, "Backlog");
    held = post_request_card(guild, backlog, request_card(5, "Five"));
    guild.react(backlog, held, 42, board::kBagEmoji);
  }

  // A failed read adds a non-fatal failure and yields an empty list, so the test goes on and
  // reports its own checks too.
  std::vector<board::Target> targets() {
    auto read = board::read_targets(guild, project, kTargetsGuild, kStagingRoster, guild.bot_user_id());
    EXPECT_TRUE(read) << read.error().full();
    return read ? std::move(*read) : std::vector<board::Target>{};
  }
  // Passing `targets()` gives a post that already matches the board; passing `{}` gives one that
  // is stale as soon as its owner holds anything.
  std::uint64_t stage(std::uint64_t owner, StagingKind kind, const std::vector<board::Target>& shown) {
    return guild.post(backlog, guild.bot_user_id(), "", 0, board::compose_staging_post(owner, kind, shown));
  }
  // The call log is cleared after the targets read, so `edited()` and `calls_of` count only the
  // calls the refresh itself makes.
  Result<Lines> refresh() {
    const std::vector<board::Target> now = targets();
    guild.clear_calls();
    return refresh_staging_posts(guild, project, now);
  }
  // The second argument of each `edit_card` call is the edited message id; ids come back in call
  // order.
  Strings edited() const {
    Strings ids;
    for (const auto& call : guild.calls_of("edit_card")) ids.push_back(call.args.at(1));
    return ids;
  }

  MemoryBoard guild;
  board::ProjectBoard project;
  std::uint64_t backlog = 0;
  std::uint64_t held = 0;
};

// 42's post is built while 42 holds only #5, then 42 bags #8 as well; the refreshed card must
// equal a fresh composition that lists both.
TEST_F(StagingRefreshTest, APostWhoseOwnerBaggedAnotherCardGainsItsLine) {
  const std::uint64_t post = stage(42, StagingKind::Pick, targets());
  const std::uint64_t other = post_request_card(guild, backlog, request_card(8, "Eight"));
  guild.react(backlog, other, 42, board::kBagEmoji);

  const auto lines = refresh();
  ASSERT_TRUE(lines) << lines.error().full();
  EXPECT_EQ(*lines, Strings{"⚙widgets: staging post refreshed for 42"});
  EXPECT_EQ(edited(), Strings{std::to_string(post)});
  const auto card = guild.message(backlog, post)->card;
  ASSERT_TRUE(card);
  EXPECT_TRUE(board::cards_equal(*card, board::compose_staging_post(42, StagingKind::Pick, targets())));
  EXPECT_NE(card->description.find("[#8]"), std::string::npos);
  EXPECT_NE(card->description.find("[#5]"), std::string::npos);
}

// Three posts: 42's built from the current targets, 7's built empty while 7 holds nothing, and one
// whose footer `staging:42:later` is selected (see the last test) but is not rewritten.
TEST_F(StagingRefreshTest, PostsThatMatchOrDoNotReadAreLeftAlone) {
  stage(42, StagingKind::New, targets());
  stage(7, StagingKind::New, {});
  board::Card later = board::compose_staging_post(42, StagingKind::New, {});
  later.footer = "staging:42:later";
  guild.post(backlog, guild.bot_user_id(), "", 0, later);

  const auto lines = refresh();
  ASSERT_TRUE(lines);
  EXPECT_TRUE(lines->empty());
  // The refresh lists the bot's posts once for all of them and edits none.
  EXPECT_EQ(guild.calls_of("list_bot_posts").size(), 1u);
  EXPECT_TRUE(edited().empty());
}

TEST_F(StagingRefreshTest, AnOwnerWhoHoldsNothingAnyMoreSeesTheEmptyText) {
  const std::uint64_t post = stage(42, StagingKind::New, targets());
  board::Card carried = request_card(5, "Five", "<@42>");
  ASSERT_TRUE(guild.edit_card(backlog, held, carried));  // carried and reacting: out of the Bag

  const auto lines = refresh();
  ASSERT_TRUE(lines);
  EXPECT_EQ(*lines, Strings{"⚙widgets: staging post refreshed for 42"});
  // With #5 carried for 42 it no longer counts as bagged, so the post falls back to the empty
  // text.
  const auto card = guild.message(backlog, post)->card;
  EXPECT_NE(card->description.find("Nothing bagged yet"), std::string::npos);
  // With nothing held, only the finalize and cancel controls for 42 remain.
  EXPECT_EQ(card->controls, (std::vector<std::string>{"tess:mfinal:42:new", "tess:mcancel:42"}));
}

// Both posts are built empty while 42 holds #5, so both are stale; they are edited newest first,
// one line each.
TEST_F(StagingRefreshTest, TwoPostsOfOneOwnerAreBothKeptCurrent) {
  const std::uint64_t older = stage(42, StagingKind::New, {});
  const std::uint64_t newer = stage(42, StagingKind::Pick, {});
  const auto lines = refresh();
  ASSERT_TRUE(lines);
  EXPECT_EQ(*lines, Strings(2, "⚙widgets: staging post refreshed for 42"));
  EXPECT_EQ(edited(), (Strings{std::to_string(newer), std::to_string(older)}));
}

// 7 also bags #5, so 42's newer post and 7's older post are both stale.
TEST_F(StagingRefreshTest, AFailedEditEndsThePhaseWithItsErrorAndNoLines) {
  // Both posts miss #5, which 7 and 42 hold.
  const std::uint64_t older = stage(7, StagingKind::New, {});
  stage(42, StagingKind::New, {});
  guild.react(backlog, held, 7, board::kBagEmoji);
  guild.fail("edit_card", Error("Discord API error 404: Unknown Message"));

  // The refresh stops at the first failed edit and returns that error, not the lines gathered so
  // far.
  const auto lines = refresh();
  ASSERT_FALSE(lines);
  EXPECT_EQ(lines.error().full(), "Discord API error 404: Unknown Message");
  EXPECT_EQ(guild.calls_of("edit_card").size(), 1u);  // the newer post only; the older is not looked at
  EXPECT_NE(guild.calls_of("edit_card")[0].args.at(1), std::to_string(older));
}

// The targets are read before the failure is armed, so the listing is the only call that fails.
TEST_F(StagingRefreshTest, AFailedListingIsThePhasesError) {
  stage(42, StagingKind::New, {});
  const std::vector<board::Target> now = targets();
  guild.fail("list_bot_posts", Error("Discord API error 500"));
  const auto lines = refresh_staging_posts(guild, project, now);
  ASSERT_FALSE(lines);
  EXPECT_EQ(lines.error().full(), "Discord API error 500");
}

// A copy of the project without a Backlog thread: even with a stale post in the real thread, the
// refresh makes no board call and returns no lines.
TEST_F(StagingRefreshTest, WithoutABacklogThreadThereIsNothingToDo) {
  stage(42, StagingKind::New, {});
  board::ProjectBoard bare = project;
  std::erase_if(bare.state_threads, [](const auto& thread) { return thread.first == "Backlog"; });
  guild.clear_calls();
  const auto lines = refresh_staging_posts(guild, bare, {});
  ASSERT_TRUE(lines);
  EXPECT_TRUE(lines->empty());
  EXPECT_TRUE(guild.calls().empty());
}

// Kept ids come out 5, 2, 1 in list order. Any card footer starting with `staging:` counts, even a
// bare one or one with an unknown kind. A post with no card (4) or with another footer (3) is
// dropped, whatever its content says.
TEST(SelectStagingPosts, KeepsCardsWithAStagingFooterInListOrder) {
  auto post = [](std::uint64_t id, std::optional<std::string> footer) {
    board::BotPost p;
    p.id = id;
    p.content = "staging:1:new";  // the text never counts
    if (footer) {
      p.card = board::Card{};
      p.card->footer = *footer;
    }
    return p;
  };
  const std::vector<board::BotPost> posts = {post(5, "staging:42:later"), post(4, std::nullopt),
                                             post(3, "acme/widgets#1 · x"), post(2, "staging:"),
                                             post(1, "staging:7:new")};
  std::vector<std::uint64_t> ids;
  for (const StagingPostCard& s : select_staging_posts(posts)) ids.push_back(s.message_id);
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{5, 2, 1}));
}

}  // namespace
}  // namespace tess::reconcile
