/*
 * Tests page_channel_history, which walks a channel's history newest first through a callable
 * taking an optional before cursor, and the filters that split HistoryMessages into bot posts,
 * thread notices and human messages. ScriptedChannel serves numbered pages and logs each cursor,
 * so the tests check both the ids gathered and the exact requests made, including on a failing
 * request, a repeated page and a page that jumps forward.
 */
#include "board/history.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace tess::board {
namespace {

struct Msg {
  std::uint64_t id = 0;
};

// A channel of `count` messages with ids count..1 (newest first) that answers
// pages as Discord does, or ignores `before` when told to, and records the
// cursor of every request.
struct ScriptedChannel {
  std::uint64_t count = 0;
  bool ignores_before = false;
  std::optional<std::size_t> fail_request;  // 0-based request that fails
  std::vector<std::optional<std::uint64_t>> cursors;

  Result<std::vector<Msg>> operator()(std::optional<std::uint64_t> before) {
    const std::size_t index = cursors.size();
    cursors.push_back(before);
    // Comparing the optional with index is true only when a failing request is set and this is it;
    // the cursor is logged before failing.
    if (fail_request == index) return fail("HTTP 500: server error");
    // A cursor asks for ids below it, so before=151 starts the page at 150; with no cursor, or
    // when cursors are ignored, the page starts at the newest id.
    std::uint64_t next = (before && !ignores_before) ? *before - 1 : count;
    if (next > count) next = count;
    std::vector<Msg> page;
    // Fills at most kHistoryPageSize ids and stops at id 1, so with pages of 100, as the expected
    // cursors assume, 250 messages come as 250..151, 150..51, then 50..1.
    for (; next > 0 && page.size() < kHistoryPageSize; --next) page.push_back(Msg{next});
    return page;
  }
};

std::vector<std::uint64_t> ids(const std::vector<Msg>& messages) {
  std::vector<std::uint64_t> out;
  for (const auto& m : messages) out.push_back(m.id);
  return out;
}

std::vector<std::uint64_t> descending(std::uint64_t from, std::uint64_t to) {
  std::vector<std::uint64_t> out;
  // The id > 0 check ends the loop at zero, where to == 0 would otherwise let the unsigned id
  // wrap.
  for (std::uint64_t id = from; id >= to && id > 0; --id) out.push_back(id);
  return out;
}

TEST(HistoryPaging, StopsRightForEveryHistoryLength) {
  using Cursors = std::vector<std::optional<std::uint64_t>>;
  struct Case {
    std::uint64_t count;
    bool ignores_before;
    Cursors cursors;
    std::vector<std::uint64_t> ids;
  };
  // A short page ends paging, while a full page sends one more request with the oldest id seen:
  // 100 messages give cursors {none, 1}, the second answer being empty, but 99 need only one.
  const Case cases[] = {
      {0, false, {std::nullopt}, {}},
      {1, false, {std::nullopt}, {1}},
      {99, false, {std::nullopt}, descending(99, 1)},
      {100, false, {std::nullopt, 1}, descending(100, 1)},
      {101, false, {std::nullopt, 2}, descending(101, 1)},
      {250, false, {std::nullopt, 151, 51}, descending(250, 1)},
      {300, false, {std::nullopt, 201, 101, 1}, descending(300, 1)},
      // The second page repeats the first: it is dropped and paging stops.
      {250, true, {std::nullopt, 151}, descending(250, 151)},
      {100, true, {std::nullopt, 1}, descending(100, 1)},
  };
  for (const auto& c : cases) {
    ScriptedChannel channel{c.count, c.ignores_before};
    auto history = page_channel_history(channel, [](const Msg& m) { return m.id; });
    ASSERT_TRUE(history) << c.count;
    EXPECT_EQ(ids(*history), c.ids) << c.count << " ignores_before=" << c.ignores_before;
    EXPECT_EQ(channel.cursors, c.cursors) << c.count << " ignores_before=" << c.ignores_before;
  }
}

TEST(HistoryPaging, AFailedPageFailsTheWholeRead) {
  // With 250 messages three requests are made (cursors none, 151, 51), so each index fails a real
  // request; its error comes back unchanged and no request follows.
  for (std::size_t failing : {0u, 1u, 2u}) {
    ScriptedChannel channel{250, false, failing};
    auto history = page_channel_history(channel, [](const Msg& m) { return m.id; });
    ASSERT_FALSE(history) << failing;
    EXPECT_EQ(history.error().chain(), std::vector<std::string>{"HTTP 500: server error"});
    EXPECT_EQ(channel.cursors.size(), failing + 1);
  }
}

TEST(HistoryPaging, APageThatGoesBackwardsStopsPaging) {
  // A page whose oldest id is above the cursor is not older history.
  std::vector<std::vector<Msg>> pages;
  std::vector<Msg> first;
  for (std::uint64_t id = 1000; id > 900; --id) first.push_back(Msg{id});
  pages.push_back(first);
  pages.push_back({Msg{5000}, Msg{4000}});
  std::size_t asked = 0;
  // pages.at throws on a third request, so asked == 2 also shows paging stopped after the forward
  // page.
  auto history =
      page_channel_history([&](std::optional<std::uint64_t>) -> Result<std::vector<Msg>> { return pages.at(asked++); },
                           [](const Msg& m) { return m.id; });
  ASSERT_TRUE(history);
  EXPECT_EQ(history->size(), 100u);
  EXPECT_EQ(asked, 2u);
}

constexpr std::uint64_t kBot = 900;

HistoryMessage message(std::uint64_t id, std::uint64_t author, bool bot, int type, std::string content = "text") {
  HistoryMessage m;
  m.id = id;
  m.author_id = author;
  m.author_name = "user" + std::to_string(author);
  m.author_bot = bot;
  m.type = type;
  m.content = std::move(content);
  return m;
}

// A bot's history mixing every kind of message the filters tell apart.
std::vector<HistoryMessage> mixed_history() {
  // Ids 9 down to 1 mix the bot's posts, thread notices by the bot and by a person, pin notices
  // and a post by another bot (author 77).
  return {
      message(9, kBot, true, kMessageReply, "reply"),
      message(8, kBot, true, kMessageThreadCreated, "Backlog 0"),
      message(7, 5, false, kMessageDefault, "a seed"),
      message(6, kBot, true, kMessagePinNotice, ""),
      message(5, 77, true, kMessageDefault, "another bot"),
      message(4, 5, false, kMessagePinNotice, ""),
      message(3, kBot, true, kMessageDefault, "plain"),
      message(2, 5, false, kMessageThreadCreated, "their thread"),
      message(1, kBot, true, kMessageThreadCreated, "Seeds 0"),
  };
}

TEST(HistoryFilters, EachFilterKeepsItsMessagesInHistoryOrder) {
  std::vector<std::uint64_t> post_ids;
  // Bot posts are kBot's reply (9) and default (3) messages only; its notices and the other bot's
  // post are left out.
  for (const auto& post : keep_bot_posts(mixed_history(), kBot)) post_ids.push_back(post.id);
  EXPECT_EQ(post_ids, (std::vector<std::uint64_t>{9, 3}));

  EXPECT_EQ(keep_thread_notices(mixed_history(), kBot), (std::vector<std::uint64_t>{8, 1}));

  // Every message by a non-bot author is kept whatever its type, even pin notice 4 with empty
  // content, as name, content and id.
  const std::vector<HumanMessage> humans{{"user5", "a seed", 7}, {"user5", "", 4}, {"user5", "their thread", 2}};
  EXPECT_EQ(filter_fetched_messages(mixed_history()), humans);
}

TEST(HistoryFilters, BotPostKeepsUnicodeReactionsAndTheCard) {
  HistoryMessage m = message(42, kBot, true, kMessageDefault, "");
  // The reaction whose second field is true is dropped; the two Unicode ones keep their count and
  // last field, in order.
  m.reactions = {{"🎒", false, 3, true}, {"party", true, 2, false}, {"🎯", false, 1, false}};
  Card card;
  card.title = "#7 Title";
  m.card = card;
  const BotPost expected{"", {{"🎒", 3, true}, {"🎯", 1, false}}, card, 42};
  EXPECT_EQ(bot_post_from_message(std::move(m)), expected);

  const BotPost plain{"plain", {}, std::nullopt, 3};
  auto posts = keep_bot_posts({message(3, kBot, true, kMessageDefault, "plain")}, kBot);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0], plain);
}

}  // namespace
}  // namespace tess::board
