#include "daemon/discord_main.hpp"

#include <fmt/format.h>

#include <utility>

#include "daemon/daemon_log.hpp"
#include "daemon/discord_client.hpp"
#include "daemon/handlers.hpp"
#include "daemon/ready.hpp"

namespace tess::daemon {

namespace {

// Reads the dispatch's data as the handler's record and runs the handler; a
// record that cannot be read is logged as the event's failure.
template <class Record, class Reader, class Handler>
EventHandler typed(const char* event, Reader read, Handler handle) {
  return [event, read, handle](std::shared_ptr<HubHandler> handler, GatewayContext context,
                               json::Value data) -> boost::asio::awaitable<void> {
    Result<Record> record = read(data);
    if (!record) {
      append_daemon_log(handler->config_dir, fmt::format("gateway event {} failed: {}", event, record.error().full()));
      co_return;
    }
    co_await handle(std::move(handler), std::move(context), std::move(*record));
  };
}

}  // namespace

EventHandlers daemon_event_handlers() {
  return EventHandlers{
      typed<discord::Ready>("READY", discord::read_ready, on_ready),
      typed<discord::MessageCreate>("MESSAGE_CREATE", discord::read_message_create, on_message),
      typed<discord::MessageUpdate>("MESSAGE_UPDATE", discord::read_message_update, on_message_update),
      typed<discord::MessageDelete>("MESSAGE_DELETE", discord::read_message_delete, on_message_delete),
      typed<discord::ReactionAdd>("MESSAGE_REACTION_ADD", discord::read_reaction_add, on_reaction_add),
      typed<discord::Interaction>("INTERACTION_CREATE", discord::read_interaction, on_interaction),
  };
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
