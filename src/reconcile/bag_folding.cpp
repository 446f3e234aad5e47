/*
 * Plans and writes the Bag reactions on a card post that is being kept. plan_keeper_bags reads the
 * keeper's carried line and, when a roster is known, its Bag and retired-mark reactors, then
 * returns the re-rendered post plus two lists of users whose reactions should be removed.
 * write_keeper_bags applies that plan, unarchiving the thread only when a write is due.
 * holders_to_carry collects the Bag holders of an old post in a Bag thread.
 */
#include "reconcile/bag_folding.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "board/bag_line.hpp"

namespace tess::reconcile {

namespace {

std::vector<std::uint64_t> carried_line_of(const board::BoardPost& post) {
  // A post without a parsed card has no carried line and gives an empty list.
  return post.card ? board::parse_carried(post.card->description) : std::vector<std::uint64_t>{};
}

}  // namespace

Result<bool> ensure_bag_seed(const board::DiscordOps& ops, std::span<const board::ReactionCount> reactions,
                             std::uint64_t thread_id, std::uint64_t message_id) {
  // Returns false when the Bag seed reaction already exists and true only after adding it. A
  // failed add is returned as the error.
  if (board::has_bag_seed(reactions)) return false;
  TRY(ops.add_reaction(thread_id, message_id, board::kBagEmoji));
  return true;
}

Result<KeeperBags> plan_keeper_bags(const board::DiscordOps& ops, const board::BoardPost& keeper,
                                    const board::Card& composed,
                                    const std::optional<std::vector<std::uint64_t>>& roster,
                                    std::uint64_t bot_user_id) {
  std::vector<std::uint64_t> carried = carried_line_of(keeper);
  // Without a roster no reactions are read: the post is re-rendered with its carried ids
  // unchanged, and both removal lists are empty.
  if (!roster) return KeeperBags{board::render_carried_post(composed, carried), {}, {}};

  TRY_ASSIGN(std::vector<std::uint64_t> bag_reactors, board::list_bag_reactors(ops, keeper));
  std::vector<std::uint64_t> mark_reactors;
  const board::ReactionCount* mark = board::find_reaction(keeper.reactions, board::kRetiredBagEmoji);
  // Retired-mark reactors are listed only when the count shows at least one, which saves a call.
  if (mark != nullptr && mark->count > 0) {
    TRY_ASSIGN(mark_reactors, ops.list_reaction_users(keeper.thread_id, keeper.message_id, board::kRetiredBagEmoji));
  }
  // The bot's own reactions are taken out of both lists, so its seed reactions never count as a
  // person's.
  board::drop_bot_marks(bag_reactors, bot_user_id);
  board::drop_bot_marks(mark_reactors, bot_user_id);

  // A 🎯 of someone who also reacted 🎒 is only taken away: the 🎒 holds the Bag.
  board::BagDiff marks = board::diff_bag_carriers(mark_reactors, bag_reactors, *roster);
  // marks.added joins the carried ids before the merge.
  carried.insert(carried.end(), marks.added.begin(), marks.added.end());
  board::BagMerge merged = board::merge_bag_carriers(bag_reactors, carried, *roster);
  // merged.second_only is rendered into the post, while merged.both and marks.current fill the
  // plan's two id lists.
  return KeeperBags{board::render_carried_post(composed, merged.second_only), std::move(merged.both),
                    std::move(marks.current)};
}

Status write_keeper_bags(const board::DiscordOps& ops, const board::BoardPost& keeper, std::uint64_t number,
                         bool bag_thread, const KeeperBags& plan, std::string_view label, ArchivedThreads& archived,
                         std::vector<std::string>& notes) {
  const bool retired_seed = board::has_retired_seed(keeper.reactions);
  if (bag_thread) {
    // The thread is unarchived only when a write is due, so a keeper with nothing to change causes
    // no unarchive call.
    const bool due =
        !plan.toggled.empty() || !plan.folded.empty() || retired_seed || !board::has_bag_seed(keeper.reactions);
    if (due) TRY(archived.ensure_unarchived(ops, keeper.thread_id, label, notes));
    TRY_ASSIGN(const bool placed, ensure_bag_seed(ops, keeper.reactions, keeper.thread_id, keeper.message_id));
    if (placed) notes.push_back(fmt::format("#{} bag seed placed in {}", number, keeper.thread_name));
    // Each removal is followed by its note. A failure stops the loop, and earlier removals and
    // their notes stand.
    for (const std::uint64_t id : plan.toggled) {
      TRY(ops.remove_user_reaction(keeper.thread_id, keeper.message_id, id, board::kBagEmoji));
      notes.push_back(fmt::format("#{} bag cleared for {}", number, id));
    }
    for (const std::uint64_t id : plan.folded) {
      TRY(ops.remove_user_reaction(keeper.thread_id, keeper.message_id, id, board::kRetiredBagEmoji));
      notes.push_back(fmt::format("#{} retired bag mark folded for {}", number, id));
    }
  }
  if (retired_seed) {
    // If the thread was already tried above, this second ensure_unarchived does nothing.
    TRY(archived.ensure_unarchived(ops, keeper.thread_id, label, notes));
    TRY(ops.remove_own_reaction(keeper.thread_id, keeper.message_id, board::kRetiredBagEmoji));
    notes.push_back(fmt::format("#{} retired bag seed cleared", number));
  }
  return {};
}

Result<std::vector<std::uint64_t>> holders_to_carry(const board::DiscordOps& ops, const board::BoardPost& first_old,
                                                    const std::optional<std::vector<std::uint64_t>>& roster,
                                                    std::uint64_t bot_user_id) {
  // Posts outside a Bag thread carry no holders.
  if (!board::is_bag_thread(first_old.thread_name)) return std::vector<std::uint64_t>{};
  std::vector<std::uint64_t> carried = carried_line_of(first_old);
  TRY_ASSIGN(std::vector<std::uint64_t> bag_reactors, board::list_bag_reactors(ops, first_old));
  board::drop_bot_marks(bag_reactors, bot_user_id);
  // With a roster, the merge's `either` list is returned. Without one, the carried ids and
  // reactors are joined and passed through sort_unique_bag_ids.
  if (roster) return board::merge_bag_carriers(bag_reactors, carried, *roster).either;
  carried.insert(carried.end(), bag_reactors.begin(), bag_reactors.end());
  board::sort_unique_bag_ids(carried);
  return carried;
}

}  // namespace tess::reconcile
