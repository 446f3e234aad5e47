#include "daemon/discord_main.hpp"

#include <utility>

#include "daemon/discord_client.hpp"

namespace tess::daemon {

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
