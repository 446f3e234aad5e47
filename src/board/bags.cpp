/*
 * Works out who holds Bags on a Request card from the board's Discord state. The roster is the
 * Tessarist role's members plus the bot owner. Seed checks look only at the bot's own reactions.
 * Reading 🎒 reactors asks Discord only when the count goes past the seed.
 */
#include "board/bags.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "board/seed_texts.hpp"
#include "requests/vocabulary.hpp"

namespace tess::board {

void sort_unique_bag_ids(std::vector<std::uint64_t>& ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

std::optional<std::vector<std::uint64_t>> read_roster(const DiscordOps& ops, const ProjectBoard& project,
                                                      std::uint64_t owner_user_id) {
  auto members = ops.list_role_member_ids(tessarist_role_name(project.legacy_name));
  // A failed member read gives none, and its error is dropped here.
  if (!members) return std::nullopt;
  std::vector<std::uint64_t> roster = std::move(*members);
  // The owner is added before sorting, so an owner who also holds the role appears once.
  roster.push_back(owner_user_id);
  sort_unique_bag_ids(roster);
  return roster;
}

bool is_bag_thread(std::string_view thread_name) { return requests::is_before_greenlight_thread(thread_name); }

bool has_bag_seed(std::span<const ReactionCount> reactions) { return bot_reacted(reactions, kBagEmoji); }

bool has_retired_seed(std::span<const ReactionCount> reactions) { return bot_reacted(reactions, kRetiredBagEmoji); }

void drop_bot_marks(std::vector<std::uint64_t>& reactors, std::uint64_t bot_user_id) {
  // std::erase removes every copy of the bot's id, not just the first.
  std::erase(reactors, bot_user_id);
}

Result<std::vector<std::uint64_t>> list_bag_reactors(const DiscordOps& ops, std::span<const ReactionCount> reactions,
                                                     std::uint64_t thread_id, std::uint64_t message_id) {
  const ReactionCount* bag = find_reaction(reactions, kBagEmoji);
  // A count of 0 or 1 is at most the bot's seed, so the read is skipped and the list is empty; a
  // count of 2 triggers the read.
  if (bag == nullptr || bag->count < 2) return std::vector<std::uint64_t>{};
  return ops.list_reaction_users(thread_id, message_id, kBagEmoji);
}

Result<std::vector<std::uint64_t>> list_bag_reactors(const DiscordOps& ops, const BoardPost& post) {
  return list_bag_reactors(ops, post.reactions, post.thread_id, post.message_id);
}

}  // namespace tess::board
