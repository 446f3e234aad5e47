#include "reconcile/seed_recovery.hpp"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "board/board_records.hpp"
#include "board/seed_mirror.hpp"
#include "board/seed_texts.hpp"

namespace tess::reconcile {

Result<Lines> recover_offline_seeds(const board::DiscordOps& ops, std::uint64_t guild_id,
                                    const board::ProjectBoard& project) {
  TRY_ASSIGN(const std::vector<board::HumanMessage> messages, ops.list_human_messages(project.channel_id));
  TRY_ASSIGN(const std::vector<board::BotPost> mirror_posts, ops.list_bot_posts(project.seeds));
  const std::vector<board::HumanMessage> unmirrored =
      board::find_unmirrored_seeds(messages, mirror_posts, project.channel_name, guild_id, project.channel_id);

  Lines lines;
  for (const board::HumanMessage& seed : unmirrored) {
    auto mirrored = board::mirror_seed(ops, guild_id, project, seed.id, seed.content, board::RefusedSeedReaction::Stop);
    if (!mirrored) return fail(std::move(mirrored).error().error);
    lines.push_back(fmt::format("{}: seed {} recovered (posted while offline)", project.channel_name, seed.id));
  }
  return lines;
}

}  // namespace tess::reconcile
