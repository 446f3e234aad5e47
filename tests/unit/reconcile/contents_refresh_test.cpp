// The Contents refresh against the in-memory board.
#include "reconcile/contents_refresh.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "board/contents.hpp"
#include "fakes/memory_board.hpp"
#include "unit/reconcile/project_fixture.hpp"

namespace tess::reconcile {
namespace {

using fakes::MemoryBoard;
using test::thread_of;

// Passed both to the refresh's context and to compose_contents_post in composed(), so the text the
// refresh would write and the text the tests expect are built from the same guild and owner ids.
constexpr std::uint64_t kContentsGuild = 10;
constexpr std::uint64_t kContentsOwner = 500;

// The Contents refresh of the Project, run by itself.
Result<Lines> refresh_contents_of(const MemoryBoard& guild, const board::ProjectBoard& project) {
  // LonePhase supplies a context for this one phase; the guild and owner ids are then overwritten
  // so they match the ones composed() uses.
  test::LonePhase lone;
  PhaseContext context = lone.context(project);
  context.guild_id = kContentsGuild;
  context.owner_user_id = kContentsOwner;
  return refresh_contents(guild, context);
}

class ContentsRefreshTest : public ::testing::Test {
 protected:
  // project is made from guild in the initializer list, which works because guild is declared
  // above project and so is built first.
  ContentsRefreshTest() : project(test::add_project(guild, "acme/widgets")) {}

  // Posts the text as the bot in the Project channel, pins it, and gives back the post's id.
  std::uint64_t pinned(std::string_view text) {
    const auto id = guild.post(project.channel_id, MemoryBoard::kBotUserId, text);
    guild.set_pinned(project.channel_id, id);
    return id;
  }
  std::string composed() {
    auto text = board::compose_contents_post(guild, project, kContentsGuild, kContentsOwner);
    // A failed compose is recorded as a test failure but yields an empty string, so the test still
    // reaches its later checks.
    EXPECT_TRUE(text);
    return text ? *text : std::string();
  }
  Result<Lines> refresh() { return refresh_contents_of(guild, project); }
  // Dereferences the looked-up message without a check, so id must name a post that is still in
  // the Project channel.
  std::string content(std::uint64_t id) const { return guild.message(project.channel_id, id)->content; }

  MemoryBoard guild;
  board::ProjectBoard project;
};

TEST_F(ContentsRefreshTest, AChangedCountEditsThePostOnceAndAnEqualTextCostsNoWrite) {
  // The pinned post starts out equal to what the refresh would compose, so the first refresh has
  // nothing to change: no lines and no edit_text call.
  const auto post = pinned(composed());
  auto lines = refresh();
  ASSERT_TRUE(lines) << lines.error().full();
  EXPECT_TRUE(lines->empty());
  EXPECT_TRUE(guild.calls_of("edit_text").empty());

  // A card lands in Backlog: its count changes.
  guild.post(thread_of(project, "Backlog"), MemoryBoard::kBotUserId, "ref: acme/widgets#4");
  const std::string fresh = composed();
  // Guards the rest of the test: if the new card left the composed text unchanged, the edit checks
  // below would prove nothing.
  ASSERT_NE(content(post), fresh);
  // Clears the recorded calls so the size check below counts only this refresh's edit.
  guild.clear_calls();
  lines = refresh();
  ASSERT_TRUE(lines) << lines.error().full();
  EXPECT_EQ(*lines, Lines{"⚙widgets contents refreshed"});
  ASSERT_EQ(guild.calls_of("edit_text").size(), 1u);
  EXPECT_EQ(content(post), fresh);

  // A third refresh finds the post already equal to the composed text, so it neither writes nor
  // reports.
  guild.clear_calls();
  lines = refresh();
  ASSERT_TRUE(lines);
  EXPECT_TRUE(lines->empty());
  EXPECT_TRUE(guild.calls_of("edit_text").empty());
}

TEST_F(ContentsRefreshTest, OnlyTheFirstPinnedContentsPostIsEdited) {
  struct Case {
    const char* name;
    std::vector<std::string> pins;      // in the order they are pinned
    std::optional<std::size_t> edited;  // index into pins
  };
  // Going by these rows, a pin qualifies when its text starts with the bold heading, or when the
  // heading follows a first line that is a link heading. The heading placed elsewhere, or after a
  // leading space, does not count, and when two pins qualify the one pinned last is edited.
  const std::vector<Case> cases = {
      {"no pins", {}, std::nullopt},
      {"heading first", {"**Contents**\nold"}, 0},
      {"link heading holding the word", {"# [acme/widgets](https://github.com/acme/widgets)\n**Contents**\nold"}, 0},
      {"the word elsewhere", {"Read the **Contents** below"}, std::nullopt},
      {"a space before the heading", {" **Contents**"}, std::nullopt},
      {"two qualify: the newest pin comes first", {"**Contents** a", "**Contents** b"}, 1},
      {"another pin before it", {"**Contents** a", "rules"}, 0},
  };
  for (const auto& c : cases) {
    // Each row gets its own guild and Project, so pins and recorded calls from one row never reach
    // the next.
    MemoryBoard fresh_guild;
    const board::ProjectBoard p = test::add_project(fresh_guild, "acme/widgets");
    std::vector<std::uint64_t> ids;
    for (const auto& text : c.pins) {
      ids.push_back(fresh_guild.post(p.channel_id, MemoryBoard::kBotUserId, text));
      fresh_guild.set_pinned(p.channel_id, ids.back());
    }
    const auto lines = refresh_contents_of(fresh_guild, p);
    ASSERT_TRUE(lines) << c.name << ": " << lines.error().full();
    const auto edits = fresh_guild.calls_of("edit_text");
    if (!c.edited) {
      EXPECT_TRUE(lines->empty()) << c.name;
      EXPECT_TRUE(edits.empty()) << c.name;
      continue;
    }
    EXPECT_EQ(*lines, Lines{"⚙widgets contents refreshed"}) << c.name;
    ASSERT_EQ(edits.size(), 1u) << c.name;
    // The edit's second recorded argument is the message id as decimal text, which shows which pin
    // was written.
    EXPECT_EQ(edits[0].args[1], std::to_string(ids[*c.edited])) << c.name;
  }
}

TEST_F(ContentsRefreshTest, AnUnpinnedContentsPostIsLeftAlone) {
  // Posted but never pinned, so the refresh does not take it for the Contents post.
  const auto post = guild.post(project.channel_id, MemoryBoard::kBotUserId, "**Contents**\nold");
  const auto lines = refresh();
  ASSERT_TRUE(lines);
  EXPECT_TRUE(lines->empty());
  EXPECT_EQ(content(post), "**Contents**\nold");
  // Every recorded call must be a listing, which shows that the refresh wrote nothing.
  for (const auto& call : guild.calls()) EXPECT_TRUE(call.op.starts_with("list_")) << call.op;  // it only read
}

TEST_F(ContentsRefreshTest, AFailingCallEndsTheRefreshWithItsError) {
  const auto post = pinned("**Contents**\nold");
  struct Case {
    const char* op;
    std::uint64_t first_id;
  };
  // Each row fails one call the refresh makes. list_bot_posts is failed only for the releases
  // channel, list_role_member_ids (first_id 0) for any argument, and the other two only for the
  // Project channel.
  for (const Case c : {Case{"list_bot_posts", project.releases}, Case{"list_role_member_ids", 0},
                       Case{"list_pinned_bot_posts", project.channel_id}, Case{"edit_text", project.channel_id}}) {
    // Drops the previous row's scripted failure so that each row fails exactly one call.
    guild.clear_failures();
    if (c.first_id != 0)
      guild.fail(c.op, Error("HTTP 500: boom"), c.first_id);
    else
      guild.fail(c.op, Error("HTTP 500: boom"));
    const auto lines = refresh();
    ASSERT_FALSE(lines) << c.op;
    // The board's error comes back as the refresh's result unchanged, with no context wrapped
    // around it.
    EXPECT_EQ(lines.error().full(), "HTTP 500: boom") << c.op;
    // The post keeps its old text in every row, including the row where edit_text itself fails.
    EXPECT_EQ(content(post), "**Contents**\nold") << c.op;
  }
}

}  // namespace
}  // namespace tess::reconcile
