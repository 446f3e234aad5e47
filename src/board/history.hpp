#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "board/board_records.hpp"
#include "board/card.hpp"
#include "core/error.hpp"

// Reading a channel's or thread's whole history page by page, and the filters
// that turn a history into the bot's posts, its thread notices or the
// messages people wrote.
namespace tess::board {

// Discord's message types the filters tell apart.
inline constexpr int kMessageDefault = 0;
inline constexpr int kMessagePinNotice = 6;       // CHANNEL_PINNED_MESSAGE
inline constexpr int kMessageThreadCreated = 18;  // THREAD_CREATED
inline constexpr int kMessageReply = 19;

// One reaction of a message as Discord reports it.
struct MessageReaction {
  std::string emoji;    // the unicode emoji, or a custom emoji's name
  bool custom = false;  // a custom guild emoji (it has an id)
  std::uint64_t count = 0;
  bool me = false;
  bool operator==(const MessageReaction&) const = default;
};

// One message of a history with the fields the filters read. Whoever reads
// Discord fills `card` from the message's first embed (none when it is not a
// card), so the filters stay free of Discord's own records.
struct HistoryMessage {
  std::uint64_t id = 0;
  std::uint64_t author_id = 0;
  std::string author_name;  // the account name
  bool author_bot = false;
  int type = kMessageDefault;
  std::string content;
  std::vector<MessageReaction> reactions;
  std::optional<Card> card;
  bool pinned = false;  // pinned in its channel
  bool operator==(const HistoryMessage&) const = default;
};

// Messages asked for in one history request; a shorter page is the last.
inline constexpr std::size_t kHistoryPageSize = 100;

// The whole history, newest first. `fetch_page(before)` returns one page of
// at most kHistoryPageSize messages older than `before` (the newest when
// none), newest first, or an error; `id_of(message)` is a message's id.
// Paging stops at an empty or short page, and also at a page whose oldest
// message is not older than the cursor (a server that ignores `before`): that
// page is dropped. Any failed request fails the whole read; nothing gathered
// is returned.
template <class FetchPage, class IdOf>
auto page_channel_history(FetchPage&& fetch_page, IdOf&& id_of)
    -> decltype(fetch_page(std::optional<std::uint64_t>{})) {
  using Page = typename decltype(fetch_page(std::optional<std::uint64_t>{}))::value_type;
  Page history;
  std::optional<std::uint64_t> cursor;
  while (true) {
    auto page = fetch_page(cursor);
    if (!page) return tl::unexpected(std::move(page).error());
    if (page->empty()) break;
    const std::uint64_t oldest = id_of(page->back());
    if (cursor && oldest >= *cursor) break;
    const bool last = page->size() < kHistoryPageSize;
    for (auto& message : *page) history.push_back(std::move(message));
    if (last) break;
    cursor = oldest;
  }
  return history;
}

// The post as the board sees it: content, unicode-emoji reactions in order
// (custom ones left out), the card, the id. Takes the message over.
BotPost bot_post_from_message(HistoryMessage&& message);

// The bot's own plain messages and replies, in order, as posts; its system
// notices (pins, thread-created) are never posts.
std::vector<BotPost> keep_bot_posts(std::vector<HistoryMessage>&& messages, std::uint64_t bot_user_id);

// The ids of the bot's own thread-created notices, in order.
std::vector<std::uint64_t> keep_thread_notices(const std::vector<HistoryMessage>& messages, std::uint64_t bot_user_id);

// Every message whose author is not a bot, system messages a person caused
// included, in order, with its unicode-emoji reactions.
std::vector<HumanMessage> filter_fetched_messages(std::vector<HistoryMessage>&& messages);

}  // namespace tess::board
