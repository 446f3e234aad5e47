/*
 * Keeps the staging posts in a Project's Backlog thread in step with the current Targets.
 * select_staging_posts keeps only the bot posts whose card footer is a staging footer.
 * refresh_staging_posts rebuilds each card from its parsed marker and edits only the cards that
 * changed.
 */
#include "reconcile/staging_refresh.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>

#include "board/staging_posts.hpp"

namespace tess::reconcile {

std::vector<StagingPostCard> select_staging_posts(std::span<const board::BotPost> posts) {
  std::vector<StagingPostCard> staged;
  for (const board::BotPost& post : posts)
    if (post.card && board::is_staging_footer(post.card->footer))
      staged.push_back(StagingPostCard{post.id, *post.card});
  return staged;
}

Result<Lines> refresh_staging_posts(const board::DiscordOps& ops, const board::ProjectBoard& project,
                                    std::span<const board::Target> targets) {
  const std::optional<std::uint64_t> backlog = board::state_thread_id(project, requests::State::Backlog);
  // A Project without a Backlog thread has no staging posts, so the result is an empty list rather
  // than an error.
  if (!backlog) return Lines{};
  TRY_ASSIGN(const std::vector<board::BotPost> posts, ops.list_bot_posts(*backlog));

  Lines lines;
  for (const StagingPostCard& staged : select_staging_posts(posts)) {
    const std::optional<board::StagingMarker> marker = board::parse_staging_marker(staged.card);
    if (!marker) continue;
    const board::Card fresh = board::compose_staging_post(marker->user_id, marker->kind, targets);
    // Equal cards are skipped, so an unchanged post costs no edit and adds no line.
    if (board::cards_equal(staged.card, fresh)) continue;
    TRY(ops.edit_card(*backlog, staged.message_id, fresh));
    lines.push_back(fmt::format("{}: staging post refreshed for {}", project.channel_name, marker->user_id));
  }
  return lines;
}

}  // namespace tess::reconcile
