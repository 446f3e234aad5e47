#pragma once

#include <chrono>
#include <cstdint>

namespace tess {

using SystemTime = std::chrono::system_clock::time_point;
using SteadyTime = std::chrono::steady_clock::time_point;

// Time and waiting, behind one seam so that tests can run hours of schedule in
// no time and can hold a waiting thread until they move time on.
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

  // Blocks the calling thread for `duration` of monotonic time.
  void sleep(std::chrono::milliseconds duration) { wait_until(steady_now() + duration); }
};

// The system's clocks; waiting blocks the calling thread.
class SystemClock final : public Clock {
 public:
  SystemTime now() override;
  SteadyTime steady_now() override;
  void wait_until(SteadyTime deadline) override;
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

}  // namespace tess
