#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "board/bag_index.hpp"
#include "board/board_model.hpp"
#include "core/clock.hpp"
#include "core/log_sink.hpp"
#include "fakes/fake_github.hpp"
#include "fakes/manual_clock.hpp"
#include "fakes/memory_board.hpp"
#include "github/client.hpp"
#include "http/transport.hpp"
#include "reconcile/cycle.hpp"
#include "reconcile/drift.hpp"
#include "reconcile/github_truth.hpp"
#include "reconcile/phases.hpp"
#include "support/github_clients.hpp"
#include "support/project_board.hpp"

namespace tess::reconcile::test {

using board::test::add_project;
using board::test::thread_of;

// The inputs of a cycle over an in-memory board and the fake GitHub, with every
// phase the daemon runs; tests narrow `phases` to what they look at.
inline CycleInputs memory_cycle_inputs(const std::filesystem::path& config_dir, std::shared_ptr<LogSink> log,
                                       std::shared_ptr<fakes::MemoryBoard> board, const fakes::FakeGitHub& fake,
                                       std::shared_ptr<Clock> clock, std::uint64_t owner, std::uint64_t guild) {
  return CycleInputs{
      .config_dir = config_dir,
      .log = std::move(log),
      .bot_user_id = fakes::MemoryBoard::kBotUserId,
      .owner_user_id = owner,
      .guild_id = guild,
      .board = std::move(board),
      .github = github::test::fake_github_clients(fake),
      .clock = std::move(clock),
      .state = std::make_shared<CycleState>(),
  };
}

// What a phase run by itself refers to besides its board and Project: an
// empty GitHub snapshot, a clock at the epoch, a drift detector and a memory
// of the Seeds' mints of its own, and no `bag.json` place. A test fills in what its phase reads.
struct LonePhase {
  GithubTruth truth;
  fakes::ManualClock clock{SystemTime{}};
  DriftDetector drift;
  std::filesystem::path config_dir;
  board::BagIndexWriter bag_index;
  board::SeedMints seed_mints;

  // The context over these for the Project; its ids are 0 until the test sets them.
  PhaseContext context(const board::ProjectBoard& project) {
    return PhaseContext{.project = project,
                        .truth = truth,
                        .clock = clock,
                        .drift = drift,
                        .config_dir = config_dir,
                        .bag_index = bag_index,
                        .seed_mints = seed_mints};
  }
};

// Only the named phases of the daemon's own; every other one runs nothing.
template <class... Members>
Phases only_default_phases(Members... members) {
  const Phases defaults = default_phases();
  Phases out{};
  ((out.*members = defaults.*members), ...);
  return out;
}

}  // namespace tess::reconcile::test
