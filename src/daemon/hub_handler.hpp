#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>

#include "board/board_model.hpp"
#include "board/discord_ops.hpp"
#include "board/provision.hpp"
#include "config/records.hpp"
#include "core/clock.hpp"
#include "core/error.hpp"
#include "core/log_sink.hpp"
#include "discord/role_names.hpp"
#include "github/client.hpp"
#include "http/transport.hpp"
#include "interactions/hub.hpp"
#include "reconcile/cycle.hpp"

namespace tess::discord {
class DiscordClient;
}

// The state every gateway event handler of the daemon sees, and what the
// daemon's async side takes from the process.
namespace tess::daemon {

class Runtime;

// A value behind a read-write lock that is held only to copy it out or to
// swap a new one in, never while anyone waits for anything else.
template <class T>
class Guarded {
 public:
  T get() const {
    std::shared_lock lock(mutex_);
    return value_;
  }
  // The old value is dropped after the lock is released.
  void set(T value) {
    {
      std::unique_lock lock(mutex_);
      std::swap(value_, value);
    }
  }
  // Reads under the lock without copying: `read` must only look.
  template <class F>
  auto inspect(F&& read) const {
    std::shared_lock lock(mutex_);
    return std::forward<F>(read)(value_);
  }

 private:
  mutable std::shared_mutex mutex_;
  T value_{};
};

// The bot's own user id and the user id of its application's owner: the
// interaction handlers' own type, so what READY records reaches them as it is.
using interactions::Identity;

using BoardLock = Guarded<std::optional<board::Board>>;

// The handler state: one per process, shared by every event task. Whatever the
// daemon keeps from one task to the next lives here, never in the process.
struct HubHandler {
  HubHandler(std::filesystem::path dir, config::DaemonConfig registry, std::shared_ptr<LogSink> daemon_log)
      : config_dir(std::move(dir)), log(std::move(daemon_log)), config(std::move(registry)) {}

  const std::filesystem::path config_dir;
  // The daemon's one log, given by the composition root: every line of the
  // tasks, the board operations, every reconcile cycle and the interaction
  // handlers goes here.
  const std::shared_ptr<LogSink> log;
  // The registry read at daemon start; later edits reach the poll loop and
  // READY's provisioning only.
  const config::DaemonConfig config;
  // Replaced whole by each successful provisioning; the poll loop keeps its
  // own reference.
  const std::shared_ptr<BoardLock> board = std::make_shared<BoardLock>();
  // Empty until the first READY; written at every READY.
  Guarded<std::optional<Identity>> identity;
  // Swapped to true once, by the READY that starts the poll loop.
  std::atomic<bool> cycle_started{false};
  // Shared by every reconcile cycle and Finalize; the poll loop keeps its own
  // reference.
  const std::shared_ptr<reconcile::CycleState> cycles = std::make_shared<reconcile::CycleState>();
  // Handed to every provisioning: a READY and a reprovisioning pass at once
  // would each find the board missing and each lay it out. One at a time, the
  // second finds the first's work and only reads.
  const std::shared_ptr<std::mutex> provisioning = std::make_shared<std::mutex>();
  // Held around each Tessarist role lookup-and-create, so that two commands
  // for a Project whose role is missing make one role between them.
  const std::shared_ptr<std::mutex> tessarist_roles = std::make_shared<std::mutex>();
};

// The board operations for one guild, acting as the given bot through the
// gateway's REST client.
using BoardFactory = std::function<std::shared_ptr<const board::DiscordOps>(
    std::shared_ptr<LogSink> log, std::shared_ptr<discord::DiscordClient> rest, std::uint64_t guild_id,
    std::uint64_t bot_user_id)>;
using Provisioner =
    std::function<Result<board::Provisioned>(const board::DiscordOps& ops, const config::DaemonConfig& registry,
                                             std::uint64_t owner_user_id, std::mutex& one_at_a_time)>;
using CycleRunner = std::function<void(const reconcile::CycleInputs& inputs, const board::ProjectBoard& project)>;

// What the daemon's async side reaches outside itself.
struct HubServices {
  std::string discord_api;  // the Discord REST base
  http::AgentFactory agents;
  std::shared_ptr<Clock> clock;  // REST rate-limit waits and the poll loop's sleep
  github::ClientFactory github;  // each cycle's own GitHub client
  BoardFactory board;
  Provisioner provision = board::provision_board;
  CycleRunner cycle = reconcile::reconcile_cycle;
  // The guild's role names by id, one for the process: READY's listing and
  // every listing the board operations read (each cycle's roster) fill it,
  // and the interactions' capability checks read it. The board factory hands
  // it to the operations it builds.
  std::shared_ptr<discord::RoleNames> role_names = std::make_shared<discord::RoleNames>();
};

// What a task gets besides the handler state: the gateway's REST client
// (shared, thread-safe), the runtime it runs on and the services. A cheap
// copy; the runtime outlives every task.
struct GatewayContext {
  std::shared_ptr<discord::DiscordClient> rest;
  std::uint32_t shard_id = 0;
  Runtime* runtime = nullptr;
  std::shared_ptr<const HubServices> services;
};

}  // namespace tess::daemon
