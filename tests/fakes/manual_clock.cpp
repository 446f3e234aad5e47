#include "fakes/manual_clock.hpp"

#include <algorithm>
#include <utility>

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
  std::function<void()> step;
  {
    std::unique_lock lock(mutex_);
    if (stopped_) throw ClockStopped{};
    begun_.push_back(std::max(deadline - steady_, SteadyTime::duration::zero()));
    changed_.notify_all();  // for await_waits
    if (steady_ < deadline) {
      if (waits_ == Waits::Advance) {
        const auto passed = deadline - steady_;
        steady_ = deadline;
        wall_ += std::chrono::duration_cast<SystemTime::duration>(passed);
        changed_.notify_all();  // another thread's deadline may have passed too
      } else {
        ++waiters_;
        changed_.notify_all();  // for await_waiters
        changed_.wait(lock, [&] { return steady_ >= deadline || stopped_; });
        --waiters_;
        if (stopped_) throw ClockStopped{};
      }
    }
    if (!steps_) return;
    if (next_step_ >= steps_->size()) throw ClockStopped{};
    step = (*steps_)[next_step_++];
  }
  step();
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

std::vector<std::chrono::milliseconds> ManualClock::waits() {
  std::lock_guard lock(mutex_);
  std::vector<std::chrono::milliseconds> out;
  out.reserve(begun_.size());
  for (const auto length : begun_) out.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(length));
  return out;
}

bool ManualClock::await_waits(std::size_t count, std::chrono::milliseconds patience) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, patience, [&] { return begun_.size() >= count; });
}

void ManualClock::script(std::vector<std::function<void()>> steps) {
  std::lock_guard lock(mutex_);
  steps_ = std::move(steps);
  next_step_ = 0;
}

void ManualClock::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

}  // namespace tess::fakes
