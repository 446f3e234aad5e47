#include "fakes/manual_clock.hpp"

namespace tess::fakes {

ManualClock::ManualClock(SystemTime start, Waits waits) : wall_(start), steady_(SteadyTime{}), waits_(waits) {}

SystemTime ManualClock::now() {
  std::lock_guard lock(mutex_);
  return wall_;
}

SteadyTime ManualClock::steady_now() {
  std::lock_guard lock(mutex_);
  return steady_;
}

void ManualClock::wait_until(SteadyTime deadline) {
  std::unique_lock lock(mutex_);
  if (steady_ >= deadline) return;
  if (waits_ == Waits::Advance) {
    const auto step = deadline - steady_;
    steady_ = deadline;
    wall_ += std::chrono::duration_cast<SystemTime::duration>(step);
    changed_.notify_all();  // another thread's deadline may have passed too
    return;
  }
  ++waiters_;
  changed_.notify_all();  // for await_waiters
  changed_.wait(lock, [&] { return steady_ >= deadline; });
  --waiters_;
}

void ManualClock::set(SystemTime t) {
  std::lock_guard lock(mutex_);
  wall_ = t;
}

void ManualClock::advance(std::chrono::nanoseconds d) {
  if (d <= std::chrono::nanoseconds::zero()) return;
  {
    std::lock_guard lock(mutex_);
    steady_ += std::chrono::duration_cast<SteadyTime::duration>(d);
    wall_ += std::chrono::duration_cast<SystemTime::duration>(d);
  }
  changed_.notify_all();
}

void ManualClock::await_waiters(std::size_t count) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return waiters_ >= count; });
}

std::size_t ManualClock::waiters() {
  std::lock_guard lock(mutex_);
  return waiters_;
}

}  // namespace tess::fakes
