/*
 * Implements blocking per-Project locks. lock waits on one condition variable until the Project's
 * slot is free, marks it held and returns a guard naming the Project. The guard's destructor,
 * release or move-assignment hands it back through unlock, which clears the flag and wakes every
 * waiter.
 */
#include "board/project_lock.hpp"

#include <utility>

namespace tess::board {

ProjectLockGuard::ProjectLockGuard(ProjectLockGuard&& other) noexcept
    : locks_(std::exchange(other.locks_, nullptr)), project_(std::move(other.project_)) {}

ProjectLockGuard& ProjectLockGuard::operator=(ProjectLockGuard&& other) noexcept {
  if (this != &other) {
    release();
    locks_ = std::exchange(other.locks_, nullptr);
    project_ = std::move(other.project_);
  }
  return *this;
}

ProjectLockGuard::~ProjectLockGuard() { release(); }

void ProjectLockGuard::release() {
  if (locks_ == nullptr) return;
  // locks_ is nulled before unlock, so a later release or the destructor does nothing.
  std::exchange(locks_, nullptr)->unlock(project_);
}

ProjectLockGuard ProjectLocks::lock(std::string_view project) {
  std::unique_lock lock(mutex_);
  auto it = slots_.find(project);
  if (it == slots_.end()) it = slots_.emplace(std::string(project), Slot{}).first;
  Slot& slot = it->second;  // map nodes stay put, and slots are never erased
  if (slot.held) {
    ++slot.waiting;
    // Wakes wait_for_waiters so it sees the raised count.
    changed_.notify_all();
    changed_.wait(lock, [&slot] { return !slot.held; });
    --slot.waiting;
  }
  slot.held = true;
  return ProjectLockGuard(this, it->first);
}

void ProjectLocks::unlock(const std::string& project) {
  {
    std::lock_guard lock(mutex_);
    const auto it = slots_.find(project);
    if (it != slots_.end()) it->second.held = false;
  }
  // Every waiter rechecks its own slot, so waiters on other Projects sleep again.
  changed_.notify_all();
}

bool ProjectLocks::wait_for_waiters(std::string_view project, std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] {
    const auto it = slots_.find(project);
    return it != slots_.end() && it->second.waiting >= count;
  });
}

}  // namespace tess::board
