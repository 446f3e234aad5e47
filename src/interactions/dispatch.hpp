#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "discord/events.hpp"
#include "interactions/hub.hpp"

// INTERACTION_CREATE: every slash command, button press, menu choice and
// modal submission goes to the handler that owns it. The dispatch itself
// checks neither the guild nor anybody's capability, keeps no state and
// writes nothing to daemon.log.
namespace tess::interactions {

enum class SlashCommand { Request, Tessarist, Help, NewMilestone, PickMilestone };

// One slash command: what is registered with Discord for it and the handler
// its uses go to.
struct SlashCommandRow {
  SlashCommand command;
  std::string_view name;
  std::string_view description;
  json::Value (*options)();  // the command's options; null for a command without any
  void (*handle)(const Hub& hub, const discord::Interaction& interaction);
};

// Every slash command, in the order they are registered.
std::span<const SlashCommandRow> slash_command_table();

// The command definitions sent to Discord, one per row in table order: its
// type (a chat input command), name, description and, when it has any, options.
std::vector<json::Value> slash_command_definitions();

// The command of a registered name, compared whole and exactly (letter case
// counts); none for any other name, which gets no reply.
std::optional<SlashCommand> slash_command_for(std::string_view name);

// Routes one interaction: components to on_component, modal submissions to
// on_modal_submit, slash commands by their name; pings, autocompletion and
// every other kind are dropped without reply.
void on_interaction(const Hub& hub, const discord::Interaction& interaction);

}  // namespace tess::interactions
