#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/clock.hpp"
#include "daemon/watch_pass.hpp"

// In-memory stand-ins for the daemon's tests.
namespace tess::daemon::test {

// Records every delivery; answers by endpoint from a table (accepted with an
// empty reply for any endpoint not in it).
class ScriptedDelivery final : public WatchDelivery {
 public:
  struct Call {
    std::string endpoint;
    std::string body;
  };

  void answer(const std::string& endpoint, DeliveryOutcome outcome) { answers_[endpoint] = std::move(outcome); }
  DeliveryOutcome watch_deliver(const std::string& endpoint, const std::string& body) override {
    calls.push_back({endpoint, body});
    auto found = answers_.find(endpoint);
    return found == answers_.end() ? DeliveryOutcome(std::string()) : found->second;
  }

  std::vector<Call> calls;

 private:
  std::map<std::string, DeliveryOutcome> answers_;
};

// Thrown by StepClock when it has no step left; ends a loop that never returns.
struct Stopped {};

// A clock whose every sleep is recorded and then runs the next scripted step
// (the world changing while the sleeper waits); a sleep with no step left
// throws Stopped instead of returning.
class StepClock final : public Clock {
 public:
  explicit StepClock(std::vector<std::function<void()>> steps = {}) : steps_(std::move(steps)) {}
  SystemTime now() override { return now_; }
  SteadyTime steady_now() override { return steady_; }
  void wait_until(SteadyTime deadline) override {
    const auto duration = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_);
    sleeps.push_back(duration);
    now_ += duration;
    steady_ = deadline;
    if (next_ >= steps_.size()) throw Stopped{};
    steps_[next_++]();
  }

  std::vector<std::chrono::milliseconds> sleeps;

 private:
  std::vector<std::function<void()>> steps_;
  std::size_t next_ = 0;
  SystemTime now_{};
  SteadyTime steady_{};
};

}  // namespace tess::daemon::test
