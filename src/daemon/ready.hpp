#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>

#include "daemon/hub_handler.hpp"
#include "discord/events.hpp"

// The READY handler: who the bot is and who owns it, the guild's roles, the
// board laid out, the guild's slash commands, and the poll loop started once per process.
namespace tess::daemon {

// Runs at every READY, each step after the previous one and none stopped by
// an earlier failure:
//  1. logs "gateway ready as {user name} — provisioning";
//  2. reads the application's owner (the bot's own id stands in when that
//     fails) and records (bot id, owner id) as the identity;
//  3. lists the guild's roles into the services' role names (a failed
//     listing leaves them as they were, unlogged);
//  4. provisions the board on the start-up guild from the registry as
//     `daemon.toml` now holds it (the start-up registry when that read
//     fails): "provision FAILED: {chain}", or "provision: guild already
//     consistent" for an empty report, then "provision: {line}" per report
//     line, and the new board swapped in;
//  5. registers the slash commands (interactions::slash_command_definitions)
//     under READY's application id, in table order, each failure
//     logged as "/{name} registration failed: {chain}";
//  6. when the board lock holds a board, starts the poll loop, once per
//     process.
// A start-up guild id of 0 names no guild: steps 3 to 5 are skipped after the
// line "guild_id is 0 — no board and no slash commands".
boost::asio::awaitable<void> on_ready(std::shared_ptr<HubHandler> handler, GatewayContext context,
                                      discord::Ready ready);

}  // namespace tess::daemon
