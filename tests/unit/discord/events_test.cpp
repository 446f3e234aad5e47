/*
 * Checks that gateway dispatch payloads read into typed events. Fixtures are loaded from the test
 * data directory, wrapped as dispatch frames and validated against the gateway receive schema,
 * then read by read_ready, the read_message_* functions, read_reaction_add, read_interaction and
 * the role readers. Readers take snowflakes only as strings and report failures in a fixed wording
 * such as "missing field `x`" or "invalid type: …", which the tests match exactly. Inline payloads
 * probe partial messages, direct messages, component ids, modal labels, option depth and unknown
 * role fields.
 */
#include "discord/events.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/test_support.hpp"
#include "unit/discord/gateway_schema.hpp"

namespace tess::discord {
namespace {

using testing::ElementsAre;

// Reads TESSARY_TEST_DATA/discord/gateway/<name>. A failed parse records a test failure and
// returns an empty value, so the test goes on and reports the reader's own error as well.
json::Value fixture(const std::string& name) {
  auto v = json::parse(test_support::slurp(std::filesystem::path(TESSARY_TEST_DATA) / "discord" / "gateway" / name));
  EXPECT_TRUE(v) << name;
  return v ? *v : json::Value();
}

// Parses inline JSON with the same failure handling.
json::Value parse(const char* text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

TEST(DiscordEvents, TheFixturesAreDispatchesAsDiscordSendsThem) {
  std::vector<nlohmann::json> frames;
  std::uint64_t s = 0;
  // Each fixture becomes an op 0 frame with its event name and a sequence number counting from 1
  // through the pre-increment.
  for (const auto& [event, file] : std::vector<std::pair<const char*, const char*>>{
           {"MESSAGE_CREATE", "message_create.json"},
           {"MESSAGE_UPDATE", "message_update.json"},
           {"MESSAGE_DELETE", "message_delete.json"},
           {"MESSAGE_REACTION_ADD", "reaction_add.json"},
           {"INTERACTION_CREATE", "interaction_command.json"},
           {"INTERACTION_CREATE", "interaction_component.json"},
           {"INTERACTION_CREATE", "interaction_modal.json"},
           {"GUILD_ROLE_CREATE", "role_create.json"},
           {"GUILD_ROLE_UPDATE", "role_update.json"},
           {"GUILD_ROLE_DELETE", "role_delete.json"},
       })
    frames.push_back({{"op", 0}, {"s", ++s}, {"t", event}, {"d", fixture(file)}});
  // An empty violation text means every frame matched the schema.
  EXPECT_EQ(test::gateway_schema_violations(test::GatewaySchema::Receive, frames), "");
}

TEST(DiscordEvents, ReadyNamesTheBotItsApplicationSessionAndGuilds) {
  // Ids arrive as strings and read as numbers. A guild marked unavailable is still listed by its
  // id.
  auto ready = read_ready(parse(R"({
    "v": 10, "user": {"id": "77", "username": "tessary-bot", "discriminator": "0", "global_name": null,
                      "avatar": null, "bot": true},
    "guilds": [{"id": "9001", "unavailable": true}], "session_id": "abc",
    "resume_gateway_url": "wss://gateway-us-east1-b.discord.gg", "application": {"id": "4242", "flags": 0},
    "shard": [0, 1]})"));
  ASSERT_TRUE(ready) << ready.error().full();
  EXPECT_EQ(ready->user.id, 77u);
  EXPECT_TRUE(ready->user.bot);
  EXPECT_EQ(ready->application_id, 4242u);
  EXPECT_EQ(ready->session_id, "abc");
  EXPECT_EQ(ready->resume_gateway_url, "wss://gateway-us-east1-b.discord.gg");
  EXPECT_THAT(ready->guilds, ElementsAre(9001u));

  // An application object without an id fails the whole READY.
  auto no_app = read_ready(parse(R"({"user": {"id": "77", "username": "b"}, "session_id": "a",
                                     "resume_gateway_url": "wss://x", "application": {"flags": 0}})"));
  ASSERT_FALSE(no_app);
  EXPECT_EQ(no_app.error().full(), "missing field `id`");
}

TEST(DiscordEvents, MessageEventsReadTheirIds) {
  auto created = read_message_create(fixture("message_create.json"));
  ASSERT_TRUE(created) << created.error().full();
  EXPECT_EQ(created->message.id, 1300000000000000001u);
  EXPECT_EQ(created->message.author.id, 1100000000000000003u);
  EXPECT_EQ(created->message.content, "a seed with a #tag");
  EXPECT_EQ(created->guild_id, 1000000000000000009u);

  auto updated = read_message_update(fixture("message_update.json"));
  ASSERT_TRUE(updated) << updated.error().full();
  EXPECT_EQ(updated->id, 1300000000000000001u);
  EXPECT_EQ(updated->content, "#edit the title");
  ASSERT_TRUE(updated->author);
  EXPECT_FALSE(updated->author->bot);
  ASSERT_TRUE(updated->message);
  EXPECT_EQ(updated->message->type, message_type::kReply);

  // An update that carries only part of the message (an embed resolved later).
  auto partial = read_message_update(parse(R"({"id": "5", "channel_id": "6", "embeds": []})"));
  ASSERT_TRUE(partial) << partial.error().full();
  EXPECT_EQ(partial->channel_id, 6u);
  EXPECT_FALSE(partial->guild_id);
  EXPECT_FALSE(partial->content);
  EXPECT_FALSE(partial->author);
  EXPECT_FALSE(partial->message);

  // The text and a bot author.
  auto by_bot = read_message_update(parse(
      R"({"id": "5", "channel_id": "6", "content": "# x", "author": {"id": "7", "username": "b", "bot": true}})"));
  ASSERT_TRUE(by_bot) << by_bot.error().full();
  ASSERT_TRUE(by_bot->author);
  EXPECT_TRUE(by_bot->author->bot);

  auto deleted = read_message_delete(fixture("message_delete.json"));
  ASSERT_TRUE(deleted) << deleted.error().full();
  EXPECT_EQ(deleted->id, 1300000000000000001u);
  EXPECT_EQ(deleted->channel_id, 1200000000000000002u);
  EXPECT_EQ(deleted->guild_id, 1000000000000000009u);
  // Without guild_id the message is direct, and the guild reads as empty.
  auto direct = read_message_delete(parse(R"({"id": "5", "channel_id": "6"})"));
  ASSERT_TRUE(direct);
  EXPECT_FALSE(direct->guild_id);

  // A numeric id is refused, since snowflakes must be strings.
  auto bad = read_message_delete(parse(R"({"id": 5, "channel_id": "6"})"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().full(), "invalid type: integer `5`, expected a snowflake string");
}

TEST(DiscordEvents, AReactionNamesWhoReactedWithWhatOnWhichMessage) {
  auto r = read_reaction_add(fixture("reaction_add.json"));
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ(r->user_id, 1100000000000000003u);
  EXPECT_EQ(r->channel_id, 1200000000000000002u);
  EXPECT_EQ(r->message_id, 1300000000000000001u);
  EXPECT_EQ(r->guild_id, 1000000000000000009u);
  EXPECT_EQ(r->message_author_id, 1100000000000000077u);
  EXPECT_FALSE(r->emoji.id);
  EXPECT_EQ(r->emoji.name, "🎒");
  ASSERT_TRUE(r->member);
  EXPECT_EQ(r->member->nick, "ada-l");
  ASSERT_TRUE(r->member->user);
  EXPECT_EQ(r->member->user->id, 1100000000000000003u);

  // A custom emoji carries an id and the animated flag, and with no member object the member reads
  // as empty.
  auto custom = read_reaction_add(parse(
      R"({"user_id": "1", "channel_id": "2", "message_id": "3", "emoji": {"id": "44", "name": "blob", "animated": true}})"));
  ASSERT_TRUE(custom) << custom.error().full();
  EXPECT_EQ(custom->emoji.id, 44u);
  EXPECT_TRUE(custom->emoji.animated);
  EXPECT_FALSE(custom->member);

  // The emoji is required.
  auto no_emoji = read_reaction_add(parse(R"({"user_id": "1", "channel_id": "2", "message_id": "3"})"));
  ASSERT_FALSE(no_emoji);
  EXPECT_EQ(no_emoji.error().full(), "missing field `emoji`");
}

TEST(DiscordEvents, ASlashCommandReadsItsNameNestedOptionsAndInvoker) {
  auto i = read_interaction(fixture("interaction_command.json"));
  ASSERT_TRUE(i) << i.error().full();
  EXPECT_EQ(i->id, 1700000000000000001u);
  EXPECT_EQ(i->application_id, 1800000000000000002u);
  EXPECT_EQ(i->type, interaction_type::kApplicationCommand);
  EXPECT_EQ(i->token, "interaction-token-1");
  EXPECT_EQ(i->guild_id, 1000000000000000009u);
  EXPECT_EQ(i->channel_id, 1200000000000000002u);
  EXPECT_EQ(i->invoker_id(), 1100000000000000003u);
  EXPECT_FALSE(i->message);
  ASSERT_TRUE(i->data);
  EXPECT_EQ(i->data->name, "tessarist");
  ASSERT_EQ(i->data->options.size(), 1u);
  // The subcommand holds its own options and has a null value. A user option's value stays the
  // snowflake string, while an integer option's value stays a number.
  const InteractionOption& grant = i->data->options[0];
  EXPECT_EQ(grant.name, "grant");
  EXPECT_EQ(grant.type, option_type::kSubCommand);
  EXPECT_TRUE(grant.value.is_null());
  ASSERT_EQ(grant.options.size(), 2u);
  EXPECT_EQ(grant.options[0].type, option_type::kUser);
  EXPECT_EQ(grant.options[0].value, "1100000000000000044");
  EXPECT_EQ(grant.options[1].type, option_type::kInteger);
  EXPECT_EQ(grant.options[1].value, 30);
}

TEST(DiscordEvents, AComponentAndAModalSubmitReadTheirCustomIdsValuesAndMessage) {
  auto select = read_interaction(fixture("interaction_component.json"));
  ASSERT_TRUE(select) << select.error().full();
  EXPECT_EQ(select->type, interaction_type::kMessageComponent);
  ASSERT_TRUE(select->data);
  EXPECT_EQ(select->data->custom_id, "state:a/b#12");
  EXPECT_EQ(select->data->component_type, component_type::kStringSelect);
  EXPECT_THAT(select->data->values, ElementsAre("active", "blocked"));
  ASSERT_TRUE(select->message);
  EXPECT_EQ(select->message->id, 1300000000000000008u);
  EXPECT_TRUE(select->message->author.bot);

  auto modal = read_interaction(fixture("interaction_modal.json"));
  ASSERT_TRUE(modal) << modal.error().full();
  EXPECT_EQ(modal->type, interaction_type::kModalSubmit);
  ASSERT_TRUE(modal->data);
  EXPECT_EQ(modal->data->custom_id, "edit:a/b#12");
  ASSERT_EQ(modal->data->components.size(), 2u);
  ASSERT_EQ(modal->data->components[0].components.size(), 1u);
  EXPECT_EQ(modal->data->components[0].components[0].custom_id, "title");
  EXPECT_EQ(modal->data->components[0].components[0].value, "A better title");
  // An empty text input keeps its empty string.
  EXPECT_EQ(modal->data->components[1].components[0].value, "");
  ASSERT_TRUE(modal->message);
  EXPECT_EQ(modal->message->id, 1300000000000000008u);

  // In a direct message the invoker is "user", not "member".
  auto dm = read_interaction(parse(R"({"id": "1", "application_id": "2", "type": 2, "token": "t",
                                       "user": {"id": "3", "username": "u"}, "data": {"name": "tessary-help"}})"));
  ASSERT_TRUE(dm) << dm.error().full();
  EXPECT_EQ(dm->invoker_id(), 3u);
  EXPECT_FALSE(dm->guild_id);

  auto no_token = read_interaction(parse(R"({"id": "1", "application_id": "2", "type": 2})"));
  ASSERT_FALSE(no_token);
  EXPECT_EQ(no_token.error().full(), "missing field `token`");
}

// The interaction fixture of that kind with the "data" given, as Discord's
// documentation shows it for each kind of interaction.
json::Value with_data(const std::string& name, const char* data) {
  json::Value interaction = fixture(name);
  interaction["data"] = parse(data);
  return interaction;
}

TEST(DiscordEvents, EveryDocumentedShapeOfAnInteractionsDataReads) {
  const json::Value button =
      with_data("interaction_component.json", R"({"component_type": 2, "id": 2, "custom_id": "click_me"})");
  const json::Value select = with_data("interaction_component.json", R"({"component_type": 3, "id": 2,
      "custom_id": "favorite_bug", "values": ["butterfly"]})");
  const json::Value command = with_data("interaction_command.json", R"({"id": "1900000000000000007",
      "name": "request", "type": 1, "options": [{"name": "n", "type": 4, "value": 12}]})");
  const json::Value labels = with_data("interaction_modal.json", R"({"custom_id": "edit:a/b#12", "components": [
      {"type": 10, "id": 1},
      {"type": 18, "id": 2, "component": {"type": 4, "id": 3, "custom_id": "title", "value": "A better title"}},
      {"type": 18, "id": 4, "component": {"type": 23, "id": 5, "custom_id": "sure", "value": true}},
      {"type": 18, "id": 6, "component": {"type": 3, "id": 7, "custom_id": "pick", "values": ["ant"]}},
      {"type": 18, "id": 8, "component": {"type": 4, "id": 9, "custom_id": "body", "value": ""}}]})");
  std::vector<nlohmann::json> frames;
  for (const json::Value* d : {&button, &select, &command, &labels})
    frames.push_back({{"op", 0}, {"s", frames.size() + 1}, {"t", "INTERACTION_CREATE"}, {"d", *d}});
  EXPECT_EQ(test::gateway_schema_violations(test::GatewaySchema::Receive, frames), "");

  // A component's "id" is a number of its own, not the command's snowflake.
  auto pressed = read_interaction(button);
  ASSERT_TRUE(pressed) << pressed.error().full();
  EXPECT_EQ(pressed->data->custom_id, "click_me");
  EXPECT_EQ(pressed->data->component_type, component_type::kButton);
  EXPECT_FALSE(pressed->data->id);
  auto chosen = read_interaction(select);
  ASSERT_TRUE(chosen) << chosen.error().full();
  EXPECT_THAT(chosen->data->values, ElementsAre("butterfly"));
  EXPECT_FALSE(chosen->data->id);
  // For a component, any id reads: a string, null, a negative number, a value above 32 bits, or
  // none at all. It is never kept.
  for (const char* id : {R"("2")", "null", "-1", "4294967296"}) {
    json::Value other = button;
    other["data"]["id"] = parse(id);
    EXPECT_TRUE(read_interaction(other)) << id;
  }
  json::Value without = button;
  without["data"].erase("id");
  EXPECT_TRUE(read_interaction(without));

  // A command's is its snowflake, and must be one.
  auto requested = read_interaction(command);
  ASSERT_TRUE(requested) << requested.error().full();
  EXPECT_EQ(requested->data->id, 1900000000000000007u);
  EXPECT_EQ(requested->data->name, "request");
  ASSERT_EQ(requested->data->options.size(), 1u);
  EXPECT_EQ(requested->data->options[0].value, 12);
  json::Value numbered = command;
  // A command id given as a number is refused.
  numbered["data"]["id"] = 2;
  auto refused = read_interaction(numbered);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().full(), "invalid type: integer `2`, expected a snowflake string");

  // A label holds one input: it reads as a row of it. A checkbox's boolean
  // is no text; text shown in the modal is a row of nothing.
  auto submitted = read_interaction(labels);
  ASSERT_TRUE(submitted) << submitted.error().full();
  const std::vector<ActionRow>& rows = submitted->data->components;
  // Five rows come back, one for each top-level component. The first holds no input and reads as
  // an empty row, while each label becomes a row holding its one inner component.
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_TRUE(rows[0].components.empty());
  std::vector<std::pair<std::string, std::optional<std::string>>> inputs;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].components.size(), 1u) << i;
    inputs.emplace_back(rows[i].components[0].custom_id.value_or("?"), rows[i].components[0].value);
  }
  // Only text inputs keep a value. The checkbox's boolean and the select's values give no text,
  // while an empty text input keeps "".
  EXPECT_THAT(inputs, ElementsAre(std::pair("title", std::optional<std::string>("A better title")),
                                  std::pair("sure", std::optional<std::string>()),
                                  std::pair("pick", std::optional<std::string>()),
                                  std::pair("body", std::optional<std::string>(""))));
  json::Value empty_label = labels;
  // A label must hold its component.
  empty_label["data"]["components"] = parse(R"([{"type": 18, "id": 2}])");
  auto no_input = read_interaction(empty_label);
  ASSERT_FALSE(no_input);
  EXPECT_EQ(no_input.error().full(), "missing field `component`");
}

// Of a role event only the guild, the role's id and its name are read: the
// rest of the role object (colours, icon, tags, fields Discord adds later)
// may be anything.
TEST(DiscordEvents, RoleEventsReadTheGuildTheRoleAndItsName) {
  constexpr Snowflake kGuild = 1000000000000000009u;
  constexpr Snowflake kRole = 1400000000000000001u;
  EXPECT_EQ(read_guild_role_modify(fixture("role_create.json")),
            (GuildRoleChange{kGuild, kRole, "tessarist:_widgets"}));
  EXPECT_EQ(read_guild_role_modify(fixture("role_update.json")), (GuildRoleChange{kGuild, kRole, "former tessarists"}));
  EXPECT_EQ(read_guild_role_delete(fixture("role_delete.json")), (GuildRoleChange{kGuild, kRole, std::nullopt}));

  // Numeric permissions, a null position, a missing colors field, an unknown nested field and an
  // extra top-level field are all ignored.
  json::Value odd = fixture("role_update.json");
  odd["role"]["permissions"] = 8;
  odd["role"]["position"] = nullptr;
  odd["role"].erase("colors");
  odd["role"]["future_field"] = {{"nested", true}};
  odd["shard_hint"] = 3;
  EXPECT_EQ(read_guild_role_modify(odd), (GuildRoleChange{kGuild, kRole, "former tessarists"}));

  struct Bad {
    const char* name;
    json::Value data;
    bool deletion;
    std::string error;
  };
  // An empty array is read as a struct with missing fields, hence the error about length. Only the
  // deletion reader is run on it.
  const Bad bad[] = {
      {"no role", parse(R"({"guild_id": "1"})"), false, "missing field `role`"},
      {"a role without a name", parse(R"({"guild_id": "1", "role": {"id": "2"}})"), false, "missing field `name`"},
      {"a numeric role id", parse(R"({"guild_id": "1", "role": {"id": 2, "name": "x"}})"), false,
       "invalid type: integer `2`, expected a snowflake string"},
      {"no guild", parse(R"({"role": {"id": "2", "name": "x"}})"), false, "missing field `guild_id`"},
      {"a deletion without the role", parse(R"({"guild_id": "1"})"), true, "missing field `role_id`"},
      {"a deletion of no snowflake", parse(R"({"guild_id": "1", "role_id": "two"})"), true,
       "invalid value: string \"two\", expected a snowflake string"},
      {"not an object", parse("[]"), true, "invalid length 0, expected struct GuildRoleDelete with 2 elements"},
  };
  for (const auto& b : bad) {
    const Result<GuildRoleChange> read = b.deletion ? read_guild_role_delete(b.data) : read_guild_role_modify(b.data);
    ASSERT_FALSE(read) << b.name;
    EXPECT_EQ(read.error().full(), b.error) << b.name;
  }
}

// Options nest three levels deep at most, and their values are scalars:
// nothing past that is read, so reading never goes deeper than the levels
// Discord has.
TEST(DiscordEvents, OptionsAreReadThreeLevelsDeepWithScalarValues) {
  // Builds a command whose options are the given JSON text. The temporary string lives until the
  // end of the full expression, which covers the parse inside with_data.
  const auto command_with = [](const std::string& options) {
    return with_data("interaction_command.json",
                     (R"({"id": "1", "name": "x", "type": 1, "options": )" + options + "}").c_str());
  };
  auto three = read_interaction(command_with(R"([{"name": "g", "type": 2, "options": [
      {"name": "s", "type": 1, "options": [{"name": "n", "type": 10, "value": 2.5},
                                           {"name": "b", "type": 5, "value": true}]}]}])"));
  ASSERT_TRUE(three) << three.error().full();
  const InteractionOption& sub = three->data->options[0].options[0];
  EXPECT_EQ(sub.options[0].value, 2.5);
  EXPECT_EQ(sub.options[1].value, true);

  // The cases refuse a fourth level with a value, a list or an object used as a value, and options
  // given as an object instead of a list.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {R"([{"name": "g", "type": 2, "options": [{"name": "s", "type": 1, "options": [
          {"name": "n", "type": 1, "options": [{"name": "deeper", "type": 3, "value": "x"}]}]}]}])",
       "options nested deeper than 3 levels"},
      {R"([{"name": "n", "type": 3, "value": ["x"]}])", "invalid type: sequence, expected a string, number or boolean"},
      {R"([{"name": "n", "type": 3, "value": {"x": 1}}])", "invalid type: map, expected a string, number or boolean"},
      {R"({"name": "n"})", "invalid type: map, expected a sequence"},
  };
  for (const auto& [options, message] : refused) {
    auto r = read_interaction(command_with(options));
    ASSERT_FALSE(r) << options;
    EXPECT_EQ(r.error().full(), message);
  }
  // An empty list below the third level is no option.
  EXPECT_TRUE(read_interaction(command_with(R"([{"name": "g", "type": 2, "options": [{"name": "s", "type": 1,
      "options": [{"name": "n", "type": 3, "value": "x", "options": []}]}]}])")));
}

}  // namespace
}  // namespace tess::discord
