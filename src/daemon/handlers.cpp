#include "daemon/handlers.hpp"

#include <fmt/format.h>
#include <atomic>
#include <boost/asio/post.hpp>
#include <functional>
#include <string>
#include <utility>

#include "core/log_sink.hpp"
#include "daemon/daemon_log.hpp"
#include "daemon/interaction_hub.hpp"
#include "daemon/runtime.hpp"
#include "discord/clock_wait.hpp"
#include "interactions/dispatch.hpp"
#include "interactions/edit_reply.hpp"
#include "interactions/mint.hpp"
#include "interactions/seed_capture.hpp"
#include "interactions/seed_mirror_upkeep.hpp"

// Each handler runs the blocking body of its event on a pool, so no worker
// thread waits on Discord or GitHub: messages and reactions on the pool for
// blocking work, an interaction up to its first answer on the pool for
// answers and what it hands over after that on the pool for blocking work.
// A call an interaction's first answer waits for (the Edit button's GitHub
// read, a listing of roles the daemon does not know) runs on the runtime's
// pool for such calls to its service against a deadline on the clock, and the
// answer is sent from the pool for answers when the call has ended or the
// deadline has passed.
namespace tess::daemon {

namespace {

namespace asio = boost::asio;

constexpr std::string_view kInteractionEvent = "INTERACTION_CREATE";

// What an interaction handler hands over after its first answer, run on the
// pool for blocking work; its failure is the event's.
asio::awaitable<void> handed_over(GatewayContext context, std::shared_ptr<LogSink> log, std::function<void()> work) {
  const Status ran = co_await run_blocking(*context.runtime, [&work] { work(); });
  if (!ran) log_event_failure(log, kInteractionEvent, ran.error().full());
}

// One race of a call against its deadline: whichever ends first decides,
// once, and the loser's end does nothing.
struct DeadlineRace {
  std::atomic<bool> decided{false};
  std::function<void(bool)> then;
  std::shared_ptr<LogSink> log;
  std::string call;  // the call's name in daemon.log
};

// Runs the race's `then` on the pool for answers, unless the other side has
// already decided; a deadline that wins is logged there first. The exchange
// orders the work's writes before `then` reads them.
void decide(Runtime& runtime, const std::shared_ptr<DeadlineRace>& race, bool in_time) {
  if (race->decided.exchange(true, std::memory_order_acq_rel)) return;
  asio::post(runtime.first_answer_pool(), [race, in_time] {
    try {
      if (!in_time)
        log_line(race->log,
                 fmt::format("interaction: {} did not end by its deadline; answered without it", race->call));
      race->then(in_time);
    } catch (...) {
      log_event_failure(race->log, kInteractionEvent, runtime_detail::describe(std::current_exception()));
    }
  });
}

asio::awaitable<void> deadline_side(GatewayContext context, SteadyTime deadline, std::shared_ptr<DeadlineRace> race) {
  const bool reached = co_await discord::wait_until(*context.services->clock, deadline);
  if (reached) decide(*context.runtime, race, false);
  co_return;
}

void race_deadline(const std::shared_ptr<HubHandler>& handler, const GatewayContext& context, SteadyTime deadline,
                   const interactions::DeadlineCall& call, std::function<void()> work, std::function<void(bool)> then) {
  auto race = std::make_shared<DeadlineRace>();
  race->then = std::move(then);
  race->log = handler->log;
  race->call = call.name;
  Runtime& runtime = *context.runtime;
  asio::thread_pool& pool = call.service == interactions::DeadlineCall::Service::GitHub
                                ? runtime.github_deadline_pool()
                                : runtime.discord_deadline_pool();
  asio::post(pool, [&runtime, race, work = std::move(work)] {
    // Answered already: the call would only hold a thread that later calls need.
    if (race->decided.load(std::memory_order_acquire)) return;
    try {
      work();
    } catch (...) {
      // The work's own outcome is how it reports; nothing it throws may end a pool thread.
    }
    decide(runtime, race, true);
  });
  spawn_detached(runtime, deadline_side(context, deadline, race), nullptr);
}

}  // namespace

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

Status on_guild_role(const HubHandler& handler, const GatewayContext& context, discord::GuildRoleChange event) {
  const std::uint64_t guild_id = handler.config.guild_id;
  if (guild_id == 0 || event.guild_id != guild_id) return {};
  discord::RoleNames& names = *context.services->role_names;
  if (event.name)
    names.put(discord::Role{event.role_id, std::move(*event.name), 0, 0});
  else
    names.remove(event.role_id);
  return {};
}

boost::asio::awaitable<Status> on_interaction(std::shared_ptr<HubHandler> handler, GatewayContext context,
                                              discord::Interaction event) {
  interactions::Hub hub = interaction_hub(handler, context);
  // Discord waits 3 s for the first answer, while GitHub jobs and cycles may
  // hold every thread of the blocking pool for far longer: the answer is
  // sent from the pool for answers, and what the handler hands over after it
  // queues for the blocking pool as a task of its own.
  hub.after_answer = [handler, context](std::function<void()> work) {
    spawn_detached(*context.runtime, handed_over(context, handler->log, std::move(work)),
                   [log = handler->log](const std::string& what) { log_event_failure(log, kInteractionEvent, what); });
  };
  // A call the first answer waits for runs on the runtime's pool for such
  // calls to its service, raced by a wait on the clock that holds no thread,
  // so that a slow GitHub or Discord keeps no thread of the pool for answers
  // nor of the other service's calls, and GitHub jobs and cycles filling the
  // blocking pool never hold the call back.
  hub.race_deadline = [handler, context](SteadyTime deadline, const interactions::DeadlineCall& call,
                                         std::function<void()> work, std::function<void(bool)> then) {
    race_deadline(handler, context, deadline, call, std::move(work), std::move(then));
  };
  co_return co_await run_first_answer(*context.runtime, [&] { interactions::on_interaction(hub, event); });
}

}  // namespace tess::daemon
