#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "board/discord_ops.hpp"
#include "board/history.hpp"
#include "core/log_sink.hpp"
#include "discord/client.hpp"
#include "discord/role_names.hpp"
#include "github/client.hpp"

namespace tess::board {

// The board operations over Discord's REST API (v10), in one guild. A small
// value: a handle on the log (where the card-image lines go), a handle on the
// shared REST client (and so on its one rate-limit state), the guild, the
// bot's own user id (the filters keep its posts) and the GitHub client
// factory the card images are downloaded with, and where it tells the
// guild's roles it reads (none: nowhere).
// Every holder builds its own; it keeps no other state and takes no lock.
//
// Each operation sends its requests one after another and hands back the
// REST client's error unchanged: no context phrase, no retry, no partial list.
// Answers that do not read as Discord's records fail the same way.
class DiscordBoard final : public DiscordOps {
 public:
  DiscordBoard(std::shared_ptr<LogSink> log, std::shared_ptr<discord::DiscordClient> rest, std::uint64_t guild_id,
               std::uint64_t bot_user_id, github::ClientFactory github,
               std::shared_ptr<discord::RoleNames> role_names = nullptr);

  Result<std::vector<ChannelInfo>> list_channels() const override;
  Result<std::uint64_t> create_category(std::string_view name) const override;
  Result<std::uint64_t> create_text_channel(std::string_view name, std::uint64_t parent_id) const override;
  Status rename_channel(std::uint64_t channel_id, std::string_view name) const override;
  Result<std::vector<ThreadInfo>> list_threads(std::uint64_t channel_id) const override;
  Result<std::uint64_t> create_thread(std::uint64_t channel_id, std::string_view name) const override;
  Status rename_thread(std::uint64_t thread_id, std::string_view name) const override;
  Status unarchive_thread(std::uint64_t thread_id) const override;
  Status set_thread_auto_archive(std::uint64_t thread_id, std::uint16_t minutes) const override;
  Result<std::vector<BotPost>> list_pinned_bot_posts(std::uint64_t channel_id) const override;
  Result<std::vector<HistoryMessage>> list_messages(std::uint64_t channel_id) const override;
  Result<std::vector<BotPost>> list_bot_posts(std::uint64_t channel_id) const override;
  Result<std::vector<BotPost>> list_bot_posts_after(std::uint64_t channel_id, std::uint64_t after_id) const override;
  Result<std::vector<HumanMessage>> list_human_messages(std::uint64_t channel_id) const override;
  Result<std::vector<std::uint64_t>> list_thread_notice_ids(std::uint64_t channel_id) const override;
  Result<std::uint64_t> send_text(std::uint64_t channel_id, std::string_view text) const override;
  Status edit_text(std::uint64_t channel_id, std::uint64_t message_id, std::string_view text) const override;
  Result<std::uint64_t> send_card(std::uint64_t channel_id, const Card& card) const override;
  Status edit_card(std::uint64_t channel_id, std::uint64_t message_id, const Card& card) const override;
  Status delete_message(std::uint64_t channel_id, std::uint64_t message_id) const override;
  Status pin_message(std::uint64_t channel_id, std::uint64_t message_id) const override;
  Status add_reaction(std::uint64_t channel_id, std::uint64_t message_id, std::string_view emoji) const override;
  Status remove_own_reaction(std::uint64_t channel_id, std::uint64_t message_id, std::string_view emoji) const override;
  Result<std::vector<std::uint64_t>> list_reaction_users(std::uint64_t channel_id, std::uint64_t message_id,
                                                         std::string_view emoji) const override;
  Status remove_user_reaction(std::uint64_t channel_id, std::uint64_t message_id, std::uint64_t user_id,
                              std::string_view emoji) const override;
  Result<std::vector<std::uint64_t>> list_role_member_ids(std::string_view role_name) const override;
  Result<std::vector<DisplayName>> list_role_members(std::string_view role_name) const override;
  std::vector<DisplayName> resolve_display_names(std::span<const std::uint64_t> user_ids) const override;

 private:
  // The whole history of a channel or thread, newest first, 100 messages a request.
  Result<std::vector<HistoryMessage>> history(std::uint64_t channel_id) const;

  std::shared_ptr<LogSink> log_;
  std::shared_ptr<discord::DiscordClient> rest_;
  std::uint64_t guild_id_;
  std::uint64_t bot_user_id_;
  github::ClientFactory github_;
  std::shared_ptr<discord::RoleNames> role_names_;
};

}  // namespace tess::board
