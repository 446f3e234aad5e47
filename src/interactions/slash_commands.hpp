#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "discord/events.hpp"
#include "github/records.hpp"
#include "interactions/hub.hpp"

// The slash commands that need no staging: `/request` (a Request's title,
// State and links), `/tessary-help` (the board's help text) and `/tessarist`
// (grant or revoke a Project's Tessarist role). Every answer is private to the
// person who asked; the result of sending it is dropped, and nothing here
// writes to daemon.log.
namespace tess::interactions {

inline constexpr std::string_view kNotInProjectChannel = "Run this in a Project channel (or its threads).";
inline constexpr std::string_view kRequestNumberWanted = "Give a Request number: /request 42";
inline constexpr std::string_view kBotOwnerOnly = "Bot owner only.";
inline constexpr std::string_view kUserRequired = "user required";

// The fixed text of `/tessary-help`: 22 lines joined by "\n", none at the end.
std::string_view board_help_text();

// `/request N` in a Project channel or one of its threads: the early refusals
// as private messages; otherwise a private deferred response, then GitHub's
// issue and the board's card read, and the response edited to the answer (or
// to "No Request #{n} in {owner}/{repo}: {chain}" when GitHub cannot give the
// issue). Without an identity, a guild or a listing of the board, the answer
// says there is no card on the board yet. A deferral Discord refuses ends the
// command before GitHub is read.
void on_request_lookup(const Hub& hub, const discord::Interaction& interaction);

// `/tessary-help`, anywhere: the help text as a private message.
void on_board_help(const Hub& hub, const discord::Interaction& interaction);

// `/tessarist add|remove user` by the bot owner in a Project channel or one of
// its threads: finds the Project's role in the configured guild by its exact
// name (creating it when missing; a role created stays even when a later step
// fails), checks the member exists, then grants or revokes the role as asked
// and answers "{role}: {subcommand} <@{user}> done", or "failed: {chain}".
void on_tessarist_command(const Hub& hub, const discord::Interaction& interaction);

}  // namespace tess::interactions
