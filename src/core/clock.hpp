#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <utility>

namespace tess {

using SystemTime = std::chrono::system_clock::time_point;
using SteadyTime = std::chrono::steady_clock::time_point;

// A wait that holds no thread: an asynchronous task waiting for a deadline on
// a clock that is moved by hand (see Clock::notify_at).
class ClockWaiter {
 public:
  virtual ~ClockWaiter() = default;
  // Called once, on the thread that moved the clock to the deadline (or on
  // the thread that asked, when the deadline had already passed). It must
  // return promptly and must not call back into the clock.
  virtual void deadline_reached() = 0;
};

// Time and waiting, behind one seam so that tests can run hours of schedule in
// no time and can hold a waiting thread, or a waiting task, until they move
// time on.
class Clock {
 public:
  virtual ~Clock() = default;
  // Wall-clock time, which time stamps and expiry dates are measured in. It
  // may jump either way when the system's clock is set.
  virtual SystemTime now() = 0;
  // Monotonic time, which deadlines and intervals are measured in (heartbeats,
  // rate-limit resets, timers). It never goes back.
  virtual SteadyTime steady_now() = 0;
  // Blocks the calling thread until `steady_now()` has reached `deadline`;
  // returns at once when it already has.
  virtual void wait_until(SteadyTime deadline) = 0;
  // Like wait_until, but also returns as soon as a stop is requested on
  // `stop` (at once when one already was). False when a stop has been
  // requested; true when the deadline was reached without one.
  virtual bool wait_until(SteadyTime deadline, std::stop_token stop) = 0;

  // Blocks the calling thread for `duration` of monotonic time.
  void sleep(std::chrono::milliseconds duration) { wait_until(steady_now() + duration); }
  // The same, cut short by a stop requested on `stop`; false when it was.
  bool sleep(std::chrono::milliseconds duration, std::stop_token stop) {
    return wait_until(steady_now() + duration, std::move(stop));
  }

  // Asks to have `waiter` told once `steady_now()` has reached `deadline`,
  // without a thread waiting for it. A clock whose time is moved by hand
  // keeps the waiter weakly (one gone by then is not told), tells it when its
  // time gets there, and returns true. A clock that follows real time, as
  // this default does, returns false and never tells the waiter: the waiter
  // then sets a real timer for `deadline` of its own.
  virtual bool notify_at(SteadyTime deadline, std::weak_ptr<ClockWaiter> waiter);
};

// The system's clocks; waiting blocks the calling thread.
class SystemClock final : public Clock {
 public:
  SystemTime now() override;
  SteadyTime steady_now() override;
  void wait_until(SteadyTime deadline) override;
  bool wait_until(SteadyTime deadline, std::stop_token stop) override;
};

// The longest wait a caller asks the clock for. A deadline is counted in the
// monotonic clock's nanoseconds, which overflow a few centuries out (and an
// overflowed deadline is one already past: no wait at all). For a node, a
// century is the same as for ever.
inline constexpr std::uint64_t kLongestWaitSecs =
    static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::years(100)).count());

// `secs` seconds, but at most kLongestWaitSecs.
constexpr std::chrono::seconds bounded_wait(std::uint64_t secs) {
  return std::chrono::seconds(static_cast<std::int64_t>(secs < kLongestWaitSecs ? secs : kLongestWaitSecs));
}

// Whole seconds since the Unix epoch; 0 for any time before it.
std::uint64_t unix_seconds(SystemTime t);
// Milliseconds since the Unix epoch, rounded down; 0 for any time before it.
std::uint64_t unix_ms(SystemTime t);

}  // namespace tess
