#include "discord/events.hpp"

namespace tess::discord {
namespace {

using json::Value;
using records::field;
using records::record;

constexpr auto kEventSnowflake = [](const Value& v, Snowflake& out) -> Status { return read_snowflake(v, out); };

// Leaves that read a value through another reader of this layer. They take
// exactly T, so optionals and vectors of T are unwrapped by the framework first.
template <class T, Result<T> (*Reader)(const Value&)>
struct ThroughReader {
  Status operator()(const Value& v, T& out) const {
    TRY_ASSIGN(out, Reader(v));
    return {};
  }
};

constexpr ThroughReader<User, read_user> kEventUser{};
constexpr ThroughReader<Member, read_member> kEventMember{};
constexpr ThroughReader<Message, read_message> kEventMessage{};
constexpr ThroughReader<Emoji, read_emoji> kEventEmoji{};
constexpr ThroughReader<Component, read_component> kEventComponent{};

// An option's value: a string, a number or a boolean. Only such a value is
// taken, so the copy never walks a tree.
constexpr auto kOptionValue = [](const Value& v, Value& out) -> Status {
  if (v.is_structured()) return fail(records::invalid_type(v, "a string, number or boolean"));
  out = v;
  return {};
};

// Objects of which only the id is read ("application", the unavailable guilds of READY).
struct IdOnly {
  Snowflake id = 0;
};

// Options nest three levels deep at most: a subcommand group, its
// subcommand, the subcommand's own options. Each level is read with the
// table of its own level, so reading stops at the fourth however deep the
// input goes.
constexpr std::size_t kOptionLevels = 3;

Status read_options(const Value& v, std::vector<InteractionOption>& out, std::size_t level);

// The options of an option of `level`.
struct OptionsBelow {
  std::size_t level = 0;
  Status operator()(const Value& v, std::vector<InteractionOption>& out) const {
    return read_options(v, out, level + 1);
  }
};

// clang-format off
constexpr auto kIdOnly = record<IdOnly>("IdOnly",
    field<&IdOnly::id>("id", kEventSnowflake));

constexpr auto kIdOf = [](const Value& v, Snowflake& out) -> Status {
  TRY_ASSIGN(const IdOnly only, kIdOnly.read(v));
  out = only.id;
  return {};
};

constexpr auto kReady = record<Ready>("Ready",
    field<&Ready::user>("user", kEventUser),
    field<&Ready::application_id>("application", kIdOf),
    field<&Ready::session_id>("session_id"),
    field<&Ready::resume_gateway_url>("resume_gateway_url"),
    field<&Ready::guilds>("guilds", kIdOf).optional());

struct GuildOnly {
  std::optional<Snowflake> guild_id;
};

constexpr auto kGuildOnly = record<GuildOnly>("MessageCreate",
    field<&GuildOnly::guild_id>("guild_id", kEventSnowflake).optional());

constexpr auto kMessageUpdate = record<MessageUpdate>("MessageUpdate",
    field<&MessageUpdate::id>("id", kEventSnowflake),
    field<&MessageUpdate::channel_id>("channel_id", kEventSnowflake),
    field<&MessageUpdate::guild_id>("guild_id", kEventSnowflake).optional(),
    field<&MessageUpdate::content>("content").optional(),
    field<&MessageUpdate::author>("author", kEventUser).optional());

constexpr auto kMessageDelete = record<MessageDelete>("MessageDelete",
    field<&MessageDelete::id>("id", kEventSnowflake),
    field<&MessageDelete::channel_id>("channel_id", kEventSnowflake),
    field<&MessageDelete::guild_id>("guild_id", kEventSnowflake).optional());

constexpr auto kReactionAdd = record<ReactionAdd>("ReactionAdd",
    field<&ReactionAdd::user_id>("user_id", kEventSnowflake),
    field<&ReactionAdd::channel_id>("channel_id", kEventSnowflake),
    field<&ReactionAdd::message_id>("message_id", kEventSnowflake),
    field<&ReactionAdd::guild_id>("guild_id", kEventSnowflake).optional(),
    field<&ReactionAdd::member>("member", kEventMember).optional(),
    field<&ReactionAdd::emoji>("emoji", kEventEmoji),
    field<&ReactionAdd::message_author_id>("message_author_id", kEventSnowflake).optional());

// Of a role in a role event, only what the daemon keeps of it.
constexpr auto kRoleName = record<Role>("Role",
    field<&Role::id>("id", kEventSnowflake),
    field<&Role::name>("name"));

struct GuildRoleModify {
  Snowflake guild_id = 0;
  Role role;
};

constexpr auto kGuildRoleModify = record<GuildRoleModify>("GuildRoleModify",
    field<&GuildRoleModify::guild_id>("guild_id", kEventSnowflake),
    field<&GuildRoleModify::role>("role", kRoleName));

constexpr auto kGuildRoleDelete = record<GuildRoleChange>("GuildRoleDelete",
    field<&GuildRoleChange::guild_id>("guild_id", kEventSnowflake),
    field<&GuildRoleChange::role_id>("role_id", kEventSnowflake));

constexpr auto option_table(std::size_t level) {
  return record<InteractionOption>("InteractionOption",
      field<&InteractionOption::name>("name"),
      field<&InteractionOption::type>("type"),
      field<&InteractionOption::value>("value", kOptionValue).optional(),
      field<&InteractionOption::options>("options", OptionsBelow{level}).optional(),
      field<&InteractionOption::focused>("focused").optional());
}

// A label (type 18) of a modal submission, over the one input it holds.
struct SubmittedLabel {
  Component component;
};

constexpr auto kSubmittedLabel = record<SubmittedLabel>("Label",
    field<&SubmittedLabel::component>("component", kEventComponent));

// A top-level component of a modal submission: an action row of inputs (the
// form the bot sends), or a label holding one input under "component", which
// reads as a row of that one input; anything else (text shown in the modal)
// reads as an action row, and so as a row of nothing.
constexpr auto kSubmittedRow = [](const Value& v, ActionRow& out) -> Status {
  if (v.is_object())
    if (const auto type = v.find("type"); type != v.end() && *type == component_type::kLabel) {
      TRY_ASSIGN(SubmittedLabel label, kSubmittedLabel.read(v));
      out.components = {std::move(label.component)};
      return {};
    }
  TRY_ASSIGN(out, read_action_row(v));
  return {};
};

// The data's "id" is not read here: a command's is its snowflake, a
// component's a 32-bit number of its own (see read_interaction).
constexpr auto kInteractionData = record<InteractionData>("InteractionData",
    field<&InteractionData::name>("name").optional(),
    field<&InteractionData::type>("type").optional(),
    field<&InteractionData::options>("options", OptionsBelow{0}).optional(),
    field<&InteractionData::custom_id>("custom_id").optional(),
    field<&InteractionData::component_type>("component_type").optional(),
    field<&InteractionData::values>("values").optional(),
    field<&InteractionData::components>("components", kSubmittedRow).optional());

// The id of an application command's data.
struct CommandId {
  std::optional<Snowflake> id;
};

constexpr auto kCommandId = record<CommandId>("InteractionData",
    field<&CommandId::id>("id", kEventSnowflake).optional());

constexpr auto kInteraction = record<Interaction>("Interaction",
    field<&Interaction::id>("id", kEventSnowflake),
    field<&Interaction::application_id>("application_id", kEventSnowflake),
    field<&Interaction::type>("type"),
    field<&Interaction::token>("token"),
    field<&Interaction::guild_id>("guild_id", kEventSnowflake).optional(),
    field<&Interaction::channel_id>("channel_id", kEventSnowflake).optional(),
    field<&Interaction::member>("member", kEventMember).optional(),
    field<&Interaction::user>("user", kEventUser).optional(),
    field<&Interaction::data>("data", kInteractionData).optional(),
    field<&Interaction::message>("message", kEventMessage).optional());
// clang-format on

Status read_options(const Value& v, std::vector<InteractionOption>& out, std::size_t level) {
  const auto* items = v.get_ptr<const Value::array_t*>();
  if (items == nullptr) return fail(records::invalid_type(v, "a sequence"));
  if (level > kOptionLevels && !items->empty()) return failf("options nested deeper than {} levels", kOptionLevels);
  const auto table = option_table(level);
  out.clear();
  out.reserve(items->size());
  for (const Value& item : *items) TRY(table(item, out.emplace_back()));
  return {};
}

}  // namespace

Result<Ready> read_ready(const Value& data) { return kReady.read(data); }

Result<MessageCreate> read_message_create(const Value& data) {
  TRY_ASSIGN(Message message, read_message(data));
  TRY_ASSIGN(const GuildOnly guild, kGuildOnly.read(data));
  MessageCreate event{std::move(message), guild.guild_id, std::nullopt, nullptr};
  // The member and the replied-to message only add to the message: one that
  // does not read is left out rather than losing the whole event.
  if (const auto member = data.find("member"); member != data.end() && member->is_object())
    if (auto read = read_member(*member)) event.member = std::move(*read);
  if (const auto replied = data.find("referenced_message"); replied != data.end() && replied->is_object())
    if (auto read = read_message(*replied))
      event.referenced_message = std::make_shared<const Message>(std::move(*read));
  return event;
}

Result<MessageUpdate> read_message_update(const Value& data) {
  TRY_ASSIGN(MessageUpdate update, kMessageUpdate.read(data));
  if (auto whole = read_message(data)) update.message = std::move(*whole);
  return update;
}

Result<MessageDelete> read_message_delete(const Value& data) { return kMessageDelete.read(data); }
Result<ReactionAdd> read_reaction_add(const Value& data) { return kReactionAdd.read(data); }
Result<GuildRoleChange> read_guild_role_modify(const Value& data) {
  TRY_ASSIGN(GuildRoleModify modify, kGuildRoleModify.read(data));
  return GuildRoleChange{modify.guild_id, modify.role.id, std::move(modify.role.name)};
}

Result<GuildRoleChange> read_guild_role_delete(const Value& data) { return kGuildRoleDelete.read(data); }

Result<Interaction> read_interaction(const Value& data) {
  TRY_ASSIGN(Interaction interaction, kInteraction.read(data));
  const bool command =
      interaction.type == interaction_type::kApplicationCommand || interaction.type == interaction_type::kAutocomplete;
  if (const auto found = data.find("data"); command && interaction.data && found != data.end()) {
    TRY_ASSIGN(const CommandId command_id, kCommandId.read(*found));
    interaction.data->id = command_id.id;
  }
  return interaction;
}

std::optional<Snowflake> Interaction::invoker_id() const {
  if (member && member->user) return member->user->id;
  if (user) return user->id;
  return std::nullopt;
}

}  // namespace tess::discord
