/*
 * Backs the Clock seam with the system's clocks: times come straight from the standard clocks and
 * every wait blocks the calling thread, while the base notify_at declines, so a waiter sets its
 * own timer.
 */
#include "core/clock.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace tess {

bool Clock::notify_at(SteadyTime, std::weak_ptr<ClockWaiter>) { return false; }

SystemTime SystemClock::now() { return std::chrono::system_clock::now(); }

SteadyTime SystemClock::steady_now() { return std::chrono::steady_clock::now(); }

void SystemClock::wait_until(SteadyTime deadline) { std::this_thread::sleep_until(deadline); }

bool SystemClock::wait_until(SteadyTime deadline, std::stop_token stop) {
  // Nothing but a stop request ever notifies this variable: the wait ends at
  // the deadline or at the stop.
  std::mutex mutex;
  std::condition_variable_any stopped;
  std::unique_lock lock(mutex);
  stopped.wait_until(lock, stop, deadline, [] { return false; });
  // A stop requested after the deadline but before this check still gives false.
  return !stop.stop_requested();
}

std::uint64_t unix_seconds(SystemTime t) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  // A time before 1970 counts negative; clamping keeps it from wrapping to a huge unsigned value.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

std::uint64_t unix_ms(SystemTime t) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace tess
