#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/json.hpp"

// What the bot reads from Discord's REST answers: only the fields the board
// uses. Ids (snowflakes) travel as decimal strings and are held as u64; a
// snowflake that is not such a string fails the read. Embeds and components
// have one shape for reading and writing (see builders.hpp).
namespace tess::discord {

using Snowflake = std::uint64_t;

// Reads a snowflake: a string of decimal digits fitting in u64.
Status read_snowflake(const json::Value& value, Snowflake& out);

struct User {
  Snowflake id = 0;
  std::string username;
  std::optional<std::string> global_name;
  bool bot = false;
};

struct Member {
  std::optional<User> user;
  std::optional<std::string> nick;
  std::vector<Snowflake> roles;
};

struct Role {
  Snowflake id = 0;
  std::string name;
  std::uint64_t position = 0;
  std::uint64_t permissions = 0;  // a decimal string on the wire
};

struct ThreadMetadata {
  bool archived = false;
  std::uint32_t auto_archive_duration = 0;
  bool locked = false;
};

// A channel, category or thread (they share one id space).
struct Channel {
  Snowflake id = 0;
  std::uint32_t type = 0;
  std::optional<std::string> name;
  std::optional<Snowflake> parent_id;
  std::optional<Snowflake> guild_id;
  std::optional<ThreadMetadata> thread_metadata;
};

// The answer of the thread listings (active threads of a guild, archived threads of a channel).
struct ThreadList {
  std::vector<Channel> threads;
  bool has_more = false;
};

struct Emoji {
  std::optional<Snowflake> id;  // none for a unicode emoji
  std::optional<std::string> name;
  bool animated = false;
};

struct EmbedField {
  std::string name;
  std::string value;
  bool inline_field = false;
};

struct EmbedFooter {
  std::string text;
};

struct EmbedImage {
  std::string url;  // empty when Discord sends none
};

struct EmbedAuthor {
  std::string name;
  std::optional<std::string> url;
};

struct Embed {
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> url;
  std::optional<std::uint32_t> color;
  std::optional<EmbedFooter> footer;
  std::optional<EmbedImage> image;
  std::optional<EmbedImage> thumbnail;
  std::optional<EmbedAuthor> author;
  std::vector<EmbedField> fields;
};

namespace component_type {
inline constexpr std::uint32_t kActionRow = 1;
inline constexpr std::uint32_t kButton = 2;
inline constexpr std::uint32_t kStringSelect = 3;
inline constexpr std::uint32_t kTextInput = 4;
inline constexpr std::uint32_t kLabel = 18;  // in a modal: a label over one input
}  // namespace component_type

namespace button_style {
inline constexpr std::uint32_t kPrimary = 1;
inline constexpr std::uint32_t kSecondary = 2;
inline constexpr std::uint32_t kSuccess = 3;
inline constexpr std::uint32_t kDanger = 4;
inline constexpr std::uint32_t kLink = 5;
}  // namespace button_style

namespace text_input_style {
inline constexpr std::uint32_t kShort = 1;
inline constexpr std::uint32_t kParagraph = 2;
}  // namespace text_input_style

struct SelectOption {
  std::string label;
  std::string value;
  std::optional<std::string> description;
  bool is_default = false;
};

// One interactive component inside an action row: a button, a string select
// or a text input. Fields that do not belong to its type stay empty.
struct Component {
  std::uint32_t type = component_type::kButton;
  std::optional<std::uint32_t> style;
  std::optional<std::string> label;
  std::optional<std::string> custom_id;
  std::optional<std::string> url;
  std::optional<Emoji> emoji;
  bool disabled = false;
  std::optional<std::string> placeholder;
  std::vector<SelectOption> options;
  std::optional<std::uint32_t> min_values;
  std::optional<std::uint32_t> max_values;
  // A text input's prefilled or submitted text. Other inputs of a modal
  // submit other kinds of value here (a checkbox its boolean): those read as none.
  std::optional<std::string> value;
  std::optional<std::uint32_t> min_length;
  std::optional<std::uint32_t> max_length;
  std::optional<bool> required;
};

struct ActionRow {
  std::vector<Component> components;
};

struct Attachment {
  Snowflake id = 0;
  std::string filename;
  std::string url;
  std::optional<std::string> content_type;
  std::uint64_t size = 0;
};

struct Reaction {
  std::uint64_t count = 0;
  bool me = false;
  Emoji emoji;
};

namespace message_type {
inline constexpr std::uint32_t kDefault = 0;
inline constexpr std::uint32_t kChannelPinnedMessage = 6;
inline constexpr std::uint32_t kThreadCreated = 18;
inline constexpr std::uint32_t kReply = 19;
}  // namespace message_type

struct Message {
  Snowflake id = 0;
  Snowflake channel_id = 0;
  User author;
  std::string content;
  std::uint32_t type = 0;
  std::vector<Embed> embeds;
  std::vector<ActionRow> components;
  std::vector<Attachment> attachments;
  std::vector<Reaction> reactions;
  bool pinned = false;
};

struct Team {
  Snowflake owner_user_id = 0;
};

struct Application {
  Snowflake id = 0;
  std::string name;
  std::optional<User> owner;
  std::uint64_t flags = 0;
  std::optional<Team> team;  // when a team owns the application

  // The person who owns the application: for a team-owned one the team's
  // owner (its `owner` is then the team's pseudo-user, whom no person is),
  // else the owner; none when the record names neither.
  std::optional<Snowflake> owner_user_id() const;
};

// Record readers; each fails with the record framework's messages.
Result<User> read_user(const json::Value& value);
Result<Member> read_member(const json::Value& value);
Result<Role> read_role(const json::Value& value);
Result<Channel> read_channel(const json::Value& value);
Result<ThreadList> read_thread_list(const json::Value& value);
Result<Message> read_message(const json::Value& value);
Result<Application> read_application(const json::Value& value);
Result<Emoji> read_emoji(const json::Value& value);
Result<ActionRow> read_action_row(const json::Value& value);
Result<Component> read_component(const json::Value& value);
Result<std::vector<Message>> read_messages(const json::Value& value);
Result<std::vector<Channel>> read_channels(const json::Value& value);
Result<std::vector<Role>> read_roles(const json::Value& value);
Result<std::vector<Member>> read_members(const json::Value& value);
Result<std::vector<User>> read_users(const json::Value& value);

}  // namespace tess::discord
