#include "daemon/cycle_task.hpp"

#include <fmt/format.h>

#include <boost/asio/post.hpp>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "board/contents.hpp"
#include "core/memory.hpp"
#include "daemon/runtime.hpp"

namespace tess::daemon {

namespace {

// The one line every kind of cycle task logs for a cycle that threw.
void log_cycle_failure(const std::shared_ptr<LogSink>& log, std::string_view channel, std::string_view what) {
  log_line(log, fmt::format("cycle: {} failed: {}", channel, what));
}

reconcile::CycleInputs cycle_inputs(const GatewayContext& context, const std::filesystem::path& config_dir,
                                    std::shared_ptr<LogSink> log, Identity identity, std::uint64_t guild_id,
                                    std::shared_ptr<reconcile::CycleState> cycles) {
  const HubServices& services = *context.services;
  std::shared_ptr<const board::DiscordOps> ops = services.board(log, context.rest, guild_id, identity.bot_user_id);
  return reconcile::CycleInputs{
      config_dir,     std::move(log),  identity.bot_user_id, identity.owner_user_id, guild_id,
      std::move(ops), services.github, services.clock,       std::move(cycles),
  };
}

// Every cycle of the daemon runs here. A cycle reads whole boards and frees
// them again; on a thread of its own, which ends with the cycle, none of that
// stays in a pool thread's allocator cache after it (see run_on_own_thread),
// and the poll loop's trim after its pass gives it all back.
void run_reconcile_cycle(const HubServices& services, const reconcile::CycleInputs& inputs,
                         const board::ProjectBoard& project) {
  run_on_own_thread([&] { services.cycle(inputs, project); });
}

// One cycle, waited for on the calling thread, outside the Project's queue; what it
// throws is logged, its text after `what_prefix`.
void run_one_cycle(const HubHandler& handler, const GatewayContext& context, const board::ProjectBoard& project,
                   Identity identity, std::string_view what_prefix) {
  const reconcile::CycleInputs inputs =
      cycle_inputs(context, handler.config_dir, handler.log, identity, handler.config.guild_id, handler.cycles);
  try {
    run_reconcile_cycle(*context.services, inputs, project);
  } catch (...) {
    log_cycle_failure(handler.log, project.channel_name,
                      fmt::format("{}{}", what_prefix, runtime_detail::describe(std::current_exception())));
  }
}

}  // namespace

boost::asio::awaitable<void> run_cycle(const GatewayContext& context, const std::filesystem::path& config_dir,
                                       std::shared_ptr<LogSink> log, Identity identity, std::uint64_t guild_id,
                                       const board::ProjectBoard& project,
                                       std::shared_ptr<reconcile::CycleState> cycles) {
  const reconcile::CycleInputs inputs = cycle_inputs(context, config_dir, log, identity, guild_id, std::move(cycles));
  const HubServices& services = *context.services;
  const Status ran = co_await run_blocking(*context.runtime, [&] {
    inputs.state->queue.ask_and_wait(project.project.text(), [&] { run_reconcile_cycle(services, inputs, project); });
  });
  if (!ran) log_cycle_failure(log, project.channel_name, ran.error().full());
}

void start_cycle(const std::shared_ptr<HubHandler>& handler, const GatewayContext& context, board::ProjectBoard project,
                 Identity identity) {
  const std::string key = project.project.text();
  // The queue keeps the run until its cycle starts: it holds the handler weakly,
  // since the handler holds the queue.
  reconcile::CycleQueue::Run run = [weak = std::weak_ptr<HubHandler>(handler), context, project = std::move(project),
                                    identity] {
    if (const std::shared_ptr<HubHandler> held = weak.lock())
      run_one_cycle(*held, context, project, identity, "blocking job failed: ");
  };
  // A job still queued when the handler goes runs nothing.
  reconcile::CycleQueue::Post post = [runtime = context.runtime, state = std::weak_ptr<reconcile::CycleState>(
                                                                     handler->cycles)](std::function<void()> job) {
    asio::post(runtime->blocking_pool(), [state, job = std::move(job)] {
      if (const std::shared_ptr<reconcile::CycleState> held = state.lock()) job();
    });
  };
  handler->cycles->queue.ask(key, std::move(run), post);
}

void run_cycle_here(const std::shared_ptr<HubHandler>& handler, const GatewayContext& context,
                    const board::ProjectBoard& project, Identity identity) {
  handler->cycles->queue.ask_and_wait(project.project.text(),
                                      [&] { run_one_cycle(*handler, context, project, identity, ""); });
}

bool spawn_cycle(const std::shared_ptr<HubHandler>& handler, const GatewayContext& context, std::uint64_t channel_id) {
  std::optional<board::ProjectBoard> project = handler->board->inspect(
      [channel_id](const std::optional<board::Board>& held) -> std::optional<board::ProjectBoard> {
        if (!held) return std::nullopt;
        if (const board::ProjectBoard* found = board::find_board_for_channel(*held, channel_id)) return *found;
        return std::nullopt;
      });
  if (!project) return false;
  const std::optional<Identity> identity = handler->identity.get();
  if (!identity) return false;
  start_cycle(handler, context, std::move(*project), *identity);
  return true;
}

}  // namespace tess::daemon
