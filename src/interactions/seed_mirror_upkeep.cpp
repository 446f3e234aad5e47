/*
 * Handles edits and deletions of Project-channel messages by rereading the Seeds thread's bot
 * posts, finding the mirror entry linked to the changed message, and then rewriting or deleting
 * it. Both handlers pass the same gates: the served guild, a Project channel, and board operations
 * acting as the bot. Those operations exist only once an identity is known. Nothing is kept
 * between events, so two edits close together each list the thread on their own.
 */
#include "interactions/seed_mirror_upkeep.hpp"

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/seed_mirror.hpp"
#include "board/seed_texts.hpp"
#include "interactions/gate.hpp"

namespace tess::interactions {

namespace {

// The board operations as the bot, or none before the first READY.
std::shared_ptr<const board::DiscordOps> upkeep_board_ops(const Hub& hub) {
  const std::optional<Identity> identity = hub.current_identity();
  // Without an identity there is no bot user id to act as, so both handlers drop the event.
  if (!identity) return nullptr;
  return hub.board_ops(identity->bot_user_id);
}

}  // namespace

void on_message_update(const Hub& hub, const discord::MessageUpdate& event) {
  if (!in_served_guild(hub, event.guild_id)) return;
  const std::optional<board::ProjectBoard> project = project_for_project_channel(hub, event.channel_id);
  if (!project || !event.content) return;
  // A partial update may lack the author; it then counts as a person's edit.
  const bool author_is_bot = event.author && event.author->bot;
  // If an edit makes the text stop counting as a Seed, the handler returns here and leaves any
  // existing entry exactly as it was.
  if (!board::is_seed_message(board::SeedView{*event.content, project->channel_name, author_is_bot, true})) return;

  const std::shared_ptr<const board::DiscordOps> ops = upkeep_board_ops(hub);
  if (!ops) return;
  const Result<std::vector<board::BotPost>> posts = ops->list_bot_posts(project->seeds);
  if (!posts) {
    log_line(hub.log, fmt::format("seed edit mirror failed: {}", posts.error().full()));
    return;
  }
  // The entry is matched on guild, Project channel and message id together. A Seed with no entry
  // stops here, whether it was never mirrored or its entry was already removed, because edits
  // never create one.
  const board::BotPost* entry = board::find_seed_mirror_entry(*posts, hub.guild_id, project->channel_id, event.id);
  if (entry == nullptr) return;
  const std::string rewritten =
      board::render_seed_mirror_entry(hub.guild_id, project->channel_id, event.id, *event.content);
  // Comparing the whole rendered text skips the edit call whenever the change leaves the entry's
  // text the same.
  if (entry->content == rewritten) return;
  (void)ops->edit_text(project->seeds, entry->id, rewritten);
}

void on_message_delete(const Hub& hub, const discord::MessageDelete& event) {
  if (!in_served_guild(hub, event.guild_id)) return;
  // Deletions get no Seed test, so every deletion in a Project channel costs one listing of the
  // Seeds thread, even for messages that were never Seeds.
  const std::optional<board::ProjectBoard> project = project_for_project_channel(hub, event.channel_id);
  if (!project) return;

  const std::shared_ptr<const board::DiscordOps> ops = upkeep_board_ops(hub);
  if (!ops) return;
  const Result<std::vector<board::BotPost>> posts = ops->list_bot_posts(project->seeds);
  if (!posts) {
    log_line(hub.log, fmt::format("mirror delete scan failed: {}", posts.error().full()));
    return;
  }
  const board::BotPost* entry = board::find_seed_mirror_entry(*posts, hub.guild_id, project->channel_id, event.id);
  if (entry == nullptr) return;
  // If the deletion is refused, the entry stays and only the failure is logged.
  if (const Status deleted = ops->delete_message(project->seeds, entry->id); !deleted) {
    log_line(hub.log, fmt::format("mirror delete failed: {}", deleted.error().full()));
    return;
  }
  log_line(hub.log, fmt::format("seed {} deleted — mirror entry cleared", event.id));
}

}  // namespace tess::interactions
