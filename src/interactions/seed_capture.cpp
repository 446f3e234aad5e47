#include "interactions/seed_capture.hpp"

#include <fmt/format.h>

#include "board/seed_texts.hpp"
#include "daemon/daemon_log.hpp"
#include "interactions/gate.hpp"

namespace tess::interactions {

void on_message(const Hub& hub, const discord::MessageCreate& event) {
  if (!in_served_guild(hub, event.guild_id)) return;
  const discord::Message& message = event.message;
  if (const std::optional<board::ProjectBoard> project = project_for_project_channel(hub, message.channel_id)) {
    const board::SeedView view{message.content, project->channel_name, message.author.bot, true};
    if (board::is_seed_message(view)) capture_seed(hub, message, *project);
    return;
  }
  // A message in one of a Project's threads is no Seed; replies there are
  // not acted on here.
}

void capture_seed(const Hub& hub, const discord::Message& message, const board::ProjectBoard& project) {
  const std::optional<Identity> identity = hub.identity ? hub.identity() : std::nullopt;
  if (!identity) return;
  const std::shared_ptr<const board::DiscordOps> ops = hub.board_ops(identity->bot_user_id);

  for (const auto& row : board::kTypeEmoji) (void)ops->add_reaction(message.channel_id, message.id, row.emoji);

  const std::string entry =
      board::render_seed_mirror_entry(hub.guild_id, project.channel_id, message.id, message.content);
  const Result<std::uint64_t> entry_id = ops->send_text(project.seeds, entry);
  if (!entry_id) {
    daemon::append_daemon_log(hub.config_dir, fmt::format("seeds entry failed: {}", entry_id.error().full()));
    return;
  }

  const std::string note = board::render_seed_update_note(hub.guild_id, project.seeds, *entry_id, message.content);
  if (const Result<std::uint64_t> sent = ops->send_text(project.updates, note); !sent)
    daemon::append_daemon_log(hub.config_dir, fmt::format("capture updates note failed: {}", sent.error().full()));
}

}  // namespace tess::interactions
