#include "daemon/handlers.hpp"

#include <functional>
#include <utility>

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

boost::asio::awaitable<Status> on_message(std::shared_ptr<HubHandler> handler, GatewayContext context,
                                          discord::MessageCreate event) {
  const interactions::Hub hub = interaction_hub(handler, context);
  // A Seed lives in a Project channel and an `#edit` reply in a State
  // thread, so at most one of the two acts on a message.
  co_return co_await run_blocking(*context.runtime, [&] {
    interactions::on_message(hub, event);
    interactions::route_edit_reply(hub, event);
  });
}

boost::asio::awaitable<Status> on_message_update(std::shared_ptr<HubHandler> handler, GatewayContext context,
                                                 discord::MessageUpdate event) {
  const interactions::Hub hub = interaction_hub(handler, context);
  co_return co_await run_blocking(*context.runtime, [&] { interactions::on_message_update(hub, event); });
}

boost::asio::awaitable<Status> on_message_delete(std::shared_ptr<HubHandler> handler, GatewayContext context,
                                                 discord::MessageDelete event) {
  const interactions::Hub hub = interaction_hub(handler, context);
  co_return co_await run_blocking(*context.runtime, [&] { interactions::on_message_delete(hub, event); });
}

boost::asio::awaitable<Status> on_reaction_add(std::shared_ptr<HubHandler> handler, GatewayContext context,
                                               discord::ReactionAdd event) {
  const interactions::Hub hub = interaction_hub(handler, context);
  co_return co_await run_blocking(*context.runtime, [&] { interactions::on_reaction_add(hub, event); });
}

boost::asio::awaitable<Status> on_interaction(std::shared_ptr<HubHandler> handler, GatewayContext context,
                                              discord::Interaction event) {
  interactions::Hub hub = interaction_hub(handler, context);
  // Discord waits 3 s for the first answer, while GitHub jobs and cycles may
  // hold every thread of the blocking pool for far longer: the answer is
  // sent from the pool for answers, and what the handler hands over after it
  // queues for the blocking pool once the answering step has ended.
  std::function<void()> rest;
  hub.after_answer = [&rest](std::function<void()> work) { rest = std::move(work); };
  const Status answered = co_await run_answering(*context.runtime, [&] { interactions::on_interaction(hub, event); });
  // A step that failed hands nothing over: it ends where it failed.
  if (!answered || !rest) co_return answered;
  co_return co_await run_blocking(*context.runtime, [&rest] { rest(); });
}

}  // namespace tess::daemon
