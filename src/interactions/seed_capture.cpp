/*
 * Routes each new message of the served guild: one in a Project channel that passes the Seed test
 * is mirrored onto the board under the bot's identity, and a failed step is logged by name.
 */
#include "interactions/seed_capture.hpp"

#include <fmt/format.h>

#include <string_view>

#include "board/seed_mirror.hpp"
#include "board/seed_texts.hpp"
#include "interactions/gate.hpp"

namespace tess::interactions {

void on_message(const Hub& hub, const discord::MessageCreate& event) {
  if (!in_served_guild(hub, event.guild_id)) return;
  const discord::Message& message = event.message;
  if (const std::optional<board::ProjectBoard> project = project_for_project_channel(hub, message.channel_id)) {
    const board::SeedView view{message.content, project->channel_name, message.author.bot, true};
    // Returning here either way keeps Project-channel messages out of the thread case below.
    if (board::is_seed_message(view)) capture_seed(hub, message, *project);
    return;
  }
  // A message in one of a Project's threads is no Seed; replies there are
  // not acted on here.
}

void capture_seed(const Hub& hub, const discord::Message& message, const board::ProjectBoard& project) {
  const std::optional<Identity> identity = hub.current_identity();
  // Without the bot's identity no board operations can be built, so nothing is captured or logged.
  if (!identity) return;
  const std::shared_ptr<const board::DiscordOps> ops = hub.board_ops(identity->bot_user_id);

  const auto mirrored =
      board::mirror_seed(*ops, hub.guild_id, project, message.id, message.content, board::RefusedSeedReaction::Skip);
  if (mirrored) return;
  const std::string_view what =
      mirrored.error().step == board::SeedMirrorStep::Note ? "capture updates note failed" : "seeds entry failed";
  log_line(hub.log, fmt::format("{}: {}", what, mirrored.error().error.full()));
}

}  // namespace tess::interactions
