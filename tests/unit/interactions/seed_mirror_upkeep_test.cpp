/*
 * Tests how Seed mirror entries in the Seeds thread follow edits and deletions of their Seeds.
 * seed_with_entry posts a Seed and its entry, rendered by render_seed_mirror_entry as capture
 * would leave it. edit and deletion build MESSAGE_UPDATE and MESSAGE_DELETE events for that Seed,
 * defaulting to the Project channel, and hand them to on_message_update and on_message_delete. The
 * tests check when an entry is rewritten or removed, which updates and deletions cost no write or
 * even no listing, and which failures are logged.
 */
#include "interactions/seed_mirror_upkeep.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "board/links.hpp"
#include "board/seed_texts.hpp"
#include "unit/interactions/interactions_fixture.hpp"

namespace tess::interactions::test {
namespace {

class SeedMirrorUpkeepTest : public InteractionsTest {
 protected:
  static constexpr std::uint64_t kAuthor = 42;

  // A Seed in the Project channel with its mirror entry, as capture leaves them.
  void seed_with_entry(const std::string& text) {
    // seed_ and entry_ are kept for the event builders and for checks; calls are cleared so the
    // setup posts are not counted.
    seed_ = memory_->post(project_.channel_id, kAuthor, text);
    entry_ =
        memory_->post(project_.seeds, kBot, board::render_seed_mirror_entry(kGuild, project_.channel_id, seed_, text));
    memory_->clear_calls();
  }
  // The author is the non-bot kAuthor; a channel of 0 means the Project channel. Tests change
  // single fields of the result to build other cases.
  discord::MessageUpdate edit(std::optional<std::string> content, std::uint64_t channel = 0) const {
    discord::MessageUpdate event;
    event.id = seed_;
    event.channel_id = channel == 0 ? project_.channel_id : channel;
    event.guild_id = kGuild;
    event.content = std::move(content);
    event.author = discord::User{kAuthor, "pat", std::nullopt, false};
    return event;
  }
  discord::MessageDelete deletion(std::uint64_t message, std::uint64_t channel = 0) const {
    return discord::MessageDelete{message, channel == 0 ? project_.channel_id : channel, kGuild};
  }
  // Dereferences the lookup, so it expects the entry to still exist.
  std::string entry_text() const { return memory_->message(project_.seeds, entry_)->content; }
  // Counts only messages whose type is 0 in the Seeds thread.
  std::size_t texts_in_seeds() const {
    std::size_t count = 0;
    for (const auto& m : memory_->messages(project_.seeds)) count += m.type == 0 ? 1 : 0;
    return count;
  }
  std::string seed_link() const { return board::message_link(kGuild, project_.channel_id, seed_); }

  // 0 until seed_with_entry sets them.
  std::uint64_t seed_ = 0;
  std::uint64_t entry_ = 0;
};

TEST_F(SeedMirrorUpkeepTest, EditingTheFirstLineRewritesTheEntryAndALaterLineCostsNoCall) {
  seed_with_entry("#Fast search\nwith filters");
  // The first line changed, so the entry is rewritten with the new title through exactly one
  // edit_text.
  on_message_update(hub_, edit("#Faster search\nwith filters"));
  EXPECT_EQ(entry_text(), "- [seed](" + seed_link() + ") — Faster search");
  EXPECT_EQ(board_writes(),
            (std::vector<fakes::MemoryBoard::Call>{
                {"edit_text", {std::to_string(project_.seeds), std::to_string(entry_), entry_text()}}}));

  memory_->clear_calls();
  // Only a later line changed: the Seeds thread is still listed once, but the rendered entry
  // equals the stored one, so nothing is written.
  on_message_update(hub_, edit("#Faster search\nwith filters and sorting"));
  EXPECT_EQ(memory_->calls_of("list_bot_posts").size(), 1u);
  EXPECT_TRUE(board_writes().empty());
  EXPECT_EQ(log(), "");
}

TEST_F(SeedMirrorUpkeepTest, UpdatesThatLeaveTheEntryAlone) {
  struct Case {
    const char* name;
    discord::MessageUpdate event;
  };
  seed_with_entry("#Fast search");
  const std::string before = entry_text();
  // by_bot, other_guild and no_guild each break a single condition; unknown points at a new plain
  // message that has no entry.
  auto by_bot = edit("#Bot title");
  by_bot.author->bot = true;
  auto other_guild = edit("#Other guild");
  other_guild.guild_id = kGuild + 1;
  auto no_guild = edit("#Direct");
  no_guild.guild_id.reset();
  auto unknown = edit("#Never captured");
  unknown.id = memory_->post(project_.channel_id, kAuthor, "plain");
  const Case cases[] = {
      {"no longer a Seed", edit("Fast search")},
      {"now an #edit", edit("#edit Fast search")},
      {"no content in the update", edit(std::nullopt)},
      {"a bot's message", by_bot},
      {"another guild", other_guild},
      {"a direct message", no_guild},
      {"in the Updates thread", edit("#Elsewhere", project_.updates)},
      {"in a State thread", edit("#Elsewhere", backlog())},
      {"a channel of no Project", edit("#Elsewhere", memory_->add_channel("general"))},
      {"a message with no entry", unknown},
  };
  for (const auto& c : cases) {
    memory_->clear_calls();
    on_message_update(hub_, c.event);
    EXPECT_TRUE(board_writes().empty()) << c.name;
    // The entry text must be byte-identical after every case.
    EXPECT_EQ(entry_text(), before) << c.name;
  }
  // No case creates an entry, even when the new text is a Seed.
  EXPECT_EQ(texts_in_seeds(), 1u) << "no entry is ever made on an edit";

  // Before READY (no identity) an update makes no call at all, not even a listing.
  set_identity(std::nullopt);
  memory_->clear_calls();
  on_message_update(hub_, edit("#Before READY"));
  EXPECT_TRUE(memory_->calls().empty());
  EXPECT_EQ(log(), "");
}

TEST_F(SeedMirrorUpkeepTest, ARefusedListingIsLoggedAndARefusedRewriteDropped) {
  seed_with_entry("#Fast search");
  // The listing fails once, and that failure is logged with its prefix.
  memory_->fail("list_bot_posts", Error("Discord API error 500: down"), project_.seeds, 1);
  on_message_update(hub_, edit("#Faster search"));
  EXPECT_EQ(log_lines(), std::vector<std::string>{"seed edit mirror failed: Discord API error 500: down"});

  // The rewrite fails once; it is not logged, so the count stays at 1, and the entry keeps the old
  // title.
  memory_->fail("edit_text", Error("Discord API error 403: Missing Access (code 50001)"), project_.seeds, 1);
  on_message_update(hub_, edit("#Faster search"));
  EXPECT_EQ(log_lines().size(), 1u);
  EXPECT_TRUE(entry_text().ends_with("— Fast search"));
}

TEST_F(SeedMirrorUpkeepTest, DeletingASeedDeletesItsNewestEntryAndLogsIt) {
  seed_with_entry("#Fast search");
  // A second bot post linking the same Seed, posted after the entry: deletion removes only this
  // newest one.
  const std::uint64_t newer = memory_->post(project_.seeds, kBot, "again: [seed](" + seed_link() + ")");
  memory_->clear_calls();
  on_message_delete(hub_, deletion(seed_));
  EXPECT_EQ(board_writes(), (std::vector<fakes::MemoryBoard::Call>{
                                {"delete_message", {std::to_string(project_.seeds), std::to_string(newer)}}}));
  // Unlike edits, a successful deletion is logged.
  EXPECT_EQ(log_lines(), std::vector<std::string>{"seed " + std::to_string(seed_) + " deleted — mirror entry cleared"});
}

TEST_F(SeedMirrorUpkeepTest, DeletionsThatFindNoEntry) {
  seed_with_entry("#Fast search");
  const std::uint64_t plain = memory_->post(project_.channel_id, kAuthor, "hello");
  struct Case {
    const char* name;
    discord::MessageDelete event;
    std::size_t listings;
  };
  auto other_guild = deletion(seed_);
  other_guild.guild_id = kGuild + 1;
  // listings holds the expected number of Seeds-thread scans: a plain message in the Project
  // channel still costs one, while threads, channels of no Project and other guilds cost none.
  const Case cases[] = {
      {"a message that was no Seed", deletion(plain), 1},
      {"in a Project thread", deletion(seed_, project_.updates), 0},
      {"in a channel of no Project", deletion(seed_, memory_->add_channel("general")), 0},
      {"another guild", other_guild, 0},
  };
  for (const auto& c : cases) {
    memory_->clear_calls();
    on_message_delete(hub_, c.event);
    EXPECT_EQ(memory_->calls_of("list_bot_posts").size(), c.listings) << c.name;
    EXPECT_TRUE(board_writes().empty()) << c.name;
  }
  // With no identity, a deletion makes no call and logs nothing.
  set_identity(std::nullopt);
  memory_->clear_calls();
  on_message_delete(hub_, deletion(seed_));
  EXPECT_TRUE(memory_->calls().empty());
  EXPECT_EQ(log(), "");
}

TEST_F(SeedMirrorUpkeepTest, DeletionFailuresAreLogged) {
  seed_with_entry("#Fast search");
  // Each failure is set for one call: the first deletion's listing fails, the second deletion's
  // delete fails, and both are logged with different prefixes.
  memory_->fail("list_bot_posts", Error("Discord API error 500: down"), project_.seeds, 1);
  on_message_delete(hub_, deletion(seed_));
  memory_->fail("delete_message", Error("Discord API error 403: Missing Access (code 50001)"), project_.seeds, 1);
  on_message_delete(hub_, deletion(seed_));
  EXPECT_EQ(log_lines(), (std::vector<std::string>{
                             "mirror delete scan failed: Discord API error 500: down",
                             "mirror delete failed: Discord API error 403: Missing Access (code 50001)",
                         }));
  EXPECT_TRUE(memory_->message(project_.seeds, entry_).has_value()) << "the entry stays";
}

}  // namespace
}  // namespace tess::interactions::test
