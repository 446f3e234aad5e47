/*
 * Wires the daemon's Discord side to the real pieces: a routing table that maps each handled
 * gateway event to its reader and handler, and a runner that wraps discord::Gateway for one
 * session. The one-argument discord_main hands both to the three-argument overload over the given
 * services.
 */
#include "daemon/discord_main.hpp"

#include <utility>

#include "daemon/discord_client.hpp"
#include "daemon/handlers.hpp"
#include "daemon/ready.hpp"

namespace tess::daemon {

EventRoutes daemon_event_routes() {
  // The three role events use in_order_event_route, so they apply on the gateway's strand in
  // delivery order. CREATE and UPDATE share one reader.
  return EventRoutes{
      event_route("READY", discord::read_ready, on_ready),
      event_route("MESSAGE_CREATE", discord::read_message_create, on_message),
      event_route("MESSAGE_UPDATE", discord::read_message_update, on_message_update),
      event_route("MESSAGE_DELETE", discord::read_message_delete, on_message_delete),
      event_route("MESSAGE_REACTION_ADD", discord::read_reaction_add, on_reaction_add),
      event_route("INTERACTION_CREATE", discord::read_interaction, on_interaction),
      in_order_event_route("GUILD_ROLE_CREATE", discord::read_guild_role_modify, on_guild_role),
      in_order_event_route("GUILD_ROLE_UPDATE", discord::read_guild_role_modify, on_guild_role),
      in_order_event_route("GUILD_ROLE_DELETE", discord::read_guild_role_delete, on_guild_role),
  };
}

GatewayRunner discord_gateway() {
  return [](boost::asio::any_io_executor executor, std::string url, discord::GatewayOptions options,
            discord::DispatchSink sink) -> boost::asio::awaitable<Status> {
    // The gateway lives in the coroutine frame, so it lasts exactly as long as its run, whose
    // Status is the session's.
    discord::Gateway gateway(std::move(executor), std::move(url), std::move(options), std::move(sink));
    co_return co_await gateway.run();
  };
}

DiscordMain discord_main(HubServices services) {
  return discord_main(std::move(services), discord_gateway(), daemon_event_routes());
}

}  // namespace tess::daemon
