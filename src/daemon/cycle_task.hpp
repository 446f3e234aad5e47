#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "board/board_model.hpp"
#include "daemon/hub_handler.hpp"

// Reconcile cycles as the daemon's tasks run them.
namespace tess::daemon {

// One reconcile cycle for the Project, on the blocking pool, with the board
// operations of the guild as the bot and the cycles' shared state. The cycle
// logs its own outcome to `log`; should it throw all the same, "cycle:
// {channel} failed: {what}" goes to `daemon.log`.
boost::asio::awaitable<void> run_cycle(const GatewayContext& context, const std::filesystem::path& config_dir,
                                       std::shared_ptr<LogSink> log, Identity identity, std::uint64_t guild_id,
                                       const board::ProjectBoard& project,
                                       std::shared_ptr<reconcile::CycleState> cycles);

// One cycle outside the poll loop's rhythm, on copies it owns; no line of its own.
boost::asio::awaitable<void> cycle_task(std::filesystem::path config_dir, std::shared_ptr<LogSink> log,
                                        board::ProjectBoard project, GatewayContext context, std::uint64_t bot_user_id,
                                        std::uint64_t owner_user_id, std::uint64_t guild_id,
                                        std::shared_ptr<reconcile::CycleState> cycles);

// For a handler after a GitHub write the board should show at once: finds the
// first Project of the board whose channel, Seeds, Active or Inactive
// Milestones, Updates, Releases or State thread is `channel_id`, and when
// there is one and the identity is recorded, starts cycle_task for it on the
// start-up guild without waiting. True when a task was started.
bool spawn_cycle(const std::shared_ptr<HubHandler>& handler, const GatewayContext& context, std::uint64_t channel_id);

}  // namespace tess::daemon
