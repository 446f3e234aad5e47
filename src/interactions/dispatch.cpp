#include "interactions/dispatch.hpp"

#include "interactions/card_controls.hpp"
#include "interactions/milestones.hpp"
#include "interactions/slash_commands.hpp"

namespace tess::interactions {

namespace {

void dispatch_request_lookup(const Hub& hub, const discord::Interaction& in) { on_request_lookup(hub, in); }
void dispatch_tessarist_command(const Hub& hub, const discord::Interaction& in) { on_tessarist_command(hub, in); }
void dispatch_board_help(const Hub& hub, const discord::Interaction& in) { on_board_help(hub, in); }
void dispatch_open_staging_post(const Hub& hub, const discord::Interaction& interaction, SlashCommand command) {
  open_staging_post(hub, interaction,
                    command == SlashCommand::NewMilestone ? board::StagingKind::New : board::StagingKind::Pick);
}

}  // namespace

std::optional<SlashCommand> slash_command_for(std::string_view name) {
  if (name == "request") return SlashCommand::Request;
  if (name == "tessarist") return SlashCommand::Tessarist;
  if (name == "tessary-help") return SlashCommand::Help;
  if (name == "new-milestone") return SlashCommand::NewMilestone;
  if (name == "pick-milestone") return SlashCommand::PickMilestone;
  return std::nullopt;
}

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
  const std::optional<SlashCommand> command = slash_command_for(*interaction.data->name);
  if (!command) return;
  switch (*command) {
    case SlashCommand::Request:
      return dispatch_request_lookup(hub, interaction);
    case SlashCommand::Tessarist:
      return dispatch_tessarist_command(hub, interaction);
    case SlashCommand::Help:
      return dispatch_board_help(hub, interaction);
    case SlashCommand::NewMilestone:
    case SlashCommand::PickMilestone:
      return dispatch_open_staging_post(hub, interaction, *command);
  }
}

}  // namespace tess::interactions
