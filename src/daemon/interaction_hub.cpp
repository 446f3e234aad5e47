#include "daemon/interaction_hub.hpp"

#include <optional>

#include "daemon/cycle_task.hpp"

namespace tess::daemon {

interactions::Hub interaction_hub(const std::shared_ptr<HubHandler>& handler, const GatewayContext& context) {
  interactions::Hub hub;
  hub.log = handler->log;
  hub.guild_id = handler->config.guild_id;
  hub.find_project = [board = handler->board](const interactions::ProjectPick& pick) {
    return board->inspect([&pick](const std::optional<board::Board>& held) -> std::optional<board::ProjectBoard> {
      if (!held) return std::nullopt;
      const board::ProjectBoard* picked = pick(*held);
      if (picked == nullptr) return std::nullopt;
      return *picked;
    });
  };
  hub.identity = [handler] { return handler->identity.get(); };
  hub.board_ops = [log = handler->log, rest = context.rest, services = context.services,
                   guild_id = handler->config.guild_id](std::uint64_t bot_user_id) {
    return services->board(log, rest, guild_id, bot_user_id);
  };
  hub.discord = interactions::rest_discord_direct(context.rest, handler->config.guild_id);
  hub.replies = interactions::rest_interaction_replies(context.rest);
  hub.github = context.services->github;
  hub.downloads = context.services->agents;
  hub.clock = context.services->clock;
  hub.seed_mints = handler->seed_mints;
  hub.project_locks = std::shared_ptr<board::ProjectLocks>(handler->cycles, &handler->cycles->project_locks);
  hub.tessarist_roles = handler->tessarist_roles;
  hub.start_cycle = [handler, context](const board::ProjectBoard& project, const Identity& identity) {
    start_cycle(handler, context, project, identity);
  };
  // The caller is already on the pool for blocking work, so the cycle runs
  // right here instead of being handed to another pool thread.
  hub.run_cycle = [handler, context](const board::ProjectBoard& project, const Identity& identity) {
    run_cycle_here(handler, context, project, identity);
  };
  return hub;
}

}  // namespace tess::daemon
