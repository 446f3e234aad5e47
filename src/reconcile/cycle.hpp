#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "board/board_model.hpp"
#include "board/discord_ops.hpp"
#include "core/clock.hpp"
#include "github/client.hpp"

// One reconcile cycle: brings one Project's board on Discord in line with
// GitHub.
namespace tess::reconcile {

// What one cycle works with besides the Project's board.
struct CycleInputs {
  std::filesystem::path config_dir;  // `daemon.log`, `bag.json`
  std::uint64_t bot_user_id = 0;
  std::uint64_t owner_user_id = 0;
  std::uint64_t guild_id = 0;
  std::shared_ptr<const board::DiscordOps> board;  // this cycle's board operations
  github::ClientFactory github;                    // the cycle's own GitHub client
  std::shared_ptr<Clock> clock;
};

// Runs one cycle to its end, blocking the calling thread (the daemon runs it
// on its pool for blocking work). Never fails: everything it has to report is
// a line in `daemon.log`. Several cycles of one Project may run at once.
void reconcile_cycle(const CycleInputs& inputs, const board::ProjectBoard& project);

}  // namespace tess::reconcile
