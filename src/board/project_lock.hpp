#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

// One lock per Project, so that two pieces of work that change one Project's
// board (two reconcile cycles, a cycle and a Finalize) never interleave their
// board writes. Overlapping cycles would otherwise post duplicate release
// cards and Seed mirror entries and delete posts twice, and a Finalize could
// bring back Bag entries it had just consumed.
namespace tess::board {

class ProjectLocks;

// Holds one Project's lock until destroyed or released. It may be moved to,
// and released on, another thread than the one that took it.
class [[nodiscard]] ProjectLockGuard {
 public:
  ProjectLockGuard() = default;
  ProjectLockGuard(ProjectLockGuard&& other) noexcept;
  ProjectLockGuard& operator=(ProjectLockGuard&& other) noexcept;
  ProjectLockGuard(const ProjectLockGuard&) = delete;
  ProjectLockGuard& operator=(const ProjectLockGuard&) = delete;
  ~ProjectLockGuard();

  bool owns_lock() const { return locks_ != nullptr; }
  void release();

 private:
  friend class ProjectLocks;
  ProjectLockGuard(ProjectLocks* locks, std::string project) : locks_(locks), project_(std::move(project)) {}

  ProjectLocks* locks_ = nullptr;
  std::string project_;
};

// A registry of per-Project locks keyed by the Project's "owner/repo" text as
// written (byte for byte); the daemon keeps one for every cycle and Finalize.
// Callers wait in no particular order. A lock is blocking: take it on a
// thread that may block, never on an event thread.
class ProjectLocks {
 public:
  // Blocks until no one else holds the Project's lock, then holds it.
  ProjectLockGuard lock(std::string_view project);
  // Blocks until at least `count` callers are waiting for the Project's lock,
  // or `limit` has passed; whether they were. For tests and diagnostics.
  bool wait_for_waiters(std::string_view project, std::size_t count, std::chrono::milliseconds limit);

 private:
  friend class ProjectLockGuard;
  struct Slot {
    bool held = false;
    std::size_t waiting = 0;
  };
  void unlock(const std::string& project);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Slot, std::less<>> slots_;
};

}  // namespace tess::board
