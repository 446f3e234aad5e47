#include "daemon/discord_client.hpp"

#include <fmt/format.h>

#include <utility>

#include "core/record_reader.hpp"
#include "daemon/daemon_log.hpp"
#include "daemon/runtime.hpp"
#include "discord/client.hpp"

namespace tess::daemon {

namespace {

struct GatewayBot {
  std::string url;
};
constexpr auto kGatewayBot = records::record<GatewayBot>("GatewayBot", records::field<&GatewayBot::url>("url"));

const EventHandler* handler_of(const EventHandlers& handlers, const std::string& event) {
  if (event == "READY") return &handlers.ready;
  if (event == "MESSAGE_CREATE") return &handlers.message;
  if (event == "MESSAGE_UPDATE") return &handlers.message_update;
  if (event == "MESSAGE_DELETE") return &handlers.message_delete;
  if (event == "MESSAGE_REACTION_ADD") return &handlers.reaction_add;
  if (event == "INTERACTION_CREATE") return &handlers.interaction;
  return nullptr;
}

// Runs the handler, so that even building its task cannot throw into the gateway.
boost::asio::awaitable<void> event_task(EventHandler handle, std::shared_ptr<HubHandler> handler,
                                        GatewayContext context, json::Value data) {
  co_await handle(std::move(handler), std::move(context), std::move(data));
}

}  // namespace

bool route_dispatch(const std::shared_ptr<HubHandler>& handler, const GatewayContext& context,
                    const EventHandlers& handlers, discord::GatewayDispatch dispatch) {
  const EventHandler* handle = handler_of(handlers, dispatch.name);
  if (handle == nullptr || !*handle) return false;
  if (dispatch.unreadable) {
    // Reported as a record that does not read is: the handler never runs.
    append_daemon_log(handler->config_dir,
                      fmt::format("gateway event {} failed: {}", dispatch.name, dispatch.unreadable->full()));
    return true;
  }
  spawn_detached(*context.runtime, event_task(*handle, handler, context, std::move(dispatch.data)),
                 [config_dir = handler->config_dir, event = dispatch.name](const std::string& what) {
                   append_daemon_log(config_dir, fmt::format("gateway event {} failed: {}", event, what));
                 });
  return true;
}

boost::asio::awaitable<Status> run_discord_client(Runtime& runtime, std::filesystem::path config_dir,
                                                  config::DaemonConfig config, std::string token,
                                                  std::shared_ptr<const HubServices> services, GatewayRunner gateway,
                                                  EventHandlers handlers) {
  // 1. The handler state, shared from here on by every event task.
  auto handler = std::make_shared<HubHandler>(std::move(config_dir), std::move(config));

  // 2. The REST client, sending the token as a bot token to API v10.
  Result<std::shared_ptr<discord::DiscordClient>> rest = discord::new_discord_client(
      services->discord_api, token,
      discord::ClientOptions{.agent_factory = services->agents, .clock = services->clock.get()});
  if (!rest) co_return fail(std::move(rest.error()).wrap("discord client build"));
  const GatewayContext context{*rest, 0, &runtime, services};

  // 3. The gateway's address, as Discord gives it to bots.
  Result<std::string> url = co_await run_blocking(runtime, [&]() -> Result<std::string> {
    TRY_ASSIGN(const json::Value answer, context.rest->request("GET", "/gateway/bot"));
    TRY_ASSIGN(GatewayBot bot, kGatewayBot.read(answer));
    return std::move(bot.url);
  });
  if (!url) co_return fail(std::move(url.error()).wrap("gateway"));

  // 4. One shard, every event a task of its own; the sink never blocks the gateway.
  discord::GatewayOptions options{std::move(token), kGatewayIntents, 0, 1};
  options.clock = services->clock;
  discord::DispatchSink sink = [handler, context, handlers = std::move(handlers)](discord::GatewayDispatch dispatch) {
    route_dispatch(handler, context, handlers, std::move(dispatch));
  };
  Status ended = co_await gateway(runtime.executor(), std::move(*url), std::move(options), std::move(sink));
  if (!ended) co_return fail(std::move(ended.error()).wrap("gateway"));
  co_return Status{};
}

DiscordMain discord_main(HubServices services, GatewayRunner gateway, EventHandlers handlers) {
  auto shared = std::make_shared<const HubServices>(std::move(services));
  return [shared, gateway = std::move(gateway), handlers = std::move(handlers)](
             Runtime& runtime, const std::filesystem::path& config_dir, config::DaemonConfig registry,
             const credentials::ResolvedToken& token) -> Status {
    return runtime.block_on(
        run_discord_client(runtime, config_dir, std::move(registry), token.token, shared, gateway, handlers));
  };
}

}  // namespace tess::daemon
