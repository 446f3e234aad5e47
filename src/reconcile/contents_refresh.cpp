/*
 * Composes the Contents text and compares it with the text of the first pinned Contents post. The
 * post is edited only when the two differ, giving one note; otherwise the result is no notes.
 */
#include "reconcile/contents_refresh.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "board/contents.hpp"

namespace tess::reconcile {

Result<Lines> refresh_contents(const board::DiscordOps& ops, const PhaseContext& context) {
  const board::ProjectBoard& project = context.project;
  TRY_ASSIGN(const std::string text,
             board::compose_contents_post(ops, project, context.guild_id, context.owner_user_id));
  TRY_ASSIGN(std::vector<board::BotPost> pins, ops.list_pinned_bot_posts(project.channel_id));
  const std::optional<board::BotPost> post = board::find_contents_post(std::move(pins));
  // No pinned Contents post, or text that already matches, means nothing is written.
  if (!post || post->content == text) return Lines{};
  TRY(ops.edit_text(project.channel_id, post->id, text));
  return Lines{fmt::format("{} contents refreshed", project.channel_name)};
}

}  // namespace tess::reconcile
