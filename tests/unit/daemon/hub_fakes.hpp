#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "board/board_model.hpp"
#include "board/provision.hpp"
#include "config/records.hpp"
#include "core/clock.hpp"
#include "core/json.hpp"
#include "core/log_sink.hpp"
#include "daemon/hub_handler.hpp"
#include "fakes/manual_clock.hpp"
#include "fakes/memory_board.hpp"
#include "http/transport.hpp"
#include "reconcile/cycle.hpp"
#include "unit/config/owner_repo_values.hpp"

// Stand-ins for the tests of the daemon's async side.
namespace tess::daemon::test {

// How long a test waits for another thread before it gives up and fails.
inline constexpr std::chrono::seconds kPatience{20};

// A board as provisioning would lay it out for these Projects: the channel of
// the i-th Project has the id 1000 * (i + 1), its threads the ids after it.
inline board::Board board_of_projects(const std::vector<config::OwnerRepo>& projects) {
  board::Board made;
  made.category_id = 7;
  for (std::size_t i = 0; i < projects.size(); ++i) {
    board::ProjectBoard p;
    p.project = projects[i];
    p.channel_name = board::project_channel_name(projects[i]);
    p.legacy_name = board::legacy_channel_name(projects[i]);
    p.number = i;
    p.channel_id = 1000 * (i + 1);
    std::uint64_t next = p.channel_id;
    for (auto name : board::kStateThreadNames) p.state_threads.emplace_back(std::string(name), ++next);
    p.seeds = ++next;
    p.active_milestones = ++next;
    p.inactive_milestones = ++next;
    p.updates = ++next;
    p.releases = ++next;
    made.projects.push_back(std::move(p));
  }
  return made;
}

inline board::Board board_of(const std::vector<std::string>& projects) {
  return board_of_projects(config::test::owner_repos(projects));
}

// Records every provisioning and answers from a script (in order; the board
// of the registry's Projects with an empty report once the script is used up).
class ScriptedProvisioning {
 public:
  struct Seen {
    const board::DiscordOps* ops;
    config::DaemonConfig registry;
    std::uint64_t owner_user_id;
  };
  void answer(Result<board::Provisioned> outcome) {
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(outcome));
  }
  void fail_always(std::string cause) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(cause);
  }
  std::vector<Seen> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  Provisioner provisioner() {
    return [this](const board::DiscordOps& ops, const config::DaemonConfig& registry, std::uint64_t owner,
                  std::mutex&) -> Result<board::Provisioned> {
      std::lock_guard lock(mutex_);
      seen_.push_back({&ops, registry, owner});
      if (failure_) return fail(*failure_);
      if (script_.empty()) return board::Provisioned{{}, board_of_projects(registry.projects)};
      auto next = std::move(script_.front());
      script_.pop_front();
      return next;
    };
  }

 private:
  std::mutex mutex_;
  std::deque<Result<board::Provisioned>> script_;
  std::optional<std::string> failure_;
  std::vector<Seen> seen_;
};

// Set, for each cycle a thread ran, once that thread has ended.
struct ThreadEnd {
  std::vector<std::shared_ptr<std::atomic<bool>>> ended;
  ~ThreadEnd() {
    for (const auto& flag : ended) *flag = true;
  }
};
inline thread_local ThreadEnd thread_end;

// Records every cycle it runs and marks it in the cycle's log (the daemon's
// log) as "ran {channel}", so its place between the poll loop's lines
// shows. A gate makes each cycle
// wait until `gate` cycles have begun.
class RecordingCycles {
 public:
  struct Seen {
    std::string channel;
    std::uint64_t guild_id;
    std::uint64_t bot_user_id;
    std::uint64_t owner_user_id;
    const board::DiscordOps* ops;
    const reconcile::CycleState* state;
    std::shared_ptr<const std::atomic<bool>> thread_ended;  // the thread that ran the cycle has ended
  };
  void gate(std::size_t together) { together_ = together; }
  // While held, every cycle waits after it is recorded until it is let go.
  void hold(bool held) {
    std::lock_guard lock(mutex_);
    held_ = held;
    changed_.notify_all();
  }
  // Every cycle throws this after it is recorded.
  void throw_after(std::string what) { throw_ = std::move(what); }
  std::vector<Seen> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  bool await_cycles(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return seen_.size() >= count; });
  }
  CycleRunner runner();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Seen> seen_;
  std::size_t together_ = 0;
  bool held_ = false;
  std::optional<std::string> throw_;
};

inline CycleRunner RecordingCycles::runner() {
  return [this](const reconcile::CycleInputs& inputs, const board::ProjectBoard& project) {
    log_line(inputs.log, "ran " + project.channel_name);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    thread_end.ended.push_back(ended);
    std::unique_lock lock(mutex_);
    seen_.push_back({project.channel_name, inputs.guild_id, inputs.bot_user_id, inputs.owner_user_id,
                     inputs.board.handle().get(), inputs.state.handle().get(), std::move(ended)});
    changed_.notify_all();
    if (together_ > 0) changed_.wait_for(lock, kPatience, [&] { return seen_.size() >= together_; });
    changed_.wait(lock, [&] { return !held_; });
    if (throw_) throw std::runtime_error(*throw_);
  };
}

}  // namespace tess::daemon::test
