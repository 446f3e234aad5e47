#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "board/board_records.hpp"
#include "board/card.hpp"
#include "board/discord_ops.hpp"
#include "core/error.hpp"

namespace tess::fakes {

// An in-memory guild behind the board operations, for unit tests of the code
// that drives the board. It answers as Discord does where the board can tell:
// histories newest first, the bot's own thread-created and pin notices, pins
// newest pinned first, reaction users by user id, the first 1000 members, the
// first 50 archived threads, writes refused on archived threads, messages over
// 2000 characters and cards over Discord's embed limits refused. Every call is recorded with its arguments, and any
// operation can be told to fail. Ids grow with every object made, so a newer
// message has a higher id. Safe to use from several threads.
class MemoryBoard final : public board::DiscordOps {
 public:
  static constexpr std::uint64_t kBotUserId = 900;
  static constexpr int kCategory = 4;
  static constexpr int kText = 0;
  static constexpr int kPublicThread = 11;

  struct Channel {
    std::uint64_t id = 0;
    std::string name;
    int type = kText;
    std::optional<std::uint64_t> parent_id;  // category of a channel, channel of a thread
    bool archived = false;                   // threads only
    std::uint16_t auto_archive_minutes = 1440;
    bool operator==(const Channel&) const = default;
  };
  struct Reaction {
    std::string emoji;
    bool custom = false;
    std::vector<std::uint64_t> users;  // in the order they reacted
    bool operator==(const Reaction&) const = default;
  };
  struct Message {
    std::uint64_t id = 0;
    std::uint64_t channel_id = 0;
    std::uint64_t author_id = 0;
    int type = 0;  // Discord's message type
    std::string content;
    std::optional<board::Card> card;  // as read back: the image keeps its name only
    std::vector<Reaction> reactions;
    bool pinned = false;
    bool operator==(const Message&) const = default;
  };
  // One operation as it was asked: its name and its arguments in order, ids
  // in decimal, texts as given, a card by its title (the card itself in `card`).
  struct Call {
    std::string op;
    std::vector<std::string> args;
    std::optional<board::Card> card;
    bool operator==(const Call&) const = default;
  };

  explicit MemoryBoard(std::uint64_t bot_user_id = kBotUserId);
  ~MemoryBoard() override;
  MemoryBoard(const MemoryBoard&) = delete;
  MemoryBoard& operator=(const MemoryBoard&) = delete;

  std::uint64_t bot_user_id() const;

  // Setting the guild up; none of these is recorded as a call.
  std::uint64_t add_category(std::string_view name);
  std::uint64_t add_channel(std::string_view name, std::optional<std::uint64_t> category_id = std::nullopt);
  std::uint64_t add_thread(std::uint64_t channel_id, std::string_view name, bool archived = false,
                           std::uint16_t auto_archive_minutes = 1440);
  void set_archived(std::uint64_t thread_id, bool archived);
  std::uint64_t add_user(std::string_view username, std::optional<std::string> global_name = std::nullopt,
                         bool bot = false);
  // Makes the user a member of the guild.
  void add_member(std::uint64_t user_id, std::optional<std::string> nick = std::nullopt);
  std::uint64_t add_role(std::string_view name);
  void grant_role(std::uint64_t user_id, std::uint64_t role_id);
  // A message by anyone (a person, another bot, a system notice); its id, or
  // 0 when there is no such channel.
  std::uint64_t post(std::uint64_t channel_id, std::uint64_t author_id, std::string_view content, int type = 0,
                     std::optional<board::Card> card = std::nullopt);
  void react(std::uint64_t channel_id, std::uint64_t message_id, std::uint64_t user_id, std::string_view emoji,
             bool custom = false);
  // Pins without the notice the pin operation leaves.
  void set_pinned(std::uint64_t channel_id, std::uint64_t message_id);
  // The next object made (by a test or an operation) gets this id, later ones
  // count on from it: ids made from times (snowflakes) give messages an age.
  // An id lower than one in use would break the newest-first order.
  void set_next_id(std::uint64_t id);

  // Makes the operation named `op` fail with `error`, `times` times (for ever
  // by default), on every call or only on those whose first argument is
  // `first_id`, once `after` such calls have passed. A failing
  // resolve_display_names finds no name at all.
  void fail(std::string_view op, Error error, std::optional<std::uint64_t> first_id = std::nullopt,
            std::size_t times = std::numeric_limits<std::size_t>::max(), std::size_t after = 0);
  void clear_failures();
  // Runs `hook` at every call of the operation `op`, before it is served
  // (none: no hook). It runs on the calling thread while the board is locked:
  // it may call the board itself, but must not wait for another thread that does.
  void on_call(std::string_view op, std::function<void()> hook);

  // What happened.
  std::vector<Call> calls() const;
  std::vector<Call> calls_of(std::string_view op) const;
  void clear_calls();
  std::optional<Channel> channel(std::uint64_t id) const;
  // The channel's or thread's messages, oldest first.
  std::vector<Message> messages(std::uint64_t channel_id) const;
  std::optional<Message> message(std::uint64_t channel_id, std::uint64_t message_id) const;

  // The board operations.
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

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace tess::fakes
