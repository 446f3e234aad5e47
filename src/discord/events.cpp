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
constexpr ThroughReader<ActionRow, read_action_row> kEventActionRow{};

constexpr auto kAnyValue = [](const Value& v, Value& out) -> Status {
  out = v;
  return {};
};

// Objects of which only the id is read ("application", the unavailable guilds of READY).
struct IdOnly {
  Snowflake id = 0;
};

Status read_option(const Value& v, InteractionOption& out);
constexpr auto kOption = [](const Value& v, InteractionOption& out) -> Status { return read_option(v, out); };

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

constexpr auto kInteractionOption = record<InteractionOption>("InteractionOption",
    field<&InteractionOption::name>("name"),
    field<&InteractionOption::type>("type"),
    field<&InteractionOption::value>("value", kAnyValue).optional(),
    field<&InteractionOption::options>("options", kOption).optional(),
    field<&InteractionOption::focused>("focused").optional());

constexpr auto kInteractionData = record<InteractionData>("InteractionData",
    field<&InteractionData::id>("id", kEventSnowflake).optional(),
    field<&InteractionData::name>("name").optional(),
    field<&InteractionData::type>("type").optional(),
    field<&InteractionData::options>("options", kOption).optional(),
    field<&InteractionData::custom_id>("custom_id").optional(),
    field<&InteractionData::component_type>("component_type").optional(),
    field<&InteractionData::values>("values").optional(),
    field<&InteractionData::components>("components", kEventActionRow).optional());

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

Status read_option(const Value& v, InteractionOption& out) { return kInteractionOption(v, out); }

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
Result<Interaction> read_interaction(const Value& data) { return kInteraction.read(data); }

std::optional<Snowflake> Interaction::invoker_id() const {
  if (member && member->user) return member->user->id;
  if (user) return user->id;
  return std::nullopt;
}

}  // namespace tess::discord
