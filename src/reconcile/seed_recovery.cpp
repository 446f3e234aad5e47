#include "reconcile/seed_recovery.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "board/board_records.hpp"
#include "board/seed_mirror.hpp"
#include "board/seed_texts.hpp"

namespace tess::reconcile {

namespace {

// Deletes a minted Seed whose deletion failed when it was minted, and its
// mirror entry should that still be there; the next cycle tries again.
std::string delete_minted_seed(const board::DiscordOps& ops, std::uint64_t guild_id, const board::ProjectBoard& project,
                               const std::vector<board::BotPost>& mirror_posts, const board::HumanMessage& seed) {
  if (const Status deleted = ops.delete_message(project.channel_id, seed.id); !deleted)
    return fmt::format("{}: seed {} is minted; its deletion failed: {}", project.channel_name, seed.id,
                       deleted.error().full());
  if (const board::BotPost* entry = board::find_seed_mirror_entry(mirror_posts, guild_id, project.channel_id, seed.id))
    (void)ops.delete_message(project.seeds, entry->id);
  return fmt::format("{}: seed {} is minted — deleted", project.channel_name, seed.id);
}

}  // namespace

Result<Lines> recover_offline_seeds(const board::DiscordOps& ops, std::uint64_t guild_id,
                                    const board::ProjectBoard& project) {
  TRY_ASSIGN(std::vector<board::HumanMessage> messages, ops.list_human_messages(project.channel_id));
  TRY_ASSIGN(const std::vector<board::BotPost> mirror_posts, ops.list_bot_posts(project.seeds));

  // A Seed the bot has marked was minted, or its mint began: it is never
  // mirrored again.
  std::vector<board::HumanMessage> minted;
  std::erase_if(messages, [&](board::HumanMessage& message) {
    const board::SeedMintMark mark = board::seed_mint_mark(message.reactions);
    if (mark == board::SeedMintMark::None) return false;
    const board::SeedView view{
        .text = message.content, .channel_name = project.channel_name, .author_is_bot = false, .in_guild = true};
    if (mark == board::SeedMintMark::Minted && board::is_seed_message(view)) minted.push_back(std::move(message));
    return true;
  });
  std::sort(minted.begin(), minted.end(),
            [](const board::HumanMessage& a, const board::HumanMessage& b) { return a.id < b.id; });

  const std::vector<board::HumanMessage> unmirrored =
      board::find_unmirrored_seeds(messages, mirror_posts, project.channel_name, guild_id, project.channel_id);

  Lines lines;
  for (const board::HumanMessage& seed : minted)
    lines.push_back(delete_minted_seed(ops, guild_id, project, mirror_posts, seed));
  for (const board::HumanMessage& seed : unmirrored) {
    auto mirrored = board::mirror_seed(ops, guild_id, project, seed.id, seed.content, board::RefusedSeedReaction::Stop);
    if (!mirrored) return fail(std::move(mirrored).error().error);
    lines.push_back(fmt::format("{}: seed {} recovered (posted while offline)", project.channel_name, seed.id));
  }
  return lines;
}

}  // namespace tess::reconcile
