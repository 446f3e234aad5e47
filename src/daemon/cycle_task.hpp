#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "board/board_model.hpp"
#include "daemon/hub_handler.hpp"

// Reconcile cycles as the daemon's tasks run them: one cycle for a Project
// with the board operations of the guild as the bot and the cycles' shared
// state. A cycle logs its own outcome to the log it is given; should it
// throw all the same, "cycle: {channel} failed: {what}" goes to that same log,
// where a cycle run on the blocking pool has for its what the pool's
// "blocking job failed: {what}".
namespace tess::daemon {

// Every cycle of a Project goes through the Project's queue in the cycles'
// shared state (reconcile::CycleQueue): one runs, one waits, and a cycle asked
// for while another waits is served by the waiting one.

// One cycle on the blocking pool, awaited by the calling task: it ends once a
// cycle of the Project that started after the call has ended. `cycles` is
// the handler state's, never null.
boost::asio::awaitable<void> run_cycle(const GatewayContext& context, const std::filesystem::path& config_dir,
                                       std::shared_ptr<LogSink> log, Identity identity, std::uint64_t guild_id,
                                       const board::ProjectBoard& project,
                                       std::shared_ptr<reconcile::CycleState> cycles);

// One cycle outside the poll loop's rhythm, on the start-up guild: asks the
// Project's queue and returns at once; the cycle runs on the blocking pool
// unless a waiting one serves it.
void start_cycle(const std::shared_ptr<HubHandler>& handler, const GatewayContext& context, board::ProjectBoard project,
                 Identity identity);

// Returns once a cycle of the Project that started after the call has ended,
// on the start-up guild; for a caller already on the blocking pool. When
// none runs, the cycle runs on the calling thread.
void run_cycle_here(const std::shared_ptr<HubHandler>& handler, const GatewayContext& context,
                    const board::ProjectBoard& project, Identity identity);

// For a handler after a GitHub write the board should show at once: finds the
// first Project of the board whose channel, Seeds, Active or Inactive
// Milestones, Updates, Releases or State thread is `channel_id`, and when
// there is one and the identity is recorded, starts a cycle for it
// (start_cycle). True when a task was started.
bool spawn_cycle(const std::shared_ptr<HubHandler>& handler, const GatewayContext& context, std::uint64_t channel_id);

}  // namespace tess::daemon
