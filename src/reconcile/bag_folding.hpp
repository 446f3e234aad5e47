#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "board/bags.hpp"
#include "board/board_model.hpp"
#include "board/board_records.hpp"
#include "board/board_scan.hpp"
#include "board/card.hpp"
#include "board/discord_ops.hpp"
#include "core/error.hpp"
#include "reconcile/archived_threads.hpp"

// Folding Bags on Request cards (board/bags.hpp). Bags have no store of their
// own: the card run recomputes them from what every card shows, and only
// roster members ever count or are written to.
namespace tess::reconcile {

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
Result<KeeperBags> plan_keeper_bags(const board::DiscordOps& ops, const board::BoardPost& keeper,
                                    const board::Card& composed,
                                    const std::optional<std::vector<std::uint64_t>>& roster, std::uint64_t bot_user_id);

// The Bag writes of a keeper after its refresh and its duplicates. In a bag
// thread: the thread unarchived when any write is due, the seed placed, the
// toggled 🎒 and the folded 🎯 removed. In any thread: the bot's own 🎯
// removed (its thread unarchived first when needed, since an archived thread
// takes no reaction change). Each write adds its note; the first failure is
// the error.
Status write_keeper_bags(const board::DiscordOps& ops, const board::BoardPost& keeper, std::uint64_t number,
                         bool bag_thread, const KeeperBags& plan, std::string_view label, ArchivedThreads& archived,
                         std::vector<std::string>& notes);

// The holders a card carries when it is posted afresh in another thread,
// taken from its first old post when that sits in Backlog or Eval (empty
// otherwise): its carried line and its 🎒 reactors, ascending and unique.
// With a roster, both are cut to it and a holder on the line who also reacted
// 🎒 has left the Bag; the bot's own 🎒 never counts. Without one, the line
// is kept as parsed and every 🎒 reactor but the bot is carried too, so that
// a failed roster read drops no one; the next run with a roster lets go of
// anyone outside it.
Result<std::vector<std::uint64_t>> holders_to_carry(const board::DiscordOps& ops, const board::BoardPost& first_old,
                                                    const std::optional<std::vector<std::uint64_t>>& roster,
                                                    std::uint64_t bot_user_id);

}  // namespace tess::reconcile
