#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "board/board_records.hpp"
#include "board/card.hpp"
#include "board/discord_ops.hpp"
#include "board/history.hpp"
#include "core/error.hpp"

// The board as one reconcile cycle sees it: its phases read the same threads,
// reactions and roster one after another, and each listing costs Discord's
// rate limit and the daemon's time again.
namespace tess::reconcile {

// Board operations over another board, for the length of one cycle. A
// listing that phases share (a channel's or thread's history, whichever of
// its filters is asked for; a reaction's users; a role's members) is read on
// first use and kept. The cycle's own writes, made through this board, are
// folded into what is kept, so that a later phase sees the board as it is
// after them, as a fresh listing would show it:
//
//  - a message sent is the newest of its history (a card as Discord gives it
//    back: its image known by name alone); an edit replaces the text or the
//    card; a deleted message is gone, and with it its reaction users;
//  - the bot's own reaction put or taken away changes the message's count and
//    "me" mark and takes the bot into or out of the users kept; a person's
//    reaction taken away does the same when the users kept show whether they
//    had reacted.
//
// What a write does to a kept listing that cannot be told is dropped, and the
// next phase that needs it reads it again: the listings a failed write
// touches (Discord may have carried it out all the same), a history that a
// pin or a new thread leaves a notice of unknown id in, and a history with a
// person's reaction taken away that nobody listed. A failed read is not kept.
// Two reads come from what is kept when it can tell them: a channel's pinned
// posts from its kept history (whose messages say whether they are pinned),
// and the display name of a member a kept role listing carries. Listings read
// once a cycle (channels, threads, pins of a history not kept, other names,
// a thread's posts newer than a message) and the other writes go to the
// board as they are.
//
// It sees nothing that others change on the board meanwhile, so it serves one
// cycle under its Project's lock and is dropped with it. Safe to call from
// several threads; calls are served one at a time.
class CycleBoard final : public board::DiscordOps {
 public:
  // `bot_user_id` is the bot's own user id, as `board` knows it: the filters
  // of the kept histories keep its posts.
  CycleBoard(const board::DiscordOps& board, std::uint64_t bot_user_id);

  Result<std::vector<board::ChannelInfo>> list_channels() const override;
  Result<std::uint64_t> create_category(std::string_view name) const override;
  Result<std::uint64_t> create_text_channel(std::string_view name, std::uint64_t parent_id) const override;
  Status rename_channel(std::uint64_t channel_id, std::string_view name) const override;
  Result<std::vector<board::ThreadInfo>> list_threads(std::uint64_t channel_id) const override;
  Result<std::uint64_t> create_thread(std::uint64_t channel_id, std::string_view name) const override;
  Status rename_thread(std::uint64_t thread_id, std::string_view name) const override;
  Status unarchive_thread(std::uint64_t thread_id) const override;
  Status set_thread_auto_archive(std::uint64_t thread_id, std::uint16_t minutes) const override;
  Result<std::vector<board::BotPost>> list_pinned_bot_posts(std::uint64_t channel_id) const override;
  Result<std::vector<board::HistoryMessage>> list_messages(std::uint64_t channel_id) const override;
  Result<std::vector<board::BotPost>> list_bot_posts(std::uint64_t channel_id) const override;
  Result<std::vector<board::BotPost>> list_bot_posts_after(std::uint64_t channel_id,
                                                           std::uint64_t after_id) const override;
  Result<std::vector<board::HumanMessage>> list_human_messages(std::uint64_t channel_id) const override;
  Result<std::vector<std::uint64_t>> list_thread_notice_ids(std::uint64_t channel_id) const override;
  Result<std::uint64_t> send_text(std::uint64_t channel_id, std::string_view text) const override;
  Status edit_text(std::uint64_t channel_id, std::uint64_t message_id, std::string_view text) const override;
  Result<std::uint64_t> send_card(std::uint64_t channel_id, const board::Card& card) const override;
  Status edit_card(std::uint64_t channel_id, std::uint64_t message_id, const board::Card& card) const override;
  Status delete_message(std::uint64_t channel_id, std::uint64_t message_id) const override;
  Status pin_message(std::uint64_t channel_id, std::uint64_t message_id) const override;
  Status add_reaction(std::uint64_t channel_id, std::uint64_t message_id, std::string_view emoji) const override;
  Status remove_own_reaction(std::uint64_t channel_id, std::uint64_t message_id, std::string_view emoji) const override;
  Result<std::vector<std::uint64_t>> list_reaction_users(std::uint64_t channel_id, std::uint64_t message_id,
                                                         std::string_view emoji) const override;
  Status remove_user_reaction(std::uint64_t channel_id, std::uint64_t message_id, std::uint64_t user_id,
                              std::string_view emoji) const override;
  Result<std::vector<std::uint64_t>> list_role_member_ids(std::string_view role_name) const override;
  Result<std::vector<board::DisplayName>> list_role_members(std::string_view role_name) const override;
  std::vector<board::DisplayName> resolve_display_names(std::span<const std::uint64_t> user_ids) const override;

 private:
  using History = std::vector<board::HistoryMessage>;                         // newest first
  using ReactionKey = std::tuple<std::uint64_t, std::uint64_t, std::string>;  // channel, message, emoji

  // The kept history, read now when it is not kept yet.
  Result<const History*> history(std::uint64_t channel_id) const;
  // The kept message; null when its history is not kept or does not hold it.
  board::HistoryMessage* kept_message(std::uint64_t channel_id, std::uint64_t message_id) const;
  // The message, newest of its history when the history is kept.
  void add_newest(std::uint64_t channel_id, board::HistoryMessage message) const;
  // One user more or fewer on the message's reaction, as its history shows it.
  void count_reaction(board::HistoryMessage& message, std::string_view emoji, bool add, bool by_bot) const;
  // The bot's own reaction put (`add`) or taken away, folded in.
  void fold_own_reaction(std::uint64_t channel_id, std::uint64_t message_id, std::string_view emoji, bool add) const;
  // What a call that adds (`add`) or removes the bot's own reaction leaves
  // kept: the reaction folded in when Discord took it, else the message's
  // listings forgotten, to be read again. Gives `done` back.
  Status after_own_reaction(Status done, std::uint64_t channel_id, std::uint64_t message_id, std::string_view emoji,
                            bool add) const;
  // Drops what is kept of the channel's history, respectively of the message's reactions.
  void forget_history(std::uint64_t channel_id) const;
  void forget_reactions(std::uint64_t channel_id, std::uint64_t message_id) const;
  // What sending a bot post leaves kept: the new post, as `fill` completes
  // it, newest of its channel's history; the history forgotten when Discord
  // refused the post. Gives `sent` back.
  Result<std::uint64_t> after_send(std::uint64_t channel_id, Result<std::uint64_t> sent,
                                   const std::function<void(board::HistoryMessage&)>& fill) const;
  // What editing a post leaves kept: the kept post changed by `fill`; the
  // channel's history forgotten when Discord refused the edit or the post is
  // not kept. Gives `edited` back.
  Status after_edit(std::uint64_t channel_id, std::uint64_t message_id, Status edited,
                    const std::function<void(board::HistoryMessage&)>& fill) const;
  // The role's members with their names, read once.
  Result<const std::vector<board::DisplayName>*> role_members(std::string_view role_name) const;

  const board::DiscordOps& board_;
  const std::uint64_t bot_user_id_;
  mutable std::mutex mutex_;  // held for the whole of each operation
  mutable std::map<std::uint64_t, History> histories_;
  mutable std::map<ReactionKey, std::vector<std::uint64_t>> reaction_users_;
  mutable std::map<std::string, std::vector<board::DisplayName>, std::less<>> role_members_;
};

}  // namespace tess::reconcile
