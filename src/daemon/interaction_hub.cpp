#include "daemon/interaction_hub.hpp"

#include <fmt/format.h>

#include <exception>
#include <string>
#include <utility>

#include "daemon/cycle_task.hpp"
#include "daemon/daemon_log.hpp"
#include "daemon/runtime.hpp"

namespace tess::daemon {

interactions::Hub interaction_hub(const std::shared_ptr<HubHandler>& handler, const GatewayContext& context) {
  interactions::Hub hub;
  hub.config_dir = handler->config_dir;
  hub.guild_id = handler->config.guild_id;
  hub.find_project = [board = handler->board](const interactions::ProjectPick& pick) {
    return board->inspect([&pick](const std::optional<board::Board>& held) -> std::optional<board::ProjectBoard> {
      if (!held) return std::nullopt;
      const board::ProjectBoard* picked = pick(*held);
      if (picked == nullptr) return std::nullopt;
      return *picked;
    });
  };
  hub.identity = [handler]() -> std::optional<interactions::Identity> {
    const std::optional<Identity> identity = handler->identity.get();
    if (!identity) return std::nullopt;
    return interactions::Identity{identity->bot_user_id, identity->owner_user_id};
  };
  hub.board_ops = [config_dir = handler->config_dir, rest = context.rest, services = context.services,
                   guild_id = handler->config.guild_id](std::uint64_t bot_user_id) {
    return services->board(config_dir, rest, guild_id, bot_user_id);
  };
  hub.discord = interactions::rest_discord_direct(context.rest, handler->config.guild_id);
  hub.replies = interactions::rest_interaction_replies(context.rest);
  hub.github = context.services->github;
  hub.downloads = context.services->agents;
  hub.clock = context.services->clock;
  hub.seed_mints = handler->seed_mints;
  hub.start_cycle = [handler, context](const board::ProjectBoard& project, const interactions::Identity& identity) {
    spawn_detached(*context.runtime,
                   cycle_task(handler->config_dir, project, context, identity.bot_user_id, identity.owner_user_id,
                              handler->config.guild_id),
                   [config_dir = handler->config_dir, channel = project.channel_name](const std::string& what) {
                     append_daemon_log(config_dir, fmt::format("cycle: {} failed: {}", channel, what));
                   });
  };
  // The caller is already on the pool for blocking work, so the cycle runs
  // right here instead of being handed to another pool thread.
  hub.run_cycle = [handler, context](const board::ProjectBoard& project, const interactions::Identity& identity) {
    const HubServices& services = *context.services;
    const reconcile::CycleInputs inputs{
        handler->config_dir,
        identity.bot_user_id,
        identity.owner_user_id,
        handler->config.guild_id,
        services.board(handler->config_dir, context.rest, handler->config.guild_id, identity.bot_user_id),
        services.github,
        services.clock,
    };
    std::string failure;
    try {
      services.cycle(inputs, project);
      return;
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown failure";
    }
    append_daemon_log(handler->config_dir, fmt::format("cycle: {} failed: {}", project.channel_name, failure));
  };
  return hub;
}

}  // namespace tess::daemon
