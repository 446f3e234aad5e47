#include "daemon/cycle_task.hpp"

#include <fmt/format.h>

#include <utility>

#include "daemon/daemon_log.hpp"
#include "daemon/runtime.hpp"

namespace tess::daemon {

namespace {

// Whether the channel or thread belongs to the Project.
bool holds_channel(const board::ProjectBoard& project, std::uint64_t channel_id) {
  for (const std::uint64_t id : {project.channel_id, project.seeds, project.active_milestones,
                                 project.inactive_milestones, project.updates, project.releases})
    if (id == channel_id) return true;
  for (const auto& [name, id] : project.state_threads)
    if (id == channel_id) return true;
  return false;
}

}  // namespace

boost::asio::awaitable<void> run_cycle(const GatewayContext& context, const std::filesystem::path& config_dir,
                                       std::shared_ptr<LogSink> log, Identity identity, std::uint64_t guild_id,
                                       const board::ProjectBoard& project,
                                       std::shared_ptr<reconcile::CycleState> cycles) {
  const HubServices& services = *context.services;
  reconcile::CycleInputs inputs{
      config_dir,
      log,
      identity.bot_user_id,
      identity.owner_user_id,
      guild_id,
      services.board(log, context.rest, guild_id, identity.bot_user_id),
      services.github,
      services.clock,
      std::move(cycles),
  };
  const Status ran = co_await run_blocking(*context.runtime, [&] { services.cycle(inputs, project); });
  if (!ran)
    append_daemon_log(config_dir, fmt::format("cycle: {} failed: {}", project.channel_name, ran.error().full()));
}

boost::asio::awaitable<void> cycle_task(std::filesystem::path config_dir, std::shared_ptr<LogSink> log,
                                        board::ProjectBoard project, GatewayContext context, std::uint64_t bot_user_id,
                                        std::uint64_t owner_user_id, std::uint64_t guild_id,
                                        std::shared_ptr<reconcile::CycleState> cycles) {
  co_await run_cycle(context, config_dir, std::move(log), Identity{bot_user_id, owner_user_id}, guild_id, project,
                     std::move(cycles));
}

bool spawn_cycle(const std::shared_ptr<HubHandler>& handler, const GatewayContext& context, std::uint64_t channel_id) {
  std::optional<board::ProjectBoard> project = handler->board->inspect(
      [channel_id](const std::optional<board::Board>& held) -> std::optional<board::ProjectBoard> {
        if (!held) return std::nullopt;
        for (const auto& candidate : held->projects)
          if (holds_channel(candidate, channel_id)) return candidate;
        return std::nullopt;
      });
  if (!project) return false;
  const std::optional<Identity> identity = handler->identity.get();
  if (!identity) return false;

  std::string channel = project->channel_name;
  spawn_detached(*context.runtime,
                 cycle_task(handler->config_dir, handler->log, std::move(*project), context, identity->bot_user_id,
                            identity->owner_user_id, handler->config.guild_id, handler->cycles),
                 [config_dir = handler->config_dir, channel = std::move(channel)](const std::string& what) {
                   append_daemon_log(config_dir, fmt::format("cycle: {} failed: {}", channel, what));
                 });
  return true;
}

}  // namespace tess::daemon
