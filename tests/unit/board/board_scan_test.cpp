// The board scan over an in-memory board holding one Project's threads.
#include "board/board_scan.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fakes/memory_board.hpp"
#include "support/project_board.hpp"

namespace tess::board {
namespace {

using fakes::MemoryBoard;
using test::thread_of;

// Every field but the footer is fixed. The footer is where the scan looks for the reference.
Card card(std::string footer) {
  Card c;
  c.title = "#5 | Widget";
  c.url = "https://github.com/acme/widgets/issues/5";
  c.description = "`bugfix` · `backlog`";
  c.footer = std::move(footer);
  c.color = 0x123456;
  return c;
}

// Each test gets its own in-memory guild with "acme/widgets" added. The project is read from the
// guild while the fixture is being built.
class BoardScanTest : public ::testing::Test {
 protected:
  BoardScanTest() : project(test::add_project(guild, "acme/widgets")) {}

  // Posts are made as the bot user. A person's post in a card thread is not returned by the
  // bot-post listing the scan uses.
  std::uint64_t bot_post(std::uint64_t thread, std::string content, std::optional<Card> c = std::nullopt) {
    return guild.post(thread, MemoryBoard::kBotUserId, content, 0, std::move(c));
  }
  Result<BoardScan> scan() { return scan_board_posts(guild, project); }

  // guild must stay declared before project, because members are initialised in declaration order
  // and project's initialiser reads guild.
  MemoryBoard guild;
  ProjectBoard project;
};

// The posts for #5 are grouped in thread order, Backlog before Done, even though the Done post was
// made first. Inside Backlog the newer post comes first. The newer footer's padding is trimmed
// before parsing, while the card itself is kept as posted.
TEST_F(BoardScanTest, GroupsPostsByNumberInThreadOrderThenNewestFirst) {
  const auto backlog = thread_of(project, "Backlog");
  const auto done = thread_of(project, "Done");
  const auto done_post = bot_post(done, "", card("acme/widgets#5 · done"));
  const auto older = bot_post(backlog, "", card("acme/widgets#5 · backlog"));
  const auto newer = bot_post(backlog, "", card("  acme/widgets#5  "));
  // One reaction comes from the bot and one from user 77. They are expected as a single entry with
  // count 2.
  guild.react(backlog, newer, MemoryBoard::kBotUserId, "🎒");
  guild.react(backlog, newer, 77, "🎒");
  const auto in_milestones = bot_post(project.active_milestones, "", card("acme/widgets#8 · Milestone"));
  // A post with no card is grouped by its "ref: " line. It carries no reactions and no card.
  const auto plain = bot_post(project.inactive_milestones, "ref: acme/widgets#9\nmore");

  auto result = scan();
  ASSERT_TRUE(result) << result.error().full();
  EXPECT_TRUE(result->notes.empty());
  // Numbers 5, 8 and 9 each get a group.
  ASSERT_EQ(result->posts.size(), 3u);
  const auto& five = result->posts.at(5);
  ASSERT_EQ(five.size(), 3u);
  EXPECT_EQ(five[0], (BoardPost{"Backlog", {{"🎒", 2, true}}, card("  acme/widgets#5  "), backlog, newer}));
  EXPECT_EQ(five[1].message_id, older);
  EXPECT_EQ(five[2].thread_name, "Done");
  EXPECT_EQ(five[2].thread_id, done);
  EXPECT_EQ(five[2].message_id, done_post);
  EXPECT_EQ(result->posts.at(8).front().thread_name, "Active Milestones");
  EXPECT_EQ(result->posts.at(8).front().message_id, in_milestones);
  EXPECT_EQ(result->posts.at(9).front(),
            (BoardPost{"Inactive Milestones", {}, std::nullopt, project.inactive_milestones, plain}));
}

// Only the state threads and then the two milestone threads are listed, each once and in that
// order. The channel, seeds, updates and releases threads are never read, even though they hold
// ref posts.
TEST_F(BoardScanTest, ReadsEachCardThreadOnceAndNothingElse) {
  for (const auto id : {project.channel_id, project.seeds, project.updates, project.releases})
    bot_post(id, "ref: acme/widgets#1");
  guild.post(thread_of(project, "WIP"), 4242, "ref: acme/widgets#2");  // a person's message

  auto result = scan();
  ASSERT_TRUE(result) << result.error().full();
  EXPECT_TRUE(result->posts.empty());
  EXPECT_TRUE(result->notes.empty());
  std::vector<std::string> read;
  // The fake records every board call. Each one here must be a bot-post listing, and its first
  // argument is the thread id as decimal text.
  for (const auto& call : guild.calls()) {
    EXPECT_EQ(call.op, "list_bot_posts");
    read.push_back(call.args.at(0));
  }
  std::vector<std::string> expected;
  for (const auto& [name, id] : project.state_threads) expected.push_back(std::to_string(id));
  expected.push_back(std::to_string(project.active_milestones));
  expected.push_back(std::to_string(project.inactive_milestones));
  EXPECT_EQ(read, expected);
}

// Each case runs on a fresh board, so its posts and notes stand alone. A "staging:" footer is
// skipped without a note. A ref that does not parse gives an orphan note. A ref to another owner
// or repository gives a foreign note. An unreadable footer falls back to the ref line.
TEST_F(BoardScanTest, PostsLeftAloneGetANoteStagingPostsNone) {
  struct Case {
    const char* name;
    const char* thread;
    std::string content;
    std::optional<Card> card;
    std::optional<std::uint64_t> grouped;  // the number it is grouped under
    std::string note;                      // "{id}" stands for the post's id
  };
  const std::vector<Case> cases = {
      {"staging post with a ref line", "Backlog", "ref: acme/widgets#3", card("staging:42 · x"), std::nullopt, ""},
      {"staging marker is case-sensitive", "Backlog", "", card("Staging:42"), std::nullopt,
       "⚙widgets/Backlog: bot post {id} has no parseable ref — left alone (orphan)"},
      {"owner case is not folded", "Eval", "", card("Acme/Widgets#5 · backlog"), std::nullopt,
       "⚙widgets/Eval: bot post {id} refs foreign Acme/Widgets#5 — left alone"},
      {"another repository by ref line", "Eval", "ref: acme/gadgets#6", std::nullopt, std::nullopt,
       "⚙widgets/Eval: bot post {id} refs foreign acme/gadgets#6 — left alone"},
      {"footer unreadable, ref line good", "WIP", "title\nref: acme/widgets#7", card("release: v1"), 7, ""},
      {"plain text without ref", "WIP", "hello", std::nullopt, std::nullopt,
       "⚙widgets/WIP: bot post {id} has no parseable ref — left alone (orphan)"},
      {"malformed first ref line", "WIP", "ref: nope\nref: acme/widgets#8", std::nullopt, std::nullopt,
       "⚙widgets/WIP: bot post {id} has no parseable ref — left alone (orphan)"},
  };
  for (const auto& c : cases) {
    // The fixture's guild is not used here, so posts from earlier cases cannot leak into later
    // ones.
    MemoryBoard fresh;
    const ProjectBoard p = test::add_project(fresh, "acme/widgets");
    const auto id = fresh.post(thread_of(p, c.thread), MemoryBoard::kBotUserId, c.content, 0, c.card);
    auto result = scan_board_posts(fresh, p);
    ASSERT_TRUE(result) << c.name;
    if (c.grouped) {
      ASSERT_EQ(result->posts.size(), 1u) << c.name;
      EXPECT_EQ(result->posts.at(*c.grouped).front().message_id, id) << c.name;
    } else {
      EXPECT_TRUE(result->posts.empty()) << c.name;
    }
    std::vector<std::string> notes;
    if (!c.note.empty()) {
      std::string note = c.note;
      // Puts the real message id where "{id}" stands. A case with an empty note expects no notes
      // at all.
      note.replace(note.find("{id}"), 4, std::to_string(id));
      notes.push_back(note);
    }
    EXPECT_EQ(result->notes, notes) << c.name;
  }
}

// Notes follow scan order, not posting order. Backlog comes first with its newest post first, then
// Done, then Inactive Milestones.
TEST_F(BoardScanTest, NotesFollowScanOrder) {
  const auto orphan_done = bot_post(thread_of(project, "Done"), "x");
  const auto orphan_new = bot_post(thread_of(project, "Backlog"), "y");
  const auto foreign = bot_post(project.inactive_milestones, "", card("o/r#1"));
  const auto orphan_newest = bot_post(thread_of(project, "Backlog"), "z");
  auto result = scan();
  ASSERT_TRUE(result) << result.error().full();
  const auto orphan = [](std::string thread, std::uint64_t id) {
    return "⚙widgets/" + thread + ": bot post " + std::to_string(id) + " has no parseable ref — left alone (orphan)";
  };
  EXPECT_EQ(
      result->notes,
      (std::vector<std::string>{
          orphan("Backlog", orphan_newest), orphan("Backlog", orphan_new), orphan("Done", orphan_done),
          "⚙widgets/Inactive Milestones: bot post " + std::to_string(foreign) + " refs foreign o/r#1 — left alone"}));
}

// The card always refs "acme/widgets#5" while the project's owner/repo is swapped. Any case change
// in either part, or the same letters split at a different "/", makes the ref foreign.
TEST_F(BoardScanTest, OwnerAndRepositoryMustBothEqualTheProjectsByteForByte) {
  const auto post = bot_post(thread_of(project, "Backlog"), "", card("acme/widgets#5"));
  // The last one has the same bytes but its "/" elsewhere.
  for (const std::string text : {"Acme/widgets", "acme/Widgets", "acme/widget", "acm/ewidgets"}) {
    project.project = config::test::owner_repo(text);
    auto result = scan();
    ASSERT_TRUE(result) << text;
    EXPECT_TRUE(result->posts.empty()) << text;
    EXPECT_EQ(result->notes, (std::vector<std::string>{"⚙widgets/Backlog: bot post " + std::to_string(post) +
                                                       " refs foreign acme/widgets#5 — left alone"}))
        << text;
  }
}

// The failure is set only for the Done thread's id, so the listings before it succeed. The error
// text is passed through unchanged, and no partial scan is returned.
TEST_F(BoardScanTest, AFailedListingEndsTheScanWithItsError) {
  bot_post(thread_of(project, "Backlog"), "", card("acme/widgets#5"));
  guild.fail("list_bot_posts", Error("Discord API error 500: boom"), thread_of(project, "Done"));
  auto result = scan();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().full(), "Discord API error 500: boom");
  EXPECT_EQ(guild.calls_of("list_bot_posts").size(), 6u);  // Backlog to Done, then nothing more
}

}  // namespace
}  // namespace tess::board
