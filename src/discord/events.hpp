#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"
#include "discord/models.hpp"

// Typed readers of the gateway dispatches the daemon acts on (the "d" of an
// op 0 frame). Each reads only the fields the daemon uses; unknown fields are
// skipped, and a missing or malformed one fails with the record framework's
// messages.
namespace tess::discord {

// What READY tells the bot about itself and its session.
struct Ready {
  User user;                     // the bot's own user
  Snowflake application_id = 0;  // "application.id"
  std::string session_id;
  std::string resume_gateway_url;
  std::vector<Snowflake> guilds;  // the ids of the guilds the bot is in (sent as unavailable)
};

Result<Ready> read_ready(const json::Value& data);

// MESSAGE_CREATE: the new message, and the guild it was sent in. In a guild
// the author's member record comes along (without its user); a reply carries
// the message it replies to when Discord could include it.
struct MessageCreate {
  Message message;
  std::optional<Snowflake> guild_id;
  std::optional<Member> member;
  std::shared_ptr<const Message> referenced_message;
};

Result<MessageCreate> read_message_create(const json::Value& data);

// MESSAGE_UPDATE. Discord may send only part of the message; `message` holds
// the whole new message when the event carries one that reads as a Message.
struct MessageUpdate {
  Snowflake id = 0;
  Snowflake channel_id = 0;
  std::optional<Snowflake> guild_id;
  std::optional<std::string> content;
  std::optional<User> author;  // when the update carries it
  std::optional<Message> message;
};

Result<MessageUpdate> read_message_update(const json::Value& data);

// MESSAGE_DELETE.
struct MessageDelete {
  Snowflake id = 0;  // the deleted message
  Snowflake channel_id = 0;
  std::optional<Snowflake> guild_id;
};

Result<MessageDelete> read_message_delete(const json::Value& data);

// MESSAGE_REACTION_ADD.
struct ReactionAdd {
  Snowflake user_id = 0;
  Snowflake channel_id = 0;
  Snowflake message_id = 0;
  std::optional<Snowflake> guild_id;
  std::optional<Member> member;  // in a guild: the member who reacted
  Emoji emoji;
  std::optional<Snowflake> message_author_id;
};

Result<ReactionAdd> read_reaction_add(const json::Value& data);

// GUILD_ROLE_CREATE, GUILD_ROLE_UPDATE and GUILD_ROLE_DELETE: a role of a
// guild made, changed or deleted. Of the role itself only its id and name
// are read; whatever else Discord sends of it is skipped.
struct GuildRoleChange {
  Snowflake guild_id = 0;
  Snowflake role_id = 0;
  std::optional<std::string> name;  // after a create or an update; none after a delete
  bool operator==(const GuildRoleChange&) const = default;
};

// GUILD_ROLE_CREATE and GUILD_ROLE_UPDATE: "guild_id" and the whole "role".
Result<GuildRoleChange> read_guild_role_modify(const json::Value& data);
// GUILD_ROLE_DELETE: "guild_id" and "role_id".
Result<GuildRoleChange> read_guild_role_delete(const json::Value& data);

namespace interaction_type {
inline constexpr std::uint32_t kPing = 1;
inline constexpr std::uint32_t kApplicationCommand = 2;
inline constexpr std::uint32_t kMessageComponent = 3;
inline constexpr std::uint32_t kAutocomplete = 4;
inline constexpr std::uint32_t kModalSubmit = 5;
}  // namespace interaction_type

namespace command_type {
inline constexpr std::uint32_t kChatInput = 1;  // a slash command
}  // namespace command_type

namespace option_type {
inline constexpr std::uint32_t kSubCommand = 1;
inline constexpr std::uint32_t kSubCommandGroup = 2;
inline constexpr std::uint32_t kString = 3;
inline constexpr std::uint32_t kInteger = 4;
inline constexpr std::uint32_t kBoolean = 5;
inline constexpr std::uint32_t kUser = 6;
inline constexpr std::uint32_t kChannel = 7;
inline constexpr std::uint32_t kRole = 8;
inline constexpr std::uint32_t kMentionable = 9;
inline constexpr std::uint32_t kNumber = 10;
}  // namespace option_type

// One option of a slash command as the person filled it in. `value` is the
// JSON value as sent (a string, a number, a boolean, or a snowflake string
// for users, channels and roles); null for a subcommand, whose own options
// are in `options`. Options nest three levels deep at most (a subcommand
// group, its subcommand, that one's options): any deeper fail the read, as
// does a value that is an array or an object.
struct InteractionOption {
  std::string name;
  std::uint32_t type = 0;
  json::Value value;
  std::vector<InteractionOption> options;
  bool focused = false;
};

// The "data" of an interaction. Which fields are set depends on its kind:
// a command has its id, name and options; a component its custom id, its
// component type and, for a select, the chosen values; a modal submit its
// custom id and the rows of submitted components, whether Discord sends an
// input in an action row or in a label (which reads as a row of its one input).
struct InteractionData {
  // The command's id, read only for an application command (or its
  // autocomplete), where it is a snowflake; a component's data carries a
  // number of its own under "id", which is not read.
  std::optional<Snowflake> id;
  std::optional<std::string> name;
  std::optional<std::uint32_t> type;  // the command's type
  std::vector<InteractionOption> options;
  std::optional<std::string> custom_id;
  std::optional<std::uint32_t> component_type;
  std::vector<std::string> values;
  std::vector<ActionRow> components;
};

// INTERACTION_CREATE: a slash command, a component press or a modal submit.
struct Interaction {
  Snowflake id = 0;
  Snowflake application_id = 0;
  std::uint32_t type = 0;
  std::string token;
  std::optional<Snowflake> guild_id;
  std::optional<Snowflake> channel_id;
  std::optional<Member> member;  // in a guild
  std::optional<User> user;      // in a direct message
  std::optional<InteractionData> data;
  std::optional<Message> message;  // the message a component sits on (or a modal was opened from)

  // Who acted: the member's user in a guild, else the user; none when neither is given.
  std::optional<Snowflake> invoker_id() const;
};

Result<Interaction> read_interaction(const json::Value& data);

}  // namespace tess::discord
