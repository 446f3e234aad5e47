#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "board/board_model.hpp"
#include "board/discord_ops.hpp"
#include "core/clock.hpp"
#include "core/log_sink.hpp"
#include "core/required.hpp"
#include "github/client.hpp"
#include "reconcile/cycle_state.hpp"
#include "reconcile/phases.hpp"

// One reconcile cycle: brings one Project's board on Discord in line with
// GitHub.
namespace tess::reconcile {

// What one cycle works with besides the Project's board. Its parts are
// required, as the interaction Hub's are: the daemon gives each one where it
// builds the inputs, so the cycle never checks for a missing one.
struct CycleInputs {
  std::filesystem::path config_dir;  // `bag.json`
  std::shared_ptr<LogSink> log;      // every line the cycle reports; none drops them
  std::uint64_t bot_user_id = 0;
  std::uint64_t owner_user_id = 0;
  std::uint64_t guild_id = 0;
  Required<std::shared_ptr<const board::DiscordOps>> board;  // this cycle's board operations
  github::ClientFactory github;                              // the cycle's own GitHub client
  Required<std::shared_ptr<Clock>> clock;
  Required<std::shared_ptr<CycleState>> state;  // what this cycle shares with the others of its daemon
  Phases phases = default_phases();             // what runs after the GitHub read, in order
};

// Runs one cycle to its end, blocking the calling thread (the daemon runs it
// on its pool for blocking work). Never fails: everything it has to report is
// a line in the inputs' log, and a phase that fails or throws is logged and the
// next one runs. A failed GitHub read ends it with one line and no board call.
//
// Several cycles of one Project may run at once: their GitHub reads overlap,
// but each holds the Project's lock in the shared state's `project_locks`
// from its first board call to its last, so their board work runs one after
// the other. The lock is never held across the GitHub read.
void reconcile_cycle(const CycleInputs& inputs, const board::ProjectBoard& project);

}  // namespace tess::reconcile
