#include "daemon/discord_main.hpp"

#include <fmt/format.h>

#include <utility>

#include "daemon/daemon_log.hpp"
#include "daemon/discord_client.hpp"
#include "daemon/handlers.hpp"
#include "daemon/ready.hpp"

namespace tess::daemon {

namespace {

boost::asio::awaitable<void> ready_handler(std::shared_ptr<HubHandler> handler, GatewayContext context,
                                           json::Value data) {
  Result<discord::Ready> ready = discord::read_ready(data);
  if (!ready) {
    append_daemon_log(handler->config_dir, fmt::format("gateway event READY failed: {}", ready.error().full()));
    co_return;
  }
  co_await on_ready(std::move(handler), std::move(context), std::move(*ready));
}

}  // namespace

EventHandlers daemon_event_handlers() {
  return EventHandlers{ready_handler,     on_message,      on_message_update,
                       on_message_delete, on_reaction_add, on_interaction};
}

GatewayRunner discord_gateway() {
  return [](boost::asio::any_io_executor executor, std::string url, discord::GatewayOptions options,
            discord::DispatchSink sink) -> boost::asio::awaitable<Status> {
    discord::Gateway gateway(std::move(executor), std::move(url), std::move(options), std::move(sink));
    co_return co_await gateway.run();
  };
}

DiscordMain discord_main(HubServices services) {
  return discord_main(std::move(services), discord_gateway(), daemon_event_handlers());
}

}  // namespace tess::daemon
