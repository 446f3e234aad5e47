/*
 * Tests Seed capture: a guild message starting with "#" in a Project channel gets Type reactions,
 * an entry in the Seeds thread and a note in Updates. SeedCaptureTest::say posts the text into the
 * memory board, clears the recorded calls and hands a matching MESSAGE_CREATE to on_message, so
 * only the handler's own calls are left to check. The tests check the order of those calls, how
 * the titles are derived, which messages are ignored, and which failures are logged or passed
 * over.
 */
#include "interactions/seed_capture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/links.hpp"
#include "unit/interactions/interactions_fixture.hpp"

namespace tess::interactions::test {
namespace {

using Call = fakes::MemoryBoard::Call;

class SeedCaptureTest : public InteractionsTest {
 protected:
  static constexpr std::uint64_t kPerson = 42;

  // Posts the message in the memory guild and hands its MESSAGE_CREATE to the handler.
  std::uint64_t say(std::uint64_t channel, const std::string& text, bool bot = false,
                    std::optional<std::uint64_t> guild = kGuild) {
    // The message is posted before the event so the handler can find it in the memory board.
    const std::uint64_t id = memory_->post(channel, kPerson, text);
    discord::MessageCreate event;
    event.message.id = id;
    event.message.channel_id = channel;
    event.message.author = discord::User{kPerson, "pat", std::nullopt, bot};
    event.message.content = text;
    event.guild_id = guild;
    // Clearing after the post keeps the post itself out of the recorded calls.
    memory_->clear_calls();
    on_message(hub_, event);
    return id;
  }
  std::string link(std::uint64_t channel, std::uint64_t message) const {
    return board::message_link(kGuild, channel, message);
  }
};

TEST_F(SeedCaptureTest, ASeedIsReactedMirroredAndAnnounced) {
  // Leading spaces, the "#" and the space after it are stripped, and only the first line is used,
  // so the title is "Faster search".
  const std::uint64_t seed = say(project_.channel_id, "  # Faster search\nwith more detail");
  const auto seeds = memory_->messages(project_.seeds);
  const auto updates = memory_->messages(project_.updates);
  ASSERT_EQ(seeds.size(), 1U);
  ASSERT_EQ(updates.size(), 1U);
  EXPECT_EQ(seeds[0].content, "- [seed](" + link(project_.channel_id, seed) + ") — Faster search");
  // The Updates note links to the Seeds entry, not to the Seed itself.
  EXPECT_EQ(updates[0].content, "🌱 [new seed](" + link(project_.seeds, seeds[0].id) + ") — Faster search");

  const std::string at = std::to_string(project_.channel_id);
  const std::string id = std::to_string(seed);
  // Order matters: all five reactions on the Seed come first, then the Seeds entry, then the
  // Updates note.
  const std::vector<Call> expected{
      {"add_reaction", {at, id, "🐛"}},
      {"add_reaction", {at, id, "🔧"}},
      {"add_reaction", {at, id, "➕"}},
      {"add_reaction", {at, id, "✨"}},
      {"add_reaction", {at, id, "💡"}},
      {"send_text", {std::to_string(project_.seeds), seeds[0].content}},
      {"send_text", {std::to_string(project_.updates), updates[0].content}},
  };
  EXPECT_EQ(memory_->calls(), expected);
  EXPECT_EQ(log(), "") << "a captured Seed logs nothing";
}

TEST_F(SeedCaptureTest, TitlesOfTheMirrorEntryAndNote) {
  // A lone "#" gives an empty title, so both texts end with the separator alone.
  say(project_.channel_id, "#");
  say(project_.channel_id, "#See [docs](x)\nmore");
  const auto seeds = memory_->messages(project_.seeds);
  const auto updates = memory_->messages(project_.updates);
  ASSERT_EQ(seeds.size(), 2U);
  ASSERT_EQ(updates.size(), 2U);
  EXPECT_TRUE(seeds[0].content.ends_with(") — ")) << seeds[0].content;
  EXPECT_TRUE(updates[0].content.ends_with(") — ")) << updates[0].content;
  // "[docs](x)" comes out as "[docs] (x)": a space splits "](" so the title no longer forms a
  // Markdown link inside the entry.
  EXPECT_TRUE(seeds[1].content.ends_with(") — See [docs] (x)")) << seeds[1].content;
  EXPECT_TRUE(updates[1].content.ends_with(") — See [docs] (x)")) << updates[1].content;
}

TEST_F(SeedCaptureTest, OtherMessagesGetNothing) {
  struct Case {
    const char* name;
    std::uint64_t channel;
    std::string text;
    bool bot;
    std::optional<std::uint64_t> guild;
  };
  // Refused: "#edit" and "#<" forms, text without a leading hash, bot authors, another guild,
  // direct messages (no guild), the Project's own threads, and channels of no Project.
  const Case cases[] = {
      {"#edit in the Project channel", project_.channel_id, "#edit new title", false, kGuild},
      {"the tag shortform", project_.channel_id, "#< view #5 #>", false, kGuild},
      {"no hash", project_.channel_id, "hello #5", false, kGuild},
      {"a bot's message", project_.channel_id, "# bot idea", true, kGuild},
      {"another guild", project_.channel_id, "# idea", false, kGuild + 1},
      {"a direct message", project_.channel_id, "# idea", false, std::nullopt},
      {"the Updates thread", project_.updates, "# idea", false, kGuild},
      {"the Seeds thread", project_.seeds, "# idea", false, kGuild},
      {"a State thread", backlog(), "# idea", false, kGuild},
      {"a channel of no Project", memory_->add_channel("general"), "# idea", false, kGuild},
  };
  for (const auto& c : cases) {
    say(c.channel, c.text, c.bot, c.guild);
    // An empty call list works as a check because say clears calls just before the handler runs.
    EXPECT_TRUE(memory_->calls().empty()) << c.name;
  }
  // With no board, even a well-formed Seed in the Project channel does nothing and logs nothing.
  set_board(std::nullopt);
  say(project_.channel_id, "# before provisioning");
  EXPECT_TRUE(memory_->calls().empty());
  EXPECT_EQ(log(), "");
}

TEST_F(SeedCaptureTest, FailuresOnTheWay) {
  // A refused reaction is dropped; the others and the posts still go.
  memory_->fail("add_reaction", Error("Discord API error 403: Missing Access (code 50001)"), std::nullopt, 2);
  say(project_.channel_id, "# one");
  // All five reactions are still attempted, and both posts still go out.
  EXPECT_EQ(memory_->calls_of("add_reaction").size(), 5U);
  EXPECT_EQ(memory_->messages(project_.seeds).size(), 1U);
  EXPECT_EQ(memory_->messages(project_.updates).size(), 1U);
  // Refused reactions are not logged.
  EXPECT_EQ(log(), "");

  // The Seeds thread refuses: one line and no note.
  memory_->fail("send_text", Error("Discord API error 403: Missing Access (code 50001)"), project_.seeds, 1);
  say(project_.channel_id, "# two");
  // The Seeds send fails, so no Updates note is posted: the count stays at the first Seed's one.
  EXPECT_EQ(memory_->messages(project_.updates).size(), 1U);
  EXPECT_EQ(log_lines(),
            std::vector<std::string>{"seeds entry failed: Discord API error 403: Missing Access (code 50001)"});

  // The Updates thread refuses: the entry stays.
  memory_->fail("send_text", Error("Discord API error 500: down"), project_.updates, 1);
  say(project_.channel_id, "# three");
  // The Updates note fails but the Seeds entry was already posted, so there are two entries.
  EXPECT_EQ(memory_->messages(project_.seeds).size(), 2U);
  EXPECT_EQ(log_lines().back(), "capture updates note failed: Discord API error 500: down");
}

}  // namespace
}  // namespace tess::interactions::test
