/*
 * A test clock whose wall and monotonic times move only when advance() or a wait moves them. With
 * Waits::Advance a wait jumps time to its deadline; with Waits::Block it parks until another
 * thread advances far enough, and notify_at alarms fire only when time reaches them. One mutex
 * guards all state, and changed_ wakes both blocked waits and the await_* helpers. A script of
 * steps can run one after each completed wait, and stop() makes later waits throw ClockStopped.
 */
#include "fakes/manual_clock.hpp"

#include <algorithm>
#include <utility>
#include <vector>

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

void ManualClock::begin(SteadyTime deadline) {
  // Called with the lock held; records each wait's length from now, with a deadline already past
  // counting as zero.
  begun_.push_back(std::max(deadline - steady_, SteadyTime::duration::zero()));
  changed_.notify_all();  // for await_waits
}

void ManualClock::wait_until(SteadyTime deadline) { wait(deadline, std::stop_token()); }

bool ManualClock::wait_until(SteadyTime deadline, std::stop_token stop) { return wait(deadline, stop); }

bool ManualClock::wait(SteadyTime deadline, const std::stop_token& stop) {
  // Made before the lock is taken: it runs at once, on this thread, when the
  // stop was already requested.
  const std::stop_callback wake(stop, [this] {
    std::lock_guard lock(mutex_);
    changed_.notify_all();
  });
  std::function<void()> step;
  {
    std::unique_lock lock(mutex_);
    if (stopped_) throw ClockStopped{};
    begin(deadline);
    // A stop already requested still records the wait but returns false without moving time.
    if (stop.stop_requested()) return false;
    if (steady_ < deadline) {
      if (waits_ == Waits::Advance) {
        // move_to returns with the lock released, so it is taken again before the script is read.
        move_to(lock, deadline);
        lock.lock();
      } else {
        // The iterator erases exactly this thread's entry, even when others block on the same
        // deadline.
        const auto blocked = blocked_.insert(deadline);
        changed_.notify_all();  // for await_waiters and await_deadline
        changed_.wait(lock, [&] { return steady_ >= deadline || stopped_ || stop.stop_requested(); });
        blocked_.erase(blocked);
        if (stopped_) throw ClockStopped{};
        // Woken by the stop token before time reached the deadline.
        if (steady_ < deadline) return false;
      }
    }
    if (!steps_) return true;
    // Once every scripted step has run, the next completed wait throws ClockStopped.
    if (next_step_ >= steps_->size()) throw ClockStopped{};
    step = (*steps_)[next_step_++];
  }
  // The step runs unlocked, so it may call advance() or any other member.
  step();
  return true;
}

bool ManualClock::notify_at(SteadyTime deadline, std::weak_ptr<ClockWaiter> waiter) {
  std::unique_lock lock(mutex_);
  if (stopped_) throw ClockStopped{};
  begin(deadline);
  // Alarms whose waiter is gone are pruned before adding the new one.
  std::erase_if(alarms_, [](const auto& alarm) { return alarm.second.expired(); });
  alarms_.emplace(deadline, std::move(waiter));
  if (steady_ < deadline && waits_ == Waits::Block) return true;
  // The deadline has passed, or the wait moves time there.
  move_to(lock, std::max(steady_, deadline));
  return true;
}

// Entered with the lock held and returns with it released. upper_bound includes alarms exactly at
// `t`: at 5s, alarms for 3s and 5s fire, 6s stays.
void ManualClock::move_to(std::unique_lock<std::mutex>& lock, SteadyTime t) {
  const auto step = t - steady_;
  steady_ = t;
  // Wall time moves by the same step as monotonic time.
  wall_ += std::chrono::duration_cast<SystemTime::duration>(step);
  std::vector<std::weak_ptr<ClockWaiter>> due;
  const auto passed = alarms_.upper_bound(steady_);
  for (auto alarm = alarms_.begin(); alarm != passed; ++alarm) due.push_back(std::move(alarm->second));
  alarms_.erase(alarms_.begin(), passed);
  lock.unlock();
  changed_.notify_all();  // the blocked threads whose deadline has passed
  // Waiters are told outside the lock, so deadline_reached may call back into the clock.
  tell(due);
}

void ManualClock::tell(const std::vector<std::weak_ptr<ClockWaiter>>& due) {
  for (const auto& waiter : due)
    if (const auto alive = waiter.lock()) alive->deadline_reached();
}

// Only alarms whose waiter is still alive count.
std::multiset<SteadyTime> ManualClock::live_alarms() const {
  std::multiset<SteadyTime> live;
  for (const auto& [deadline, waiter] : alarms_)
    if (!waiter.expired()) live.insert(deadline);
  return live;
}

// Moves wall time alone; monotonic time and alarms are unaffected.
void ManualClock::set(SystemTime t) {
  std::lock_guard lock(mutex_);
  wall_ = t;
}

void ManualClock::advance(std::chrono::nanoseconds d) {
  // Zero or negative durations change nothing and wake nobody.
  if (d <= std::chrono::nanoseconds::zero()) return;
  std::unique_lock lock(mutex_);
  move_to(lock, steady_ + std::chrono::duration_cast<SteadyTime::duration>(d));
}

void ManualClock::await_waiters(std::size_t count) {
  std::unique_lock lock(mutex_);
  // Counts threads blocked in wait together with live alarms.
  changed_.wait(lock, [&] { return blocked_.size() + live_alarms().size() >= count; });
}

std::size_t ManualClock::waiters() {
  std::lock_guard lock(mutex_);
  return blocked_.size() + live_alarms().size();
}

bool ManualClock::await_deadline(SteadyTime deadline, std::chrono::milliseconds patience) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, patience,
                           [&] { return blocked_.contains(deadline) || live_alarms().contains(deadline); });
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
  std::vector<std::weak_ptr<ClockWaiter>> due;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    // Every alarm is told regardless of its deadline, and blocked waits wake to throw
    // ClockStopped.
    for (auto& [deadline, waiter] : alarms_) due.push_back(std::move(waiter));
    alarms_.clear();
  }
  changed_.notify_all();
  tell(due);
}

}  // namespace tess::fakes
