#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "board/board_model.hpp"
#include "board/board_records.hpp"
#include "board/board_scan.hpp"
#include "board/discord_ops.hpp"
#include "core/error.hpp"

// Bags on Request cards, as the board shows them. A Tessarist holds a Backlog
// or Eval Request by a 🎒 reaction on its card or by a mention on the card's
// carried line; the bot's own 🎒 (the bag seed) offers the reaction to click,
// and 🎯 is the retired Bag mark. Only roster members ever count.
namespace tess::board {

inline constexpr std::string_view kBagEmoji = "🎒";
inline constexpr std::string_view kRetiredBagEmoji = "🎯";

// The Project's Tessarists: the members of the role "tessarist:{legacy name}"
// and the bot owner, ascending and unique. None when the members cannot be
// read (the failure is not reported here); a missing role gives the owner alone.
std::optional<std::vector<std::uint64_t>> read_roster(const DiscordOps& ops, const ProjectBoard& project,
                                                      std::uint64_t owner_user_id);

// Whether the thread, by its base name, holds Bags: the thread of a State
// before greenlight, "Backlog" or "Eval" byte for byte
// (requests::is_before_greenlight_thread).
bool is_bag_thread(std::string_view thread_name);

// Whether the bot's own 🎒 (the bag seed), respectively its own 🎯 (the
// retired seed), is among the reactions.
bool has_bag_seed(std::span<const ReactionCount> reactions);
bool has_retired_seed(std::span<const ReactionCount> reactions);

// Takes the bot out of a card's 🎒 or 🎯 reactors: its own reactions are its
// seeds and never hold a Bag, even should it hold the Tessarist role.
void drop_bot_marks(std::vector<std::uint64_t>& reactors, std::uint64_t bot_user_id);

// Everyone who reacted 🎒 on the post, the bot included. A 🎒 counted once is
// taken for the bag seed and not read, so that a card with no Bag costs no read.
Result<std::vector<std::uint64_t>> list_bag_reactors(const DiscordOps& ops, std::span<const ReactionCount> reactions,
                                                     std::uint64_t thread_id, std::uint64_t message_id);
Result<std::vector<std::uint64_t>> list_bag_reactors(const DiscordOps& ops, const BoardPost& post);

// Sorts the ids ascending and drops repeats.
void sort_unique_bag_ids(std::vector<std::uint64_t>& ids);

}  // namespace tess::board
