/*
 * Routes Discord interactions: component presses and modal submissions go to the card controls,
 * and application commands are matched by name against kSlashCommands. The same table produces the
 * definitions registered with Discord, so each registered name has its handler beside it. Adding a
 * command means one new row and a larger array size.
 */
#include "interactions/dispatch.hpp"

#include <array>

#include "interactions/card_controls.hpp"
#include "interactions/milestones.hpp"
#include "interactions/slash_commands.hpp"

namespace tess::interactions {

namespace {

// One slash command: what is registered with Discord for it and the handler
// its uses go to.
struct SlashCommandRow {
  // Must equal the name Discord sends back in data.name, because lookup compares it byte for byte.
  std::string_view name;
  std::string_view description;
  json::Value (*options)();  // the command's options; null for a command without any
  void (*handle)(const Hub& hub, const discord::Interaction& interaction);
};

// The add and remove sub-commands have the same shape: one required user option.
json::Value tessarist_sub_command(std::string_view name, std::string_view description) {
  return {
      {"type", discord::option_type::kSubCommand},
      {"name", name},
      {"description", description},
      {"options",
       json::Value::array(
           {{{"type", discord::option_type::kUser}, {"name", "user"}, {"description", "Who"}, {"required", true}}})}};
}

json::Value tessarist_options() {
  return json::Value::array(
      {tessarist_sub_command("add", "Grant the capability"), tessarist_sub_command("remove", "Revoke it")});
}

// min_value makes Discord reject 0 or negative numbers before the handler runs.
json::Value request_options() {
  return json::Value::array({{{"type", discord::option_type::kInteger},
                              {"name", "n"},
                              {"description", "The Request number"},
                              {"required", true},
                              {"min_value", 1}}});
}

// Adapts open_staging_post to the two-argument handler pointer.
void open_new_milestone_post(const Hub& hub, const discord::Interaction& interaction) {
  open_staging_post(hub, interaction, board::StagingKind::New);
}

void open_pick_milestone_post(const Hub& hub, const discord::Interaction& interaction) {
  open_staging_post(hub, interaction, board::StagingKind::Pick);
}

// The size must match the row count; more initializers than the size fail to compile.
constexpr std::array<SlashCommandRow, 5> kSlashCommands{{
    {"tessarist", "Manage this channel's Tessarist role (bot owner only)", tessarist_options, on_tessarist_command},
    {"new-milestone", "Stage your Targets for a NEW Milestone", nullptr, open_new_milestone_post},
    {"pick-milestone", "Stage your Targets for an EXISTING Milestone", nullptr, open_pick_milestone_post},
    {"tessary-help", "How the Requests board works — Seeds, the Bag, Milestones, cards", nullptr, on_board_help},
    {"request", "Look up one Request: its State and where it lives", request_options, on_request_lookup},
}};

// A linear search where the first matching row wins; an unknown name gives null.
const SlashCommandRow* slash_command_row(std::string_view name) {
  for (const SlashCommandRow& row : kSlashCommands)
    if (row.name == name) return &row;
  return nullptr;
}

}  // namespace

std::vector<json::Value> slash_command_definitions() {
  std::vector<json::Value> definitions;
  for (const SlashCommandRow& row : kSlashCommands) {
    json::Value body = {
        {"type", discord::command_type::kChatInput}, {"name", row.name}, {"description", row.description}};
    // Commands without options send no "options" key at all.
    if (row.options != nullptr) body["options"] = row.options();
    definitions.push_back(std::move(body));
  }
  return definitions;
}

// Only application commands fall through to the name lookup; every other interaction type is
// ignored without a reply.
void on_interaction(const Hub& hub, const discord::Interaction& interaction) {
  switch (interaction.type) {
    case discord::interaction_type::kMessageComponent:
      return on_component(hub, interaction);
    case discord::interaction_type::kModalSubmit:
      return on_modal_submit(hub, interaction);
    case discord::interaction_type::kApplicationCommand:
      break;
    default:
      return;
  }
  if (!interaction.data || !interaction.data->name) return;
  // An unknown command name ends without reply.
  if (const SlashCommandRow* row = slash_command_row(*interaction.data->name)) row->handle(hub, interaction);
}

}  // namespace tess::interactions
