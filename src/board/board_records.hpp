#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "board/card.hpp"

// The records the board operations hand back: plain values owned by the
// caller, copied out of Discord's answers.
namespace tess::board {

// One channel of the guild.
struct ChannelInfo {
  std::optional<std::uint64_t> parent_id;  // the category it sits in; none outside a category and for categories
  std::string name;                        // as Discord sends it
  std::uint64_t id = 0;
  bool is_category = false;
  bool operator==(const ChannelInfo&) const = default;
};

// One thread of a channel.
struct ThreadInfo {
  std::string name;
  std::uint64_t id = 0;
  // The hide time in minutes; none when the thread carries no metadata or 0.
  std::optional<std::uint16_t> auto_archive_minutes;
  // Where the thread was found: the channel's archived public threads (true)
  // or the guild's active threads (false); not the thread's own flag.
  bool archived = false;
  bool operator==(const ThreadInfo&) const = default;
};

// One unicode-emoji reaction of a message.
struct ReactionCount {
  std::string emoji;
  std::uint64_t count = 0;
  bool me = false;  // whether the bot itself reacted with it
  bool operator==(const ReactionCount&) const = default;
};

// The reaction with this emoji, or null when there is none.
const ReactionCount* find_reaction(std::span<const ReactionCount> reactions, std::string_view emoji);

// Whether the bot itself reacted with this emoji.
bool bot_reacted(std::span<const ReactionCount> reactions, std::string_view emoji);

// One post of the bot, as read back.
struct BotPost {
  std::string content;                   // a card posted by send_card has none
  std::vector<ReactionCount> reactions;  // unicode emoji only, in the message's order
  std::optional<Card> card;              // read from the first embed; none when the post is not a card
  std::uint64_t id = 0;                  // the message id
  bool operator==(const BotPost&) const = default;
};

// One message a person wrote in a channel or thread, as the board reads it back.
struct HumanMessage {
  std::string author_name;  // the account name, not a nickname or display name
  std::string content;
  std::uint64_t id = 0;                  // the message id
  std::vector<ReactionCount> reactions;  // unicode emoji only, in the message's order
  bool operator==(const HumanMessage&) const = default;
};

// The name to show for one user.
struct DisplayName {
  std::uint64_t user_id = 0;
  std::string name;  // as Discord holds it: no trimming, no mention form
  bool operator==(const DisplayName&) const = default;
};

}  // namespace tess::board
