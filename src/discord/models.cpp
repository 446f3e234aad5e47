/*
 * Turns Discord's JSON into the model structs through constexpr record tables: each table pairs
 * struct members with JSON keys, sometimes with a nested table or a reader of its own for the
 * value. The public read_* functions each hand a value to one table's read, and the list readers
 * give a table to records::read_into to fill a vector instead. Snowflakes, and everything else
 * held as a u64 but sent as a decimal string, go through read_snowflake. Errors are the record
 * framework's own, so a failure names the record and the field that broke.
 */
#include "discord/models.hpp"

#include "core/decimal.hpp"

namespace tess::discord {
namespace {

using json::Value;
using records::field;
using records::record;

// Wraps read_snowflake as a field reader; it is also used for Member::roles, a list of ids, and
// for Role::permissions, which is a decimal string on the wire but not an id.
constexpr auto kSnowflake = [](const Value& v, std::uint64_t& out) -> Status { return read_snowflake(v, out); };

// Record tables, one field a line.
// clang-format off
constexpr auto kUser = record<User>("User",
    field<&User::id>("id", kSnowflake),
    field<&User::username>("username"),
    field<&User::global_name>("global_name").optional(),
    field<&User::bot>("bot").optional());

// A member's user is read with the full User table, so a bad id inside it fails the whole member.
constexpr auto kMember = record<Member>("Member",
    field<&Member::user>("user", kUser).optional(),
    field<&Member::nick>("nick").optional(),
    field<&Member::roles>("roles", kSnowflake).optional());

// Permissions fit a u64 and arrive as a decimal string, so they reuse the snowflake reader.
constexpr auto kRole = record<Role>("Role",
    field<&Role::id>("id", kSnowflake),
    field<&Role::name>("name"),
    field<&Role::position>("position").optional(),
    field<&Role::permissions>("permissions", kSnowflake).optional());

constexpr auto kThreadMetadata = record<ThreadMetadata>("ThreadMetadata",
    field<&ThreadMetadata::archived>("archived").optional(),
    field<&ThreadMetadata::auto_archive_duration>("auto_archive_duration").optional(),
    field<&ThreadMetadata::locked>("locked").optional());

// thread_metadata is read only into threads' records, through its own nested table.
constexpr auto kChannel = record<Channel>("Channel",
    field<&Channel::id>("id", kSnowflake),
    field<&Channel::type>("type"),
    field<&Channel::name>("name").optional(),
    field<&Channel::parent_id>("parent_id", kSnowflake).optional(),
    field<&Channel::guild_id>("guild_id", kSnowflake).optional(),
    field<&Channel::thread_metadata>("thread_metadata", kThreadMetadata).optional());

// Each element of "threads" is read with the Channel table.
constexpr auto kThreadList = record<ThreadList>("ThreadList",
    field<&ThreadList::threads>("threads", kChannel),
    field<&ThreadList::has_more>("has_more").optional());

// id stays empty for a unicode emoji, whose JSON id is absent or null.
constexpr auto kEmoji = record<Emoji>("Emoji",
    field<&Emoji::id>("id", kSnowflake).optional(),
    field<&Emoji::name>("name").optional(),
    field<&Emoji::animated>("animated").optional());

// The JSON key "inline" is a C++ keyword, hence the member name inline_field.
constexpr auto kEmbedField = record<EmbedField>("EmbedField",
    field<&EmbedField::name>("name"),
    field<&EmbedField::value>("value"),
    field<&EmbedField::inline_field>("inline").optional());

constexpr auto kEmbedFooter = record<EmbedFooter>("EmbedFooter",
    field<&EmbedFooter::text>("text"));

// One table serves both Embed::image and Embed::thumbnail.
constexpr auto kEmbedImage = record<EmbedImage>("EmbedImage",
    field<&EmbedImage::url>("url").optional());

constexpr auto kEmbedAuthor = record<EmbedAuthor>("EmbedAuthor",
    field<&EmbedAuthor::name>("name"),
    field<&EmbedAuthor::url>("url").optional());

constexpr auto kEmbed = record<Embed>("Embed",
    field<&Embed::title>("title").optional(),
    field<&Embed::description>("description").optional(),
    field<&Embed::url>("url").optional(),
    field<&Embed::color>("color").optional(),
    field<&Embed::footer>("footer", kEmbedFooter).optional(),
    field<&Embed::image>("image", kEmbedImage).optional(),
    field<&Embed::thumbnail>("thumbnail", kEmbedImage).optional(),
    field<&Embed::author>("author", kEmbedAuthor).optional(),
    field<&Embed::fields>("fields", kEmbedField).optional());

// "default" is a C++ keyword, hence is_default.
constexpr auto kSelectOption = record<SelectOption>("SelectOption",
    field<&SelectOption::label>("label"),
    field<&SelectOption::value>("value"),
    field<&SelectOption::description>("description").optional(),
    field<&SelectOption::is_default>("default").optional());

// A text input's text; an input that submits another kind of value (a
// checkbox its boolean) reads as having none.
constexpr auto kTextValue = [](const Value& v, std::optional<std::string>& out) -> Status {
  // get_ptr yields null for anything but a JSON string: for example {"value": true} gives no
  // value, and {"value": "hi"} gives "hi".
  if (const std::string* text = v.get_ptr<const Value::string_t*>())
    out = *text;
  else
    out.reset();
  // Always succeeds, so a modal holding a checkbox still reads in full.
  return {};
};

// value uses kTextValue rather than the plain string reader, so a non-string submitted value reads
// as none.
constexpr auto kComponent = record<Component>("Component",
    field<&Component::type>("type"),
    field<&Component::style>("style").optional(),
    field<&Component::label>("label").optional(),
    field<&Component::custom_id>("custom_id").optional(),
    field<&Component::url>("url").optional(),
    field<&Component::emoji>("emoji", kEmoji).optional(),
    field<&Component::disabled>("disabled").optional(),
    field<&Component::placeholder>("placeholder").optional(),
    field<&Component::options>("options", kSelectOption).optional(),
    field<&Component::min_values>("min_values").optional(),
    field<&Component::max_values>("max_values").optional(),
    field<&Component::value>("value", kTextValue).optional(),
    field<&Component::min_length>("min_length").optional(),
    field<&Component::max_length>("max_length").optional(),
    field<&Component::required>("required").optional());

constexpr auto kActionRow = record<ActionRow>("ActionRow",
    field<&ActionRow::components>("components", kComponent).optional());

// id, filename and url are the fields without optional(); size stays 0 when it is not read.
constexpr auto kAttachment = record<Attachment>("Attachment",
    field<&Attachment::id>("id", kSnowflake),
    field<&Attachment::filename>("filename"),
    field<&Attachment::url>("url"),
    field<&Attachment::content_type>("content_type").optional(),
    field<&Attachment::size>("size").optional());

constexpr auto kReaction = record<Reaction>("Reaction",
    field<&Reaction::count>("count"),
    field<&Reaction::me>("me").optional(),
    field<&Reaction::emoji>("emoji", kEmoji));

// Message reuses the User, Embed, ActionRow, Attachment and Reaction tables, so an error deep in
// an embed or a button fails the whole message.
constexpr auto kMessage = record<Message>("Message",
    field<&Message::id>("id", kSnowflake),
    field<&Message::channel_id>("channel_id", kSnowflake),
    field<&Message::author>("author", kUser),
    field<&Message::content>("content").optional(),
    field<&Message::type>("type").optional(),
    field<&Message::embeds>("embeds", kEmbed).optional(),
    field<&Message::components>("components", kActionRow).optional(),
    field<&Message::attachments>("attachments", kAttachment).optional(),
    field<&Message::reactions>("reactions", kReaction).optional(),
    field<&Message::pinned>("pinned").optional());

constexpr auto kTeam = record<Team>("Team",
    field<&Team::owner_user_id>("owner_user_id", kSnowflake));

// Both team and owner are read so that owner_user_id() can choose between them.
constexpr auto kApplication = record<Application>("Application",
    field<&Application::id>("id", kSnowflake),
    field<&Application::name>("name"),
    field<&Application::owner>("owner", kUser).optional(),
    field<&Application::flags>("flags").optional(),
    field<&Application::team>("team", kTeam).optional());
// clang-format on

template <class T, class Table>
Result<std::vector<T>> read_list(const Value& value, const Table& table) {
  std::vector<T> out;
  // TRY returns at once with the framework's error, and the partly filled vector is dropped.
  TRY(records::read_into(value, out, table));
  return out;
}

}  // namespace

Status read_snowflake(const Value& value, Snowflake& out) {
  // get_ptr gives null unless the value is a JSON string, so a JSON number fails here even when it
  // would fit in a u64.
  const std::string* text = value.get_ptr<const Value::string_t*>();
  if (text == nullptr) return fail(records::invalid_type(value, "a snowflake string"));
  const auto parsed = parse_decimal(*text);
  // A string that is not a valid u64 decimal fails with invalid_value, as opposed to invalid_type
  // for a value that is not a string.
  if (!parsed) return fail(records::invalid_value(value, "a snowflake string"));
  // out is written only on success; on failure it keeps its previous value.
  out = *parsed;
  return {};
}

std::optional<Snowflake> Application::owner_user_id() const {
  // The team is checked first: a record with team {owner_user_id: 5} and owner {id: 9} yields 5.
  if (team) return team->owner_user_id;
  if (owner) return owner->id;
  return std::nullopt;
}

// Each single-record reader hands the value to its table's read and returns its result or its
// error.
Result<User> read_user(const Value& value) { return kUser.read(value); }
Result<Member> read_member(const Value& value) { return kMember.read(value); }
Result<Role> read_role(const Value& value) { return kRole.read(value); }
Result<Channel> read_channel(const Value& value) { return kChannel.read(value); }
Result<ThreadList> read_thread_list(const Value& value) { return kThreadList.read(value); }
Result<Message> read_message(const Value& value) { return kMessage.read(value); }
Result<Application> read_application(const Value& value) { return kApplication.read(value); }
Result<Emoji> read_emoji(const Value& value) { return kEmoji.read(value); }
Result<ActionRow> read_action_row(const Value& value) { return kActionRow.read(value); }
Result<Component> read_component(const Value& value) { return kComponent.read(value); }
// List readers expect an array and fail on the first element that does not read.
Result<std::vector<Message>> read_messages(const Value& value) { return read_list<Message>(value, kMessage); }
Result<std::vector<Channel>> read_channels(const Value& value) { return read_list<Channel>(value, kChannel); }
Result<std::vector<Role>> read_roles(const Value& value) { return read_list<Role>(value, kRole); }
Result<std::vector<Member>> read_members(const Value& value) { return read_list<Member>(value, kMember); }
Result<std::vector<User>> read_users(const Value& value) { return read_list<User>(value, kUser); }

}  // namespace tess::discord
