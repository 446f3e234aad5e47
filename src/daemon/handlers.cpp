#include "daemon/handlers.hpp"

#include <fmt/format.h>

#include <functional>
#include <string_view>
#include <utility>

#include "daemon/daemon_log.hpp"
#include "daemon/interaction_hub.hpp"
#include "daemon/runtime.hpp"
#include "interactions/dispatch.hpp"
#include "interactions/edit_reply.hpp"
#include "interactions/mint.hpp"
#include "interactions/seed_capture.hpp"
#include "interactions/seed_mirror_upkeep.hpp"

// Each handler runs the blocking body of its event on a pool, so no worker
// thread waits on Discord or GitHub: messages and reactions on the pool for
// blocking work, an interaction up to its first answer on the pool for
// answers and what it hands over after that on the pool for blocking work.
namespace tess::daemon {

namespace {

// A handler body that threw all the same: logged as the gateway logs an event
// task that failed.
void log_escape(const HubHandler& handler, std::string_view event, const Error& error) {
  append_daemon_log(handler.config_dir, fmt::format("gateway event {} failed: {}", event, error.full()));
}

}  // namespace

boost::asio::awaitable<void> on_message(std::shared_ptr<HubHandler> handler, GatewayContext context,
                                        discord::MessageCreate event) {
  const interactions::Hub hub = interaction_hub(handler, context);
  // A Seed lives in a Project channel and an `#edit` reply in a State
  // thread, so at most one of the two acts on a message.
  const Status ran = co_await run_blocking(*context.runtime, [&] {
    interactions::on_message(hub, event);
    interactions::route_edit_reply(hub, event);
  });
  if (!ran) log_escape(*handler, "MESSAGE_CREATE", ran.error());
}

boost::asio::awaitable<void> on_message_update(std::shared_ptr<HubHandler> handler, GatewayContext context,
                                               discord::MessageUpdate event) {
  const interactions::Hub hub = interaction_hub(handler, context);
  const Status ran = co_await run_blocking(*context.runtime, [&] { interactions::on_message_update(hub, event); });
  if (!ran) log_escape(*handler, "MESSAGE_UPDATE", ran.error());
}

boost::asio::awaitable<void> on_message_delete(std::shared_ptr<HubHandler> handler, GatewayContext context,
                                               discord::MessageDelete event) {
  const interactions::Hub hub = interaction_hub(handler, context);
  const Status ran = co_await run_blocking(*context.runtime, [&] { interactions::on_message_delete(hub, event); });
  if (!ran) log_escape(*handler, "MESSAGE_DELETE", ran.error());
}

boost::asio::awaitable<void> on_reaction_add(std::shared_ptr<HubHandler> handler, GatewayContext context,
                                             discord::ReactionAdd event) {
  const interactions::Hub hub = interaction_hub(handler, context);
  const Status ran = co_await run_blocking(*context.runtime, [&] { interactions::on_reaction_add(hub, event); });
  if (!ran) log_escape(*handler, "MESSAGE_REACTION_ADD", ran.error());
}

boost::asio::awaitable<void> on_interaction(std::shared_ptr<HubHandler> handler, GatewayContext context,
                                            discord::Interaction event) {
  interactions::Hub hub = interaction_hub(handler, context);
  // Discord waits 3 s for the first answer, while GitHub jobs and cycles may
  // hold every thread of the blocking pool for far longer: the answer is
  // sent from the pool for answers, and what the handler hands over after it
  // queues for the blocking pool once the answering step has ended.
  std::function<void()> rest;
  hub.after_answer = [&rest](std::function<void()> work) { rest = std::move(work); };
  const Status answered = co_await run_answering(*context.runtime, [&] { interactions::on_interaction(hub, event); });
  if (!answered) log_escape(*handler, "INTERACTION_CREATE", answered.error());
  if (!rest) co_return;
  const Status ran = co_await run_blocking(*context.runtime, [&rest] { rest(); });
  if (!ran) log_escape(*handler, "INTERACTION_CREATE", ran.error());
}

}  // namespace tess::daemon
