#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "core/clock.hpp"

namespace tess::fakes {

// A clock that only moves when told to. Wall-clock and monotonic time start at
// the given points and move together, except that `set` moves the wall clock
// alone (as setting a system's clock does).
//
// How a wait passes time is chosen at construction:
//  - Waits::Advance: the waiting thread moves both clocks to its deadline at
//    once, so one thread runs hours of schedule in no time;
//  - Waits::Block: the waiting thread blocks until another thread `advance`s
//    the clock to its deadline, so a test can hold a heartbeat, a rate limiter
//    or a timer and release it step by step.
// A task waiting without a thread (notify_at) is told when time reaches its
// deadline: at once under Waits::Advance, which moves time there; under
// Waits::Block, when another thread advances the clock.
// Safe to use from any number of threads.
class ManualClock final : public Clock {
 public:
  enum class Waits { Advance, Block };

  explicit ManualClock(SystemTime start = SystemTime{}, Waits waits = Waits::Advance);

  SystemTime now() override;
  SteadyTime steady_now() override;
  void wait_until(SteadyTime deadline) override;
  bool notify_at(SteadyTime deadline, std::weak_ptr<ClockWaiter> waiter) override;

  // Sets the wall clock alone; monotonic time and waiters are untouched.
  void set(SystemTime t);
  // Moves both clocks forward by `d` (a negative `d` moves nothing) and wakes
  // every waiter whose deadline has now passed, threads and tasks alike; the
  // others keep waiting.
  void advance(std::chrono::nanoseconds d);
  // Blocks until at least `count` threads or tasks are waiting on this clock,
  // so that a test advances time only once the other side is parked.
  void await_waiters(std::size_t count);
  std::size_t waiters();
  // Blocks until a thread or a task waits on this clock for `deadline`
  // exactly; false when none does within `patience` of real time.
  bool await_deadline(SteadyTime deadline, std::chrono::milliseconds patience);

 private:
  // Moves both clocks to `t`, then, with `lock` released, tells the tasks
  // whose deadline has passed.
  void move_to(std::unique_lock<std::mutex>& lock, SteadyTime t);
  // The deadlines of the tasks still waiting, each once per task.
  std::multiset<SteadyTime> live_alarms() const;

  std::mutex mutex_;
  std::condition_variable changed_;
  SystemTime wall_;
  SteadyTime steady_;
  Waits waits_;
  std::multiset<SteadyTime> blocked_;  // the deadlines of the threads blocked in wait_until
  std::multimap<SteadyTime, std::weak_ptr<ClockWaiter>> alarms_;
};

}  // namespace tess::fakes
