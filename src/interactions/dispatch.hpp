#pragma once

#include <optional>
#include <string_view>

#include "discord/events.hpp"
#include "interactions/hub.hpp"

// INTERACTION_CREATE: every slash command, button press, menu choice and
// modal submission goes to the handler that owns it. The dispatch itself
// checks neither the guild nor anybody's capability, keeps no state and
// writes nothing to daemon.log.
namespace tess::interactions {

enum class SlashCommand { Request, Tessarist, Help, NewMilestone, PickMilestone };

// The command of a registered name, compared whole and exactly (letter case
// counts); none for any other name, which gets no reply.
std::optional<SlashCommand> slash_command_for(std::string_view name);

// Routes one interaction: components to on_component, modal submissions to
// on_modal_submit, slash commands by their name; pings, autocompletion and
// every other kind are dropped without reply.
void on_interaction(const Hub& hub, const discord::Interaction& interaction);

}  // namespace tess::interactions
