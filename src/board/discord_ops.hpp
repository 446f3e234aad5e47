#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "board/board_records.hpp"
#include "board/card.hpp"
#include "board/history.hpp"
#include "core/error.hpp"

namespace tess::board {

// The 28 operations through which the daemon reads and changes the board on
// Discord. Ids (guild, channel, thread, message, user) are Discord ids, never
// 0; channels and threads share one id space, so every operation taking a
// channel id also takes a thread id.
//
// Each call blocks until Discord has answered; the daemon's async side runs
// them on its pool for blocking work. A failure is the Discord client's error,
// unchanged: no operation adds a context phrase, retries, or returns part of a
// list. Only resolve_display_names never fails. An implementation is
// immutable once built and may be called from several threads at once.
class DiscordOps {
 public:
  virtual ~DiscordOps() = default;

  // Channels and threads.

  // Every channel of the guild, in no defined order.
  virtual Result<std::vector<ChannelInfo>> list_channels() const = 0;
  // The new category's id.
  virtual Result<std::uint64_t> create_category(std::string_view name) const = 0;
  // The new text channel's id.
  virtual Result<std::uint64_t> create_text_channel(std::string_view name, std::uint64_t parent_id) const = 0;
  virtual Status rename_channel(std::uint64_t channel_id, std::string_view name) const = 0;
  // The guild's active threads whose parent is the channel, then the first
  // page of the channel's archived public threads; nothing de-duplicated.
  virtual Result<std::vector<ThreadInfo>> list_threads(std::uint64_t channel_id) const = 0;
  // A public thread without starter message; the new thread's id.
  virtual Result<std::uint64_t> create_thread(std::uint64_t channel_id, std::string_view name) const = 0;
  virtual Status rename_thread(std::uint64_t thread_id, std::string_view name) const = 0;
  virtual Status unarchive_thread(std::uint64_t thread_id) const = 0;
  // Sends the minutes unchanged, 0 included; Discord decides what it accepts.
  virtual Status set_thread_auto_archive(std::uint64_t thread_id, std::uint16_t minutes) const = 0;

  // Messages, posts and pins.

  // The bot's own pinned posts, in the order Discord lists the pins.
  virtual Result<std::vector<BotPost>> list_pinned_bot_posts(std::uint64_t channel_id) const = 0;
  // Every message of the whole history, newest first: the bot's and people's,
  // system notices included. The three listings below are its filters, so a
  // caller that needs more than one of them reads the history once.
  virtual Result<std::vector<HistoryMessage>> list_messages(std::uint64_t channel_id) const = 0;
  // The bot's own posts (plain messages and replies) of the whole history, newest first.
  virtual Result<std::vector<BotPost>> list_bot_posts(std::uint64_t channel_id) const = 0;
  // The bot's own posts newer than the message `after_id`, newest first:
  // only that part of the history is read.
  virtual Result<std::vector<BotPost>> list_bot_posts_after(std::uint64_t channel_id, std::uint64_t after_id) const = 0;
  // The messages of the whole history whose author is not a bot, newest first.
  virtual Result<std::vector<HumanMessage>> list_human_messages(std::uint64_t channel_id) const = 0;
  // The ids of the bot's own thread-created notices, newest first.
  virtual Result<std::vector<std::uint64_t>> list_thread_notice_ids(std::uint64_t channel_id) const = 0;
  // The new message's id.
  virtual Result<std::uint64_t> send_text(std::uint64_t channel_id, std::string_view text) const = 0;
  // Changes the content only; embeds, buttons and attachments stay.
  virtual Status edit_text(std::uint64_t channel_id, std::uint64_t message_id, std::string_view text) const = 0;
  // Posts the card (its image attached when it can be carried); the new message's id.
  virtual Result<std::uint64_t> send_card(std::uint64_t channel_id, const Card& card) const = 0;
  // Replaces the embed, the button row and every attachment; the content stays.
  virtual Status edit_card(std::uint64_t channel_id, std::uint64_t message_id, const Card& card) const = 0;
  virtual Status delete_message(std::uint64_t channel_id, std::uint64_t message_id) const = 0;
  virtual Status pin_message(std::uint64_t channel_id, std::uint64_t message_id) const = 0;

  // Reactions; the emoji is always a unicode emoji.

  virtual Status add_reaction(std::uint64_t channel_id, std::uint64_t message_id, std::string_view emoji) const = 0;
  virtual Status remove_own_reaction(std::uint64_t channel_id, std::uint64_t message_id,
                                     std::string_view emoji) const = 0;
  // The first 100 users Discord lists for the emoji, in its order.
  virtual Result<std::vector<std::uint64_t>> list_reaction_users(std::uint64_t channel_id, std::uint64_t message_id,
                                                                 std::string_view emoji) const = 0;
  virtual Status remove_user_reaction(std::uint64_t channel_id, std::uint64_t message_id, std::uint64_t user_id,
                                      std::string_view emoji) const = 0;

  // Role members and display names.

  // The members among the first 1000 of the guild who hold a role named
  // exactly so (case matters); empty, not an error, when no role has the name.
  virtual Result<std::vector<std::uint64_t>> list_role_member_ids(std::string_view role_name) const = 0;
  // The same members, in the same order, each with the name
  // resolve_display_names gives a member: all of it from the one listing.
  virtual Result<std::vector<DisplayName>> list_role_members(std::string_view role_name) const = 0;
  // For each id in order: the member's nickname, else global name, else user
  // name; for someone not in the guild, the user's global name, else user
  // name. An id that cannot be read at all is left out. Never fails.
  virtual std::vector<DisplayName> resolve_display_names(std::span<const std::uint64_t> user_ids) const = 0;
};

}  // namespace tess::board
