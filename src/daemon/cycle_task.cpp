#include "daemon/cycle_task.hpp"

#include <fmt/format.h>

#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "board/contents.hpp"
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

// A cycle as a task of its own, on copies it owns.
boost::asio::awaitable<void> cycle_task(std::filesystem::path config_dir, std::shared_ptr<LogSink> log,
                                        board::ProjectBoard project, GatewayContext context, Identity identity,
                                        std::uint64_t guild_id, std::shared_ptr<reconcile::CycleState> cycles) {
  co_await run_cycle(context, config_dir, std::move(log), identity, guild_id, project, std::move(cycles));
}

}  // namespace

boost::asio::awaitable<void> run_cycle(const GatewayContext& context, const std::filesystem::path& config_dir,
                                       std::shared_ptr<LogSink> log, Identity identity, std::uint64_t guild_id,
                                       const board::ProjectBoard& project,
                                       std::shared_ptr<reconcile::CycleState> cycles) {
  const reconcile::CycleInputs inputs = cycle_inputs(context, config_dir, log, identity, guild_id, std::move(cycles));
  const HubServices& services = *context.services;
  const Status ran = co_await run_blocking(*context.runtime, [&] { services.cycle(inputs, project); });
  if (!ran) log_cycle_failure(log, project.channel_name, ran.error().full());
}

void start_cycle(const std::shared_ptr<HubHandler>& handler, const GatewayContext& context, board::ProjectBoard project,
                 Identity identity) {
  std::string channel = project.channel_name;
  spawn_detached(*context.runtime,
                 cycle_task(handler->config_dir, handler->log, std::move(project), context, identity,
                            handler->config.guild_id, handler->cycles),
                 [log = handler->log, channel = std::move(channel)](const std::string& what) {
                   log_cycle_failure(log, channel, what);
                 });
}

void run_cycle_here(const std::shared_ptr<HubHandler>& handler, const GatewayContext& context,
                    const board::ProjectBoard& project, Identity identity) {
  const reconcile::CycleInputs inputs =
      cycle_inputs(context, handler->config_dir, handler->log, identity, handler->config.guild_id, handler->cycles);
  try {
    context.services->cycle(inputs, project);
  } catch (...) {
    log_cycle_failure(handler->log, project.channel_name, runtime_detail::describe(std::current_exception()));
  }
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
