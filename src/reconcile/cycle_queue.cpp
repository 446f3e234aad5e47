#include "reconcile/cycle_queue.hpp"

#include <utility>

namespace tess::reconcile {

namespace {

// Records the cycle's end however `run` leaves.
template <class Finish>
class FinishGuard {
 public:
  explicit FinishGuard(Finish finish) : finish_(std::move(finish)) {}
  ~FinishGuard() { finish_(); }
  FinishGuard(const FinishGuard&) = delete;
  FinishGuard& operator=(const FinishGuard&) = delete;

 private:
  Finish finish_;
};

}  // namespace

void CycleQueue::ask(std::string_view project, Run run, const Post& post) {
  std::string key(project);
  bool post_job = false;
  {
    std::lock_guard lock(mutex_);
    Slot& slot = slots_.try_emplace(key).first->second;
    slot.wanted = true;
    slot.pending = std::move(run);
    slot.post = post;
    if (!slot.running && !slot.job_posted) slot.job_posted = post_job = true;
  }
  if (post_job) post([this, key] { serve(key); });
}

void CycleQueue::ask_and_wait(std::string_view project, const Run& run) {
  const std::string key(project);
  std::unique_lock lock(mutex_);
  Slot& slot = slots_.try_emplace(key).first->second;
  slot.wanted = true;
  const std::uint64_t wanted = slot.started + 1;
  while (slot.done < wanted) {
    if (!slot.running && slot.wanted) {
      const std::uint64_t number = claim(slot);
      lock.unlock();
      {
        FinishGuard guard([&] { finish(key, number); });
        run();
      }
      lock.lock();
      continue;
    }
    const auto blocked = slot.blocked.insert(wanted);
    changed_.notify_all();
    changed_.wait(lock);
    slot.blocked.erase(blocked);
  }
}

bool CycleQueue::wait_for_blocked(std::string_view project, std::size_t count, std::chrono::milliseconds limit) {
  const std::string key(project);
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return slots_[key].blocked.size() >= count; });
}

void CycleQueue::serve(const std::string& project) {
  std::unique_lock lock(mutex_);
  Slot& slot = slots_.at(project);
  slot.job_posted = false;
  // Without a pending run the cycle was asked for by callers of ask_and_wait
  // alone (a caller that claimed cleared the run this job was posted for);
  // one of them is blocked and starts it.
  if (slot.running || !slot.wanted || !slot.pending) return;
  const Run run = std::move(slot.pending);
  const std::uint64_t number = claim(slot);
  lock.unlock();
  FinishGuard guard([&] { finish(project, number); });
  run();
}

std::uint64_t CycleQueue::claim(Slot& slot) {
  slot.running = true;
  slot.wanted = false;
  // A caller of ask_and_wait that claims runs its own: a run waiting for a job is not needed any more.
  slot.pending = nullptr;
  return ++slot.started;
}

void CycleQueue::finish(const std::string& project, std::uint64_t number) {
  Post post;
  {
    std::lock_guard lock(mutex_);
    Slot& slot = slots_.at(project);
    slot.running = false;
    slot.done = number;
    // A blocked caller that still needs a cycle wakes to start the wanted
    // one itself; without one, a job does.
    const bool caller_starts = slot.blocked.upper_bound(number) != slot.blocked.end();
    if (slot.wanted && !caller_starts && !slot.job_posted && slot.post) {
      slot.job_posted = true;
      post = slot.post;
    }
  }
  changed_.notify_all();
  if (post) post([this, project] { serve(project); });
}

}  // namespace tess::reconcile
