#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "board/bags.hpp"
#include "board/card.hpp"
#include "fakes/memory_board.hpp"

// Request cards on an in-memory board as the card reconcile leaves them in
// the Backlog and Eval threads, for the tests of Targets and what reads them.
namespace tess::board::test {

inline constexpr std::uint64_t kTargetsGuild = 10;

// A Request card of acme/widgets, with a carried line when `carried` is not empty.
inline Card request_card(std::uint64_t number, std::string_view title, std::string_view carried = "") {
  Card card;
  card.title = fmt::format("#{} | {}", number, title);
  card.url = fmt::format("https://github.com/acme/widgets/issues/{}", number);
  card.description = "`change` · `backlog`";
  if (!carried.empty()) card.description += fmt::format("\n🎒 carried: {}", carried);
  card.description += "\n\nThe body.";
  card.footer = fmt::format("acme/widgets#{} · requested by someone", number);
  card.color = 0x7F8C8D;
  return card;
}

// Posts the card as the bot with its bag seed; the message id.
inline std::uint64_t post_request_card(fakes::MemoryBoard& guild, std::uint64_t thread_id, const Card& card) {
  const std::uint64_t id = guild.post(thread_id, guild.bot_user_id(), "", 0, card);
  guild.react(thread_id, id, guild.bot_user_id(), kBagEmoji);
  return id;
}

}  // namespace tess::board::test
