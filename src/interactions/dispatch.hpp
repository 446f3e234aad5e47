#pragma once

#include <vector>

#include "core/json.hpp"
#include "discord/events.hpp"
#include "interactions/hub.hpp"

// INTERACTION_CREATE: every slash command, button press, menu choice and
// modal submission goes to the handler that owns it. The dispatch itself
// checks neither the guild nor anybody's capability, keeps no state and
// writes nothing to daemon.log.
namespace tess::interactions {

// The command definitions sent to Discord, one per row in table order: its
// type (a chat input command), name, description and, when it has any, options.
std::vector<json::Value> slash_command_definitions();

// Routes one interaction: components to on_component, modal submissions to
// on_modal_submit, slash commands by their registered name, compared whole and
// exactly (letter case counts; any other name gets no reply); pings, autocompletion and
// every other kind are dropped without reply.
void on_interaction(const Hub& hub, const discord::Interaction& interaction);

}  // namespace tess::interactions
