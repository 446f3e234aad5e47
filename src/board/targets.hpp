#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "board/board_model.hpp"
#include "board/card.hpp"
#include "board/discord_ops.hpp"
#include "core/error.hpp"
#include "requests/vocabulary.hpp"

// Targets: the Requests people hold in their Bags, as the board shows them
// right now. Bags have no store of their own; a card in the Backlog or Eval
// thread is bagged when a roster Tessarist reacted 🎒 on it or stands on its
// carried line (not both: a 🎒 from someone carried takes them out again).
namespace tess::board {

// One bagged Request as the board shows it: a card in the Backlog or Eval
// thread that at least one Tessarist holds.
struct Target {
  std::uint64_t number = 0;  // from the card footer's reference
  std::string title;         // the card title after its "#N | "
  std::string card_link;     // message link of the card
  std::string issue_url;     // the card's URL
  std::string thread;        // "Backlog" or "Eval"
  std::uint64_t thread_id = 0;
  std::uint64_t message_id = 0;
  std::vector<std::uint64_t> tessarists;    // the holders: ascending, no repeats, never empty
  std::vector<std::uint64_t> bag_reactors;  // roster members who reacted 🎒, as listed, repeats kept
  Card card;                                // as read, carried line included
  bool operator==(const Target&) const = default;
};

// The Request title a card shows: the text after the first " | " of its
// title ("#12 | Fix" gives "Fix"), or the whole title when it has none.
std::string target_title(std::string_view card_title);

// Reads the Backlog thread, then the Eval thread (in the Project's State
// order; no other thread), and gives a Target for every card a roster
// member holds: Backlog before Eval, each thread's cards oldest first (by
// message id). Posts without a card, staging posts and cards whose footer
// names no reference are passed over. A 🎒 reactor list is read only for a
// card with two or more 🎒 (one is the bot's seed), a 🎯 list only for a
// card showing 🎯. The bot's own 🎒 and 🎯 never hold a Request, as in the
// card run (`drop_bot_marks`). Only reads. The first failed listing is the
// error, unchanged, and no Target is given; a Project without those threads
// has none.
Result<std::vector<Target>> read_targets(const DiscordOps& ops, const ProjectBoard& project, std::uint64_t guild_id,
                                         std::span<const std::uint64_t> roster, std::uint64_t bot_user_id);

}  // namespace tess::board
