#include "daemon/discord_client.hpp"

#include <string_view>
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

const EventRoute* route_of(const EventRoutes& routes, const std::string& event) {
  for (const EventRoute& route : routes)
    if (route.event == event) return &route;
  return nullptr;
}

// Runs the event's task inside a task of its own, so that even building the
// task's coroutine cannot throw into the gateway, and logs the failure it gives.
boost::asio::awaitable<void> event_task(EventTask task, std::string event, std::shared_ptr<HubHandler> handler,
                                        GatewayContext context, json::Value data) {
  const std::shared_ptr<LogSink> log = handler->log;
  const Status ran = co_await task(std::move(handler), std::move(context), std::move(data));
  if (!ran) log_event_failure(log, event, ran.error().full());
}

}  // namespace

bool route_dispatch(const std::shared_ptr<HubHandler>& handler, const GatewayContext& context,
                    const EventRoutes& routes, discord::GatewayDispatch dispatch) {
  const EventRoute* route = route_of(routes, dispatch.name);
  if (route == nullptr || (!route->task && !route->apply)) return false;
  if (dispatch.unreadable) {
    // Reported as a record that does not read is: the task never runs.
    log_event_failure(handler->log, dispatch.name, dispatch.unreadable->full());
    return true;
  }
  if (route->apply) {
    // Here, on the gateway's strand, before the next dispatch is read.
    try {
      if (const Status applied = route->apply(handler, context, dispatch.data); !applied)
        log_event_failure(handler->log, dispatch.name, applied.error().full());
    } catch (const std::exception& e) {
      log_event_failure(handler->log, dispatch.name, e.what());
    } catch (...) {
      log_event_failure(handler->log, dispatch.name, "unknown failure");
    }
    return true;
  }
  spawn_detached(
      *context.runtime, event_task(route->task, dispatch.name, handler, context, std::move(dispatch.data)),
      [log = handler->log, event = dispatch.name](const std::string& what) { log_event_failure(log, event, what); });
  return true;
}

boost::asio::awaitable<Status> run_discord_client(Runtime& runtime, std::filesystem::path config_dir,
                                                  config::DaemonConfig config, std::string token,
                                                  std::shared_ptr<LogSink> log,
                                                  std::shared_ptr<const HubServices> services, GatewayRunner gateway,
                                                  EventRoutes routes) {
  // 1. The handler state, shared from here on by every event task.
  auto handler = std::make_shared<HubHandler>(std::move(config_dir), std::move(config), std::move(log));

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
  discord::DispatchSink sink = [handler, context, routes = std::move(routes)](discord::GatewayDispatch dispatch) {
    route_dispatch(handler, context, routes, std::move(dispatch));
  };
  Status ended = co_await gateway(runtime.executor(), std::move(*url), std::move(options), std::move(sink));
  if (!ended) co_return fail(std::move(ended.error()).wrap("gateway"));
  co_return Status{};
}

DiscordMain discord_main(HubServices services, GatewayRunner gateway, EventRoutes routes) {
  auto shared = std::make_shared<const HubServices>(std::move(services));
  return [shared, gateway = std::move(gateway), routes = std::move(routes)](
             Runtime& runtime, const std::filesystem::path& config_dir, config::DaemonConfig registry,
             const credentials::ResolvedToken& token, std::shared_ptr<LogSink> log) -> Status {
    return runtime.block_on(run_discord_client(runtime, config_dir, std::move(registry), token.token, std::move(log),
                                               shared, gateway, routes));
  };
}

}  // namespace tess::daemon
