#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "config/records.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "daemon/hub_handler.hpp"
#include "daemon/run.hpp"
#include "discord/gateway.hpp"

// The daemon's async main: the Discord REST client, the gateway session and
// the routing of its events to the handlers.
namespace tess::daemon {

// GUILDS, GUILD_MESSAGES, GUILD_MESSAGE_REACTIONS and MESSAGE_CONTENT.
inline constexpr std::uint32_t kGatewayIntents = 0x8601;

// Runs one gateway session until it ends; the seam between the daemon and
// discord::Gateway.
using GatewayRunner =
    std::function<boost::asio::awaitable<Status>(boost::asio::any_io_executor executor, std::string url,
                                                 discord::GatewayOptions options, discord::DispatchSink sink)>;

// The real session: discord::Gateway.
GatewayRunner discord_gateway();

// One handler per routed event, given the dispatch's data.
using EventHandler =
    std::function<boost::asio::awaitable<void>(std::shared_ptr<HubHandler>, GatewayContext, json::Value data)>;

struct EventHandlers {
  EventHandler ready;           // READY
  EventHandler message;         // MESSAGE_CREATE
  EventHandler message_update;  // MESSAGE_UPDATE
  EventHandler message_delete;  // MESSAGE_DELETE
  EventHandler reaction_add;    // MESSAGE_REACTION_ADD
  EventHandler interaction;     // INTERACTION_CREATE
};

// on_ready for READY and the five handlers of handlers.hpp, each given its
// event's record; an event whose record cannot be read is logged as "gateway
// event {name} failed: {chain}" and goes no further.
EventHandlers daemon_event_handlers();

// Starts the handler of the dispatch's event as a task of its own and returns
// at once; true when the event has a handler. Any other event runs no daemon
// code. Whatever escapes a handler is logged as "gateway event {name}
// failed: {what}" and ends nothing else; so is a dispatch whose frame could
// not be read (its `unreadable`), whose handler does not run.
bool route_dispatch(const std::shared_ptr<HubHandler>& handler, const GatewayContext& context,
                    const EventHandlers& handlers, discord::GatewayDispatch dispatch);

// Builds the handler state and the REST client from the token, fetches the
// gateway address (GET /gateway/bot, on the blocking pool) and runs the
// gateway as shard 0 of 1 with kGatewayIntents, waiting on the services'
// clock, until it ends. Fails under "discord client build" when the REST
// client cannot be built, and under "gateway" when the address cannot be
// fetched or the session fails. Tasks it started keep running after it ends.
boost::asio::awaitable<Status> run_discord_client(Runtime& runtime, std::filesystem::path config_dir,
                                                  config::DaemonConfig config, std::string token,
                                                  std::shared_ptr<const HubServices> services, GatewayRunner gateway,
                                                  EventHandlers handlers);

// The daemon's Discord side over the given gateway and handlers.
DiscordMain discord_main(HubServices services, GatewayRunner gateway, EventHandlers handlers);

}  // namespace tess::daemon
