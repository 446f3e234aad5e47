/*
 * Carries out the board's operations on Discord's REST API through the shared client `rest_`:
 * guild channels and categories, threads, message history and posts, cards with embeds, buttons
 * and an optional image, pins, reactions, role members and display names. Each method builds a
 * route, plus a query or JSON body where needed, sends it, and reads the JSON answer with the
 * discord readers. Small helpers reduce an answer to a created id or a Status, so a failed
 * request's error passes up unchanged. The message listings share history(), which reads backward
 * page by page, and the bot-post filters compare authors with bot_user_id_.
 */
#include "board/discord_board.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "board/card_form.hpp"
#include "discord/builders.hpp"
#include "discord/models.hpp"

namespace tess::board {
namespace {

// Discord's channel type numbers, sent as the "type" field when creating a category, text channel
// or thread; list_channels also compares against kCategoryType to mark categories.
constexpr int kCategoryType = 4;
constexpr int kTextChannelType = 0;
constexpr int kPublicThreadType = 11;
// Members read by one request of list_role_member_ids; only this first page is looked at.
constexpr std::string_view kMemberPageLimit = "1000";
// Users read by one request of list_reaction_users; only this first page is looked at.
constexpr std::string_view kReactionPageLimit = "100";

// Threads are channels in Discord's API, so thread renames, unarchiving and archive settings use
// this route too.
std::string channel_path(std::uint64_t channel_id) { return fmt::format("/channels/{}", channel_id); }

std::string message_path(std::uint64_t channel_id, std::uint64_t message_id) {
  return fmt::format("/channels/{}/messages/{}", channel_id, message_id);
}

// The reaction route of an emoji: its path segment percent-encoded byte by byte.
std::string reaction_path(std::uint64_t channel_id, std::uint64_t message_id, std::string_view emoji) {
  return message_path(channel_id, message_id) + "/reactions/" + discord::emoji_path_segment(emoji);
}

// The card is read first because the lines after it move the author name, content and reaction
// names out of `message`. A reaction emoji with no name is stored as an empty string, and the
// custom flag is true exactly when the emoji carries an id.
HistoryMessage history_message(discord::Message&& message) {
  HistoryMessage out;
  out.card = card_from_message(message);
  out.id = message.id;
  out.author_id = message.author.id;
  out.author_name = std::move(message.author.username);
  out.author_bot = message.author.bot;
  out.type = static_cast<int>(message.type);
  out.content = std::move(message.content);
  out.pinned = message.pinned;
  for (auto& reaction : message.reactions) {
    out.reactions.push_back(MessageReaction{std::move(reaction.emoji.name).value_or(""), reaction.emoji.id.has_value(),
                                            reaction.count, reaction.me});
  }
  return out;
}

// The first unreadable answer fails the whole read; otherwise there is one HistoryMessage per
// message, in the order Discord sent them.
Result<std::vector<HistoryMessage>> read_history_messages(const json::Value& answer) {
  TRY_ASSIGN(auto messages, discord::read_messages(answer));
  std::vector<HistoryMessage> out;
  out.reserve(messages.size());
  for (auto& message : messages) out.push_back(history_message(std::move(message)));
  return out;
}

// A failed request returns its own error; a successful one must still parse as a channel, and only
// the new channel's id is kept.
Result<std::uint64_t> created_channel_id(const Result<json::Value>& answer) {
  if (!answer) return fail(answer.error());
  TRY_ASSIGN(const auto channel, discord::read_channel(*answer));
  return channel.id;
}

Result<std::uint64_t> created_message_id(const Result<json::Value>& answer) {
  if (!answer) return fail(answer.error());
  TRY_ASSIGN(const auto message, discord::read_message(*answer));
  return message.id;
}

// Any answer body is thrown away: only success or the request's error is reported.
Status done(const Result<json::Value>& answer) {
  if (!answer) return fail(answer.error());
  return {};
}

// auto_archive_minutes keeps its default when Discord sends no thread metadata or a duration of 0.
// Example: 10080 is copied as 10080, while 70000 would be clamped to 65535.
ThreadInfo thread_info(discord::Channel&& thread, bool archived) {
  ThreadInfo info;
  info.name = std::move(thread.name).value_or("");
  info.id = thread.id;
  if (thread.thread_metadata && thread.thread_metadata->auto_archive_duration != 0) {
    // Discord's values (60 to 10080) fit; anything larger is shown at the ceiling.
    info.auto_archive_minutes = static_cast<std::uint16_t>(std::min<std::uint32_t>(
        thread.thread_metadata->auto_archive_duration, std::numeric_limits<std::uint16_t>::max()));
  }
  info.archived = archived;
  return info;
}

// The name Discord shows for a user outside any nickname: the global name, else the user name.
std::string shown_user_name(discord::User&& user) {
  if (user.global_name) return std::move(*user.global_name);
  return std::move(user.username);
}

}  // namespace

// role_names_ may be null; list_role_members then fetches the guild's roles directly on every
// call.
DiscordBoard::DiscordBoard(std::shared_ptr<LogSink> log, std::shared_ptr<discord::DiscordClient> rest,
                           std::uint64_t guild_id, std::uint64_t bot_user_id, github::ClientFactory github,
                           std::shared_ptr<discord::RoleNames> role_names)
    : log_(std::move(log)),
      rest_(std::move(rest)),
      guild_id_(guild_id),
      bot_user_id_(bot_user_id),
      github_(std::move(github)),
      role_names_(std::move(role_names)) {}

// --- channels and threads ---------------------------------------------------

Result<std::vector<ChannelInfo>> DiscordBoard::list_channels() const {
  // One request for all of the guild's channels. A channel counts as a category only when its type
  // is 4; a channel with no name gets an empty one.
  TRY_ASSIGN(const auto answer, rest_->request("GET", fmt::format("/guilds/{}/channels", guild_id_)));
  TRY_ASSIGN(auto channels, discord::read_channels(answer));
  std::vector<ChannelInfo> out;
  out.reserve(channels.size());
  for (auto& channel : channels) {
    out.push_back(ChannelInfo{channel.parent_id, std::move(channel.name).value_or(""), channel.id,
                              channel.type == kCategoryType});
  }
  return out;
}

Result<std::uint64_t> DiscordBoard::create_category(std::string_view name) const {
  const json::Value body = {{"name", name}, {"type", kCategoryType}};
  return created_channel_id(rest_->request("POST", fmt::format("/guilds/{}/channels", guild_id_), {}, body));
}

Result<std::uint64_t> DiscordBoard::create_text_channel(std::string_view name, std::uint64_t parent_id) const {
  // The parent id is sent as a decimal string, not as a JSON number.
  const json::Value body = {{"name", name}, {"type", kTextChannelType}, {"parent_id", std::to_string(parent_id)}};
  return created_channel_id(rest_->request("POST", fmt::format("/guilds/{}/channels", guild_id_), {}, body));
}

Status DiscordBoard::rename_channel(std::uint64_t channel_id, std::string_view name) const {
  return done(rest_->request("PATCH", channel_path(channel_id), {}, json::Value{{"name", name}}));
}

Result<std::vector<ThreadInfo>> DiscordBoard::list_threads(std::uint64_t channel_id) const {
  // The active-thread route covers the whole guild, so its threads are filtered by parent below.
  // The archived route is already scoped to the channel, so all of its threads are kept.
  TRY_ASSIGN(const auto active_answer, rest_->request("GET", fmt::format("/guilds/{}/threads/active", guild_id_)));
  TRY_ASSIGN(auto active, discord::read_thread_list(active_answer));
  // Only Discord's first page of archived threads: neither "before" nor "limit" is sent.
  TRY_ASSIGN(const auto archived_answer, rest_->request("GET", channel_path(channel_id) + "/threads/archived/public"));
  TRY_ASSIGN(auto archived, discord::read_thread_list(archived_answer));
  std::vector<ThreadInfo> out;
  for (auto& thread : active.threads)
    if (thread.parent_id == channel_id) out.push_back(thread_info(std::move(thread), false));
  for (auto& thread : archived.threads) out.push_back(thread_info(std::move(thread), true));
  return out;
}

Result<std::uint64_t> DiscordBoard::create_thread(std::uint64_t channel_id, std::string_view name) const {
  const json::Value body = {{"name", name}, {"type", kPublicThreadType}};
  return created_channel_id(rest_->request("POST", channel_path(channel_id) + "/threads", {}, body));
}

Status DiscordBoard::rename_thread(std::uint64_t thread_id, std::string_view name) const {
  return done(rest_->request("PATCH", channel_path(thread_id), {}, json::Value{{"name", name}}));
}

Status DiscordBoard::unarchive_thread(std::uint64_t thread_id) const {
  return done(rest_->request("PATCH", channel_path(thread_id), {}, json::Value{{"archived", false}}));
}

Status DiscordBoard::set_thread_auto_archive(std::uint64_t thread_id, std::uint16_t minutes) const {
  // The minutes value is sent as given and is not checked against the durations Discord accepts.
  return done(rest_->request("PATCH", channel_path(thread_id), {}, json::Value{{"auto_archive_duration", minutes}}));
}

// --- messages, posts and pins -------------------------------------------------

Result<std::vector<HistoryMessage>> DiscordBoard::history(std::uint64_t channel_id) const {
  const std::string path = channel_path(channel_id) + "/messages";
  // page_channel_history drives the paging. The first lambda fetches one page of kHistoryPageSize,
  // passing a "before" cursor once there is one; the second gives the id used as the next cursor.
  // `path` is captured by reference, which holds because the call finishes before this function
  // returns.
  return page_channel_history(
      [&](std::optional<std::uint64_t> before) -> Result<std::vector<HistoryMessage>> {
        http::Query query = {{"limit", std::to_string(kHistoryPageSize)}};
        if (before) query.emplace_back("before", std::to_string(*before));
        TRY_ASSIGN(const auto answer, rest_->request("GET", path, query));
        return read_history_messages(answer);
      },
      [](const HistoryMessage& message) { return message.id; });
}

Result<std::vector<BotPost>> DiscordBoard::list_pinned_bot_posts(std::uint64_t channel_id) const {
  // The pin list is read with a single request, with no paging.
  TRY_ASSIGN(const auto answer, rest_->request("GET", channel_path(channel_id) + "/pins"));
  TRY_ASSIGN(auto messages, read_history_messages(answer));
  return keep_bot_posts(std::move(messages), bot_user_id_);
}

Result<std::vector<HistoryMessage>> DiscordBoard::list_messages(std::uint64_t channel_id) const {
  return history(channel_id);
}

Result<std::vector<BotPost>> DiscordBoard::list_bot_posts(std::uint64_t channel_id) const {
  TRY_ASSIGN(auto messages, history(channel_id));
  return keep_bot_posts(std::move(messages), bot_user_id_);
}

Result<std::vector<BotPost>> DiscordBoard::list_bot_posts_after(std::uint64_t channel_id,
                                                                std::uint64_t after_id) const {
  // Discord answers `after` with the oldest page past the cursor; the next
  // cursor is the newest message read. A page with nothing past the cursor
  // (a server that ignores `after`) ends the read.
  const std::string path = channel_path(channel_id) + "/messages";
  std::vector<HistoryMessage> newer;
  // The cursor starts at after_id and only moves forward, to the largest id read so far.
  std::uint64_t cursor = after_id;
  for (;;) {
    const http::Query query = {{"limit", std::to_string(kHistoryPageSize)}, {"after", std::to_string(cursor)}};
    TRY_ASSIGN(const auto answer, rest_->request("GET", path, query));
    TRY_ASSIGN(auto page, read_history_messages(answer));
    // Messages at or below the cursor this page started from are dropped, so a repeated or ignored
    // `after` adds nothing twice.
    const std::uint64_t before = cursor;
    for (HistoryMessage& message : page) {
      if (message.id <= before) continue;
      cursor = std::max(cursor, message.id);
      newer.push_back(std::move(message));
    }
    // Example with a page size of 100: after cursor 100, a full page with ids 101 to 200 moves the
    // cursor to 200 and loops again. A page of 30 ends the read, and so does a full page of old
    // ids that leaves the cursor unchanged.
    if (page.size() < kHistoryPageSize || cursor == before) break;
  }
  // Sorted by descending id, newest first, before the bot posts are kept.
  std::sort(newer.begin(), newer.end(), [](const HistoryMessage& a, const HistoryMessage& b) { return a.id > b.id; });
  return keep_bot_posts(std::move(newer), bot_user_id_);
}

Result<std::vector<HumanMessage>> DiscordBoard::list_human_messages(std::uint64_t channel_id) const {
  TRY_ASSIGN(auto messages, history(channel_id));
  return filter_fetched_messages(std::move(messages));
}

Result<std::vector<std::uint64_t>> DiscordBoard::list_thread_notice_ids(std::uint64_t channel_id) const {
  TRY_ASSIGN(const auto messages, history(channel_id));
  return keep_thread_notices(messages, bot_user_id_);
}

Result<std::uint64_t> DiscordBoard::send_text(std::uint64_t channel_id, std::string_view text) const {
  discord::MessageBody message;
  message.content = std::string(text);
  // Returns the new message's id, read from Discord's answer.
  return created_message_id(rest_->send_message("POST", channel_path(channel_id) + "/messages", message));
}

Status DiscordBoard::edit_text(std::uint64_t channel_id, std::uint64_t message_id, std::string_view text) const {
  discord::MessageBody message;
  message.content = std::string(text);
  return done(rest_->send_message("PATCH", message_path(channel_id, message_id), message));
}

Result<std::uint64_t> DiscordBoard::send_card(std::uint64_t channel_id, const Card& card) const {
  discord::MessageBody message;
  message.embeds = std::vector{card_embed(card)};
  // The components are built from the card's control ids.
  message.components = card_components(card.controls);
  // The image is optional: when none is fetched, the card is posted with its embed and buttons
  // only.
  if (auto image = fetch_card_image(log_, github_, card))
    message.files.push_back(discord::FileUpload{std::move(image->name), std::move(image->bytes)});
  return created_message_id(rest_->send_message("POST", channel_path(channel_id) + "/messages", message));
}

Status DiscordBoard::edit_card(std::uint64_t channel_id, std::uint64_t message_id, const Card& card) const {
  discord::MessageBody message;
  message.embeds = std::vector{card_embed(card)};
  message.components = card_components(card.controls);
  // Keep no attachment: the message ends up with the freshly carried image alone, or none.
  message.attachments.emplace();
  // Any fetched image is uploaded as a new file, replacing the old attachments that were cleared
  // above.
  if (auto image = fetch_card_image(log_, github_, card))
    message.files.push_back(discord::FileUpload{std::move(image->name), std::move(image->bytes)});
  return done(rest_->send_message("PATCH", message_path(channel_id, message_id), message));
}

Status DiscordBoard::delete_message(std::uint64_t channel_id, std::uint64_t message_id) const {
  return done(rest_->request("DELETE", message_path(channel_id, message_id)));
}

Status DiscordBoard::pin_message(std::uint64_t channel_id, std::uint64_t message_id) const {
  // Pinning is a body-less PUT on the channel's pins route.
  return done(rest_->request("PUT", fmt::format("/channels/{}/pins/{}", channel_id, message_id)));
}

// --- reactions ------------------------------------------------------------------

Status DiscordBoard::add_reaction(std::uint64_t channel_id, std::uint64_t message_id, std::string_view emoji) const {
  // "@me" addresses the bot's own reaction, so adding it again is the same request.
  return done(rest_->request("PUT", reaction_path(channel_id, message_id, emoji) + "/@me"));
}

Status DiscordBoard::remove_own_reaction(std::uint64_t channel_id, std::uint64_t message_id,
                                         std::string_view emoji) const {
  return done(rest_->request("DELETE", reaction_path(channel_id, message_id, emoji) + "/@me"));
}

Result<std::vector<std::uint64_t>> DiscordBoard::list_reaction_users(std::uint64_t channel_id, std::uint64_t message_id,
                                                                     std::string_view emoji) const {
  // Only the first page of up to 100 users is read; anyone past it is left out of the result.
  TRY_ASSIGN(const auto answer, rest_->request("GET", reaction_path(channel_id, message_id, emoji),
                                               {{"limit", std::string(kReactionPageLimit)}}));
  TRY_ASSIGN(const auto users, discord::read_users(answer));
  std::vector<std::uint64_t> ids;
  ids.reserve(users.size());
  for (const auto& user : users) ids.push_back(user.id);
  return ids;
}

Status DiscordBoard::remove_user_reaction(std::uint64_t channel_id, std::uint64_t message_id, std::uint64_t user_id,
                                          std::string_view emoji) const {
  // The user's id takes the place of "@me" in the reaction route.
  return done(rest_->request("DELETE", fmt::format("{}/{}", reaction_path(channel_id, message_id, emoji), user_id)));
}

// --- role members and display names -------------------------------------------

Result<std::vector<std::uint64_t>> DiscordBoard::list_role_member_ids(std::string_view role_name) const {
  // Errors pass up unchanged; the ids keep the order of list_role_members.
  TRY_ASSIGN(const auto members, list_role_members(role_name));
  std::vector<std::uint64_t> ids;
  ids.reserve(members.size());
  for (const auto& member : members) ids.push_back(member.user_id);
  return ids;
}

Result<std::vector<DisplayName>> DiscordBoard::list_role_members(std::string_view role_name) const {
  // The role listing is wrapped in a lambda so that role_names_, when set, can be handed the
  // request through keep_listing instead of it being sent directly.
  const auto list_roles = [&]() -> Result<std::vector<discord::Role>> {
    TRY_ASSIGN(const auto roles_answer, rest_->request("GET", fmt::format("/guilds/{}/roles", guild_id_)));
    return discord::read_roles(roles_answer);
  };
  TRY_ASSIGN(const auto roles, role_names_ ? role_names_->keep_listing(list_roles) : list_roles());
  // The match is exact and case-sensitive; if several roles share the name, the first in Discord's
  // order is used. An unknown role yields an empty list, not an error.
  const auto role = std::find_if(roles.begin(), roles.end(), [&](const auto& r) { return r.name == role_name; });
  if (role == roles.end()) return std::vector<DisplayName>{};
  // Only the first page of up to 1000 members is read, so role holders beyond it are missed.
  TRY_ASSIGN(auto members_answer, rest_->request("GET", fmt::format("/guilds/{}/members", guild_id_),
                                                 {{"limit", std::string(kMemberPageLimit)}}));
  TRY_ASSIGN(auto members, discord::read_members(members_answer));
  std::vector<DisplayName> holders;
  for (auto& member : members) {
    // A member entry without a user object has no id to report and is skipped.
    if (!member.user) continue;
    if (std::find(member.roles.begin(), member.roles.end(), role->id) == member.roles.end()) continue;
    const std::uint64_t id = member.user->id;
    holders.push_back(
        DisplayName{id, member.nick ? std::move(*member.nick) : shown_user_name(std::move(*member.user))});
  }
  return holders;
}

std::vector<DisplayName> DiscordBoard::resolve_display_names(std::span<const std::uint64_t> user_ids) const {
  // Each id's failures are absorbed here: the caller decides what to show for an id left out.
  const auto member_name = [&](std::uint64_t id) -> std::optional<std::string> {
    // Asking for the guild member first lets a server nickname win over the user's own names.
    auto answer = rest_->request("GET", fmt::format("/guilds/{}/members/{}", guild_id_, id));
    if (!answer) return std::nullopt;
    auto member = discord::read_member(*answer);
    if (!member) return std::nullopt;
    if (member->nick) return std::move(*member->nick);
    // With neither a nickname nor a user object, the member lookup gives up and the plain user
    // route is tried next.
    if (!member->user) return std::nullopt;
    return shown_user_name(std::move(*member->user));
  };
  const auto user_name = [&](std::uint64_t id) -> std::optional<std::string> {
    auto answer = rest_->request("GET", fmt::format("/users/{}", id));
    if (!answer) return std::nullopt;
    auto user = discord::read_user(*answer);
    if (!user) return std::nullopt;
    return shown_user_name(std::move(*user));
  };
  std::vector<DisplayName> names;
  // Up to two requests are made per id. Example: a user who has left the guild fails the member
  // lookup and is named from /users; if that also fails, the id is left out. The names follow the
  // order of `user_ids`, and a repeated id gives a repeated entry.
  for (const auto id : user_ids) {
    auto name = member_name(id);
    if (!name) name = user_name(id);
    if (name) names.push_back(DisplayName{id, std::move(*name)});
  }
  return names;
}

}  // namespace tess::board
