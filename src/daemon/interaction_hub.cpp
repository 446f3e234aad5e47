#include "daemon/interaction_hub.hpp"

#include <functional>
#include <optional>
#include <utility>

#include "daemon/cycle_task.hpp"

namespace tess::daemon {

interactions::Hub interaction_hub(const std::shared_ptr<HubHandler>& handler, const GatewayContext& context) {
  const std::uint64_t guild_id = handler->config.guild_id;
  return interactions::Hub{
      .log = handler->log,
      .guild_id = guild_id,
      .find_project =
          [board = handler->board](const interactions::ProjectPick& pick) {
            return board->inspect(
                [&pick](const std::optional<board::Board>& held) -> std::optional<board::ProjectBoard> {
                  if (!held) return std::nullopt;
                  const board::ProjectBoard* picked = pick(*held);
                  if (picked == nullptr) return std::nullopt;
                  return *picked;
                });
          },
      .identity = [handler] { return handler->identity.get(); },
      .board_ops = [log = handler->log, rest = context.rest, services = context.services,
                    guild_id](std::uint64_t bot_user_id) { return services->board(log, rest, guild_id, bot_user_id); },
      .discord = interactions::rest_discord_direct(context.rest, guild_id),
      .replies = interactions::rest_interaction_replies(context.rest),
      // A job's reads share the cycles' kept answers.
      .github = github::keeping_answers(
          context.services->github,
          std::shared_ptr<github::KeptAnswers>(handler->cycles, &handler->cycles->github_answers)),
      .downloads = context.services->agents,
      .clock = context.services->clock,
      // The cycles' own: their Seed recovery settles what a mint left unfinished.
      .seed_mints = std::shared_ptr<board::SeedMints>(handler->cycles, &handler->cycles->seed_mints),
      .start_cycle = [handler, context](const board::ProjectBoard& project,
                                        const Identity& identity) { start_cycle(handler, context, project, identity); },
      // The caller is already on the pool for blocking work, so the cycle runs
      // right here instead of being handed to another pool thread.
      .run_cycle = [handler, context](
                       const board::ProjectBoard& project,
                       const Identity& identity) { run_cycle_here(handler, context, project, identity); },
      // Outside an interaction nothing waits for a first answer: the work runs at once.
      .after_answer = [](std::function<void()> work) { work(); },
      .project_locks = std::shared_ptr<board::ProjectLocks>(handler->cycles, &handler->cycles->project_locks),
      .tessarist_roles = handler->tessarist_roles,
      .role_names = context.services->role_names,
      // Outside an interaction nothing waits for a first answer: the work runs at once.
      .race_deadline =
          [](SteadyTime, const interactions::DeadlineCall&, std::function<void()> work,
             std::function<void(bool)> then) {
            work();
            then(true);
          },
  };
}

}  // namespace tess::daemon
