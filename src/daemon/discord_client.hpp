#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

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

// Reads one dispatch's data and runs the handler of its event; the failure,
// if any, is what the event task logs.
using EventTask =
    std::function<boost::asio::awaitable<Status>(std::shared_ptr<HubHandler>, GatewayContext, json::Value data)>;

// Reads one dispatch's data and applies it at once, on the gateway's strand,
// before the next dispatch is read: for an event whose handler only changes
// what the daemon keeps in memory (no I/O, no wait), so that events apply in
// the order the gateway delivered them. The failure is the event's.
using EventApply =
    std::function<Status(const std::shared_ptr<HubHandler>&, const GatewayContext&, const json::Value& data)>;

// One row of the gateway's routing table: an event's name and the task each
// of its dispatches runs, or (`apply`) what each applies in order.
struct EventRoute {
  std::string event;
  EventTask task;
  EventApply apply;
};
using EventRoutes = std::vector<EventRoute>;

// The row of an event whose data `read` turns into the record `handle` takes.
// A record that cannot be read fails the task with the reader's error, and
// `handle` never runs. `handle` gives the event's failure as a Status, or
// gives nothing when it logs its own outcome.
template <class Record, class Handle>
EventRoute event_route(std::string event, Result<Record> (*read)(const json::Value&), Handle handle) {
  EventTask task = [read, handle](std::shared_ptr<HubHandler> handler, GatewayContext context,
                                  json::Value data) -> boost::asio::awaitable<Status> {
    Result<Record> record = read(data);
    if (!record) co_return fail(std::move(record.error()));
    if constexpr (std::is_same_v<std::invoke_result_t<Handle&, std::shared_ptr<HubHandler>, GatewayContext, Record>,
                                 boost::asio::awaitable<void>>) {
      co_await handle(std::move(handler), std::move(context), std::move(*record));
      co_return Status{};
    } else {
      co_return co_await handle(std::move(handler), std::move(context), std::move(*record));
    }
  };
  return EventRoute{std::move(event), std::move(task)};
}

// The row of an event applied in the gateway's order: `read` turns its data
// into the record `handle` takes, at once, on the gateway's strand. A record
// that cannot be read is the event's failure, and `handle` never runs.
template <class Record, class Handle>
EventRoute in_order_event_route(std::string event, Result<Record> (*read)(const json::Value&), Handle handle) {
  EventApply apply = [read, handle](const std::shared_ptr<HubHandler>& handler, const GatewayContext& context,
                                    const json::Value& data) -> Status {
    Result<Record> record = read(data);
    if (!record) return fail(std::move(record.error()));
    return handle(*handler, context, std::move(*record));
  };
  return EventRoute{std::move(event), nullptr, std::move(apply)};
}

// The daemon's table: READY to on_ready, MESSAGE_CREATE, MESSAGE_UPDATE,
// MESSAGE_DELETE, MESSAGE_REACTION_ADD, INTERACTION_CREATE and the three
// role events (GUILD_ROLE_CREATE, GUILD_ROLE_UPDATE, GUILD_ROLE_DELETE) to the
// handlers of handlers.hpp, each given its event's record; the role events
// apply in the gateway's order.
EventRoutes daemon_event_routes();

// Starts the task of the dispatch's event as a task of its own and returns at
// once, or applies an in-order event before it returns; true when the event
// has a row. Any other event runs no daemon code.
// This is the one place an event's failure is logged, as "gateway event
// {name} failed: {chain}": the failure the task gives, whatever escapes it
// (its text), and a dispatch whose frame could not be read (its
// `unreadable`), whose task does not run. Nothing of that ends anything else.
bool route_dispatch(const std::shared_ptr<HubHandler>& handler, const GatewayContext& context,
                    const EventRoutes& routes, discord::GatewayDispatch dispatch);

// Builds the handler state and the REST client from the token, fetches the
// gateway address (GET /gateway/bot, on the blocking pool) and runs the
// gateway as shard 0 of 1 with kGatewayIntents, waiting on the services'
// clock, until it ends. Fails under "discord client build" when the REST
// client cannot be built, and under "gateway" when the address cannot be
// fetched or the session fails. Tasks it started keep running after it ends.
// Every line the Discord side writes goes to `log`.
boost::asio::awaitable<Status> run_discord_client(Runtime& runtime, std::filesystem::path config_dir,
                                                  config::DaemonConfig config, std::string token,
                                                  std::shared_ptr<LogSink> log,
                                                  std::shared_ptr<const HubServices> services, GatewayRunner gateway,
                                                  EventRoutes routes);

// The daemon's Discord side over the given gateway and routing table.
DiscordMain discord_main(HubServices services, GatewayRunner gateway, EventRoutes routes);

}  // namespace tess::daemon
