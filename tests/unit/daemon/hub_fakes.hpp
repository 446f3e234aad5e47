#pragma once

#include <algorithm>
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
#include "daemon/daemon_log.hpp"
#include "daemon/hub_handler.hpp"
#include "fakes/manual_clock.hpp"
#include "fakes/memory_board.hpp"
#include "http/transport.hpp"
#include "reconcile/cycle.hpp"

// Stand-ins for the tests of the daemon's async side.
namespace tess::daemon::test {

// How long a test waits for another thread before it gives up and fails.
inline constexpr std::chrono::seconds kPatience{20};

// A ManualClock whose waits block until the test moves time on, and which
// counts the waits begun, so a test knows when a loop has reached its sleep.
// After close() every wait returns at once by throwing ClockClosed.
struct ClockClosed {};
class CountingClock final : public Clock {
 public:
  SystemTime now() override { return inner_.now(); }
  SteadyTime steady_now() override { return inner_.steady_now(); }
  void wait_until(SteadyTime deadline) override {
    {
      std::lock_guard lock(mutex_);
      if (closed_) throw ClockClosed{};
      waits_.push_back(std::chrono::duration_cast<std::chrono::seconds>(deadline - inner_.steady_now()));
    }
    changed_.notify_all();
    inner_.wait_until(deadline);
    std::lock_guard lock(mutex_);
    if (closed_) throw ClockClosed{};
  }

  // Blocks until `count` waits have begun; false when that takes too long.
  bool await_waits(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return waits_.size() >= count; });
  }
  void advance(std::chrono::nanoseconds d) { inner_.advance(d); }
  // The length of each wait begun, in order.
  std::vector<std::chrono::seconds> waits() {
    std::lock_guard lock(mutex_);
    return waits_;
  }
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    // Past the longest wait anyone asks for, so every waiter wakes.
    inner_.advance(std::chrono::seconds(kLongestWaitSecs) + std::chrono::hours(24 * 365));
  }

 private:
  fakes::ManualClock inner_{SystemTime{}, fakes::ManualClock::Waits::Block};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::chrono::seconds> waits_;
  bool closed_ = false;
};

// Discord REST in memory: answers by "METHOD /path" (the path after the API
// base, without query), each route's requests taking its answers in order
// (the last one for every request after it, also one added later); 200 "{}"
// for a route without answers. Records every request.
class RoutedTransport {
 public:
  struct Seen {
    std::string method;
    std::string path;
    std::optional<json::Value> body;
    std::optional<std::string> authorization;
  };

  explicit RoutedTransport(std::string base) : state_(std::make_shared<State>()) { state_->base = std::move(base); }

  void answer(const std::string& route, long status, std::string body) {
    std::lock_guard lock(state_->mutex);
    state_->answers[route].push_back({status, std::move(body)});
  }
  // Answers every later request of the route with this one alone.
  void replace(const std::string& route, long status, std::string body) {
    std::lock_guard lock(state_->mutex);
    state_->answers[route] = {{status, std::move(body)}};
    state_->taken[route] = 0;
  }
  std::vector<Seen> requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->seen;
  }
  std::vector<Seen> requests_to(const std::string& method, const std::string& path) const {
    std::vector<Seen> found;
    for (auto& seen : requests())
      if (seen.method == method && seen.path == path) found.push_back(seen);
    return found;
  }

  http::AgentFactory factory() const {
    return [state = state_](const http::AgentOptions&) -> std::unique_ptr<http::Transport> {
      return std::make_unique<Agent>(state);
    };
  }

 private:
  struct State {
    std::mutex mutex;
    std::string base;
    std::map<std::string, std::vector<std::pair<long, std::string>>> answers;
    std::map<std::string, std::size_t> taken;
    std::vector<Seen> seen;
  };
  class Agent final : public http::Transport {
   public:
    explicit Agent(std::shared_ptr<State> state) : state_(std::move(state)) {}
    Result<http::Response> send(const http::Request& request) override {
      std::lock_guard lock(state_->mutex);
      std::string path = request.url.substr(state_->base.size());
      path = path.substr(0, path.find('?'));
      Seen seen{request.method, path, std::nullopt, std::nullopt};
      if (request.body) seen.body = json::Value::parse(*request.body, nullptr, false);
      for (const auto& [name, value] : request.headers)
        if (name == "Authorization") seen.authorization = value;
      state_->seen.push_back(seen);
      http::Response response;
      response.status = 200;
      response.body = "{}";
      const std::string route = request.method + " " + path;
      const auto& answers = state_->answers[route];
      std::size_t& taken = state_->taken[route];
      if (!answers.empty()) {
        const auto& [status, body] = answers[std::min(taken, answers.size() - 1)];
        response.status = status;
        response.body = body;
      }
      ++taken;
      response.headers.add("Content-Type", "application/json");
      return response;
    }

   private:
    std::shared_ptr<State> state_;
  };
  std::shared_ptr<State> state_;
};

// A board as provisioning would lay it out for these Projects: the channel of
// the i-th Project has the id 1000 * (i + 1), its threads the ids after it.
inline board::Board board_of(const std::vector<std::string>& projects) {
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
    for (auto name : board::STATE_THREAD_NAMES) p.state_threads.emplace_back(std::string(name), ++next);
    p.seeds = ++next;
    p.active_milestones = ++next;
    p.inactive_milestones = ++next;
    p.updates = ++next;
    p.releases = ++next;
    made.projects.push_back(std::move(p));
  }
  return made;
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
    return [this](const board::DiscordOps& ops, const config::DaemonConfig& registry,
                  std::uint64_t owner) -> Result<board::Provisioned> {
      std::lock_guard lock(mutex_);
      seen_.push_back({&ops, registry, owner});
      if (failure_) return fail(*failure_);
      if (script_.empty()) return board::Provisioned{{}, board_of(registry.projects)};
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

// Records every cycle it runs and marks it in `daemon.log` as "ran {channel}",
// so its place between the poll loop's lines shows. A gate makes each cycle
// wait until `gate` cycles have begun.
class RecordingCycles {
 public:
  struct Seen {
    std::string channel;
    std::uint64_t guild_id;
    std::uint64_t bot_user_id;
    std::uint64_t owner_user_id;
    const board::DiscordOps* ops;
  };
  void gate(std::size_t together) { together_ = together; }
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
  std::optional<std::string> throw_;
};

inline CycleRunner RecordingCycles::runner() {
  return [this](const reconcile::CycleInputs& inputs, const board::ProjectBoard& project) {
    append_daemon_log(inputs.config_dir, "ran " + project.channel_name);
    std::unique_lock lock(mutex_);
    seen_.push_back(
        {project.channel_name, inputs.guild_id, inputs.bot_user_id, inputs.owner_user_id, inputs.board.get()});
    changed_.notify_all();
    if (together_ > 0) changed_.wait_for(lock, kPatience, [&] { return seen_.size() >= together_; });
    if (throw_) throw std::runtime_error(*throw_);
  };
}

}  // namespace tess::daemon::test
