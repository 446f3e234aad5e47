#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "board/board_model.hpp"
#include "board/board_records.hpp"
#include "board/card.hpp"
#include "board/discord_ops.hpp"
#include "core/error.hpp"
#include "reconcile/archived_threads.hpp"
#include "reconcile/board_scan.hpp"

// Bags on Request cards. A Tessarist holds a Backlog or Eval Request by a 🎒
// reaction on its card or by a mention on the card's carried line; the bot's
// own 🎒 (the bag seed) offers the reaction to click, and 🎯 is the retired
// Bag mark. Bags have no store of their own: the card run recomputes them
// from what every card shows, and only roster members ever count or are
// written to.
namespace tess::reconcile {

inline constexpr std::string_view kBagEmoji = "🎒";
inline constexpr std::string_view kRetiredBagEmoji = "🎯";

// The Project's Tessarists: the members of the role "tessarist:{legacy name}"
// and the bot owner, ascending and unique. None when the members cannot be
// read (the failure is not reported here); a missing role gives the owner alone.
std::optional<std::vector<std::uint64_t>> read_roster(const board::DiscordOps& ops, const board::ProjectBoard& project,
                                                      std::uint64_t owner_user_id);

// Whether the thread, by its base name, holds Bags: the thread of a State
// before greenlight, "Backlog" or "Eval" (requests::is_before_greenlight).
bool is_bag_thread(std::string_view thread_name);

// Whether the bot's own 🎒 (the bag seed), respectively its own 🎯 (the
// retired seed), is among the reactions.
bool has_bag_seed(std::span<const board::ReactionCount> reactions);
bool has_retired_seed(std::span<const board::ReactionCount> reactions);

// Takes the bot out of a card's 🎒 or 🎯 reactors: its own reactions are its
// seeds and never hold a Bag, even should it hold the Tessarist role.
void drop_bot_marks(std::vector<std::uint64_t>& reactors, std::uint64_t bot_user_id);

// Everyone who reacted 🎒 on the post, the bot included. A 🎒 counted once is
// taken for the bag seed and not read, so that a card with no Bag costs no read.
Result<std::vector<std::uint64_t>> list_bag_reactors(const board::DiscordOps& ops, const BoardPost& post);

// Puts the bag seed on the message unless the reactions already hold it;
// whether it was put now.
Result<bool> ensure_bag_seed(const board::DiscordOps& ops, std::span<const board::ReactionCount> reactions,
                             std::uint64_t thread_id, std::uint64_t message_id);

// What a Backlog or Eval card that stays in place should show, and the marks
// that its Bag writes take away.
struct KeeperBags {
  board::Card desired;                 // the composed card with the carried line it keeps
  std::vector<std::uint64_t> toggled;  // carried holders who reacted 🎒 again: they leave the Bag
  std::vector<std::uint64_t> folded;   // roster 🎯 marks, now on the carried line or held by a 🎒
  bool operator==(const KeeperBags&) const = default;
};

// Works out the keeper's carried line from its own carried line, its 🎒 and
// 🎯 reactors and the roster. Without a roster the carried line stays as
// parsed (unfiltered), nothing is read and nothing is to be taken away.
// Reads the 🎒 reactors when two or more reacted and the 🎯 reactors when any
// did; a failed read is the error. The bot's own reactions never count.
Result<KeeperBags> plan_keeper_bags(const board::DiscordOps& ops, const BoardPost& keeper, const board::Card& composed,
                                    const std::optional<std::vector<std::uint64_t>>& roster, std::uint64_t bot_user_id);

// The Bag writes of a keeper after its refresh and its duplicates. In a bag
// thread: the thread unarchived when any write is due, the seed placed, the
// toggled 🎒 and the folded 🎯 removed. In any thread: the bot's own 🎯
// removed (its thread unarchived first when needed, since an archived thread
// takes no reaction change). Each write adds its note; the first failure is
// the error.
Status write_keeper_bags(const board::DiscordOps& ops, const BoardPost& keeper, std::uint64_t number, bool bag_thread,
                         const KeeperBags& plan, std::string_view label, ArchivedThreads& archived,
                         std::vector<std::string>& notes);

// The holders a card carries when it is posted afresh in another thread,
// taken from its first old post when that sits in Backlog or Eval (empty
// otherwise): its carried line and its 🎒 reactors, ascending and unique.
// With a roster, both are cut to it and a holder on the line who also reacted
// 🎒 has left the Bag; the bot's own 🎒 never counts. Without one, the line
// is kept as parsed and every 🎒 reactor but the bot is carried too, so that
// a failed roster read drops no one; the next run with a roster lets go of
// anyone outside it.
Result<std::vector<std::uint64_t>> holders_to_carry(const board::DiscordOps& ops, const BoardPost& first_old,
                                                    const std::optional<std::vector<std::uint64_t>>& roster,
                                                    std::uint64_t bot_user_id);

}  // namespace tess::reconcile
