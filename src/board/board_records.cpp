/*
 * Lookups over a message's reaction list, matching the emoji byte for byte.
 */
#include "board/board_records.hpp"

#include <algorithm>

namespace tess::board {

const ReactionCount* find_reaction(std::span<const ReactionCount> reactions, std::string_view emoji) {
  const auto found =
      std::find_if(reactions.begin(), reactions.end(), [&](const ReactionCount& r) { return r.emoji == emoji; });
  // The pointer aims into the caller's span, so it is valid only as long as that storage lives.
  return found == reactions.end() ? nullptr : &*found;
}

bool bot_reacted(std::span<const ReactionCount> reactions, std::string_view emoji) {
  return std::any_of(reactions.begin(), reactions.end(),
                     [&](const ReactionCount& r) { return r.emoji == emoji && r.me; });
}

}  // namespace tess::board
