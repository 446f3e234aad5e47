#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <vector>

#include "core/clock.hpp"

namespace tess::fakes {

// Thrown by a wait of a stopped ManualClock, and by a wait that finds its
// clock's script used up: it ends a loop that never returns on its own.
struct ClockStopped {};

// The one clock of the tests: it only moves when told to. Wall-clock and
// monotonic time start at the given points and move together, except that
// `set` moves the wall clock alone (as setting a system's clock does).
//
// How a wait passes time is chosen at construction:
//  - Waits::Advance: the waiting thread moves both clocks to its deadline at
//    once, so one thread runs hours of schedule in no time;
//  - Waits::Block: the waiting thread blocks until another thread `advance`s
//    the clock to its deadline, so a test can hold a heartbeat, a rate limiter,
//    a timer or a poll loop and release it step by step.
// A task waiting without a thread (notify_at) is told when time reaches its
// deadline: at once under Waits::Advance, which moves time there; under
// Waits::Block, when another thread advances the clock.
// Every wait, of a thread or of a task, is recorded, so a test can check how
// long a loop slept and can wait until it has reached its sleep. A script of
// steps (the world changing while a sleeping thread waits) and `stop` let a
// test end a loop that never returns. Safe to use from any number of threads.
class ManualClock final : public Clock {
 public:
  enum class Waits { Advance, Block };

  explicit ManualClock(SystemTime start = SystemTime{}, Waits waits = Waits::Advance);

  SystemTime now() override;
  SteadyTime steady_now() override;
  // Records the wait, then passes its time as chosen at construction; throws
  // ClockStopped when the clock is or becomes stopped. With a script, each
  // wait runs the next step once its time has passed (on the waiting thread,
  // the clock unlocked), and a wait that finds no step left throws
  // ClockStopped instead.
  void wait_until(SteadyTime deadline) override;
  // The same wait, which a stop requested on `stop` also ends: under
  // Waits::Block it wakes the blocked thread; a wait asked for after the
  // stop returns at once, recorded, without moving time or running a step.
  bool wait_until(SteadyTime deadline, std::stop_token stop) override;
  // Records the wait like wait_until (scripts apply to threads only); throws
  // ClockStopped when the clock is stopped.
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

  // The length of every wait begun, in order (from the monotonic time it began
  // at to its deadline; none shorter than zero), cut to whole milliseconds.
  std::vector<std::chrono::milliseconds> waits();
  // Blocks until at least `count` waits have begun; false when that takes
  // longer than `patience` (which only bounds a failing test).
  bool await_waits(std::size_t count, std::chrono::milliseconds patience = std::chrono::seconds(20));
  // Gives the clock a script: the steps run one per wait from here on.
  void script(std::vector<std::function<void()>> steps);
  // Every wait blocked now or begun from now on throws ClockStopped; every
  // task still waiting is told at once.
  void stop();

 private:
  // Both wait_until: false when a stop requested on `stop` ended the wait.
  bool wait(SteadyTime deadline, const std::stop_token& stop);
  // Records a wait begun now for `deadline`.
  void begin(SteadyTime deadline);
  // Moves both clocks to `t`, then, with `lock` released, tells the tasks
  // whose deadline has passed.
  void move_to(std::unique_lock<std::mutex>& lock, SteadyTime t);
  // Tells the waiters, outside the lock.
  static void tell(const std::vector<std::weak_ptr<ClockWaiter>>& due);
  // The deadlines of the tasks still waiting, each once per task.
  std::multiset<SteadyTime> live_alarms() const;

  std::mutex mutex_;
  std::condition_variable changed_;
  SystemTime wall_;
  SteadyTime steady_;
  Waits waits_;
  std::multiset<SteadyTime> blocked_;                             // the deadlines of the threads blocked in wait_until
  std::multimap<SteadyTime, std::weak_ptr<ClockWaiter>> alarms_;  // the tasks waiting
  std::vector<std::chrono::nanoseconds> begun_;
  std::optional<std::vector<std::function<void()>>> steps_;
  std::size_t next_step_ = 0;
  bool stopped_ = false;
};

}  // namespace tess::fakes
