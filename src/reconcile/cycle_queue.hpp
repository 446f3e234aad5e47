#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

// Reconcile cycles of one Project asked for by many callers at once (button
// presses, replies, Finalize, the poll loop), merged: at most one cycle of a
// Project runs and at most one waits to start. A caller asking while another
// cycle already waits is served by that one. Each caller is served by a cycle
// that starts after it asked, so the cycle reads GitHub after the write that
// made it ask.
namespace tess::reconcile {

class CycleQueue {
 public:
  // Runs one cycle of the Project to its end on the calling thread. What the
  // run of `ask` throws escapes into the thread `post` handed it to; what the
  // run of `ask_and_wait` throws reaches its caller once the end is recorded.
  using Run = std::function<void()>;
  // Hands a job to a thread that may block (the daemon's pool for blocking work).
  using Post = std::function<void(std::function<void()> job)>;

  // Asks for a cycle of the Project (keyed by its "owner/repo" text) that
  // starts after this call, and returns at once. When none runs, `post` gets
  // the job that runs it; else the waiting cycle serves this caller, with
  // the `run` of the last caller that asked.
  void ask(std::string_view project, Run run, const Post& post);

  // Asks as `ask` does and blocks until a cycle that started after this call
  // has ended. When none runs at the moment one may start, the calling
  // thread runs it with `run`; a caller thus never waits for a job still
  // queued behind it on a pool, only for a cycle under way.
  void ask_and_wait(std::string_view project, const Run& run);

  // Blocks until at least `count` callers of ask_and_wait are blocked on the
  // Project's cycles, or `limit` has passed; whether they were. For tests
  // and diagnostics.
  bool wait_for_blocked(std::string_view project, std::size_t count, std::chrono::milliseconds limit);

 private:
  struct Slot {
    bool running = false;     // a cycle is under way on some thread
    bool wanted = false;      // a cycle is asked for that has not started
    bool job_posted = false;  // a job that starts the wanted cycle is queued
    // The cycle number each blocked caller of ask_and_wait waits for.
    std::multiset<std::uint64_t> blocked;
    std::uint64_t started = 0;
    std::uint64_t done = 0;
    Run pending;  // the wanted cycle's run, for the posted job
    Post post;
  };

  // The job `post` gets: starts the wanted cycle, when it is still wanted and none runs.
  void serve(const std::string& project);
  // Takes the wanted cycle for the caller to run; the lock is held. Its number.
  std::uint64_t claim(Slot& slot);
  // Records the end of cycle `number`, and hands a cycle still wanted to a
  // new job when no blocked caller will start it.
  void finish(const std::string& project, std::uint64_t number);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Slot, std::less<>> slots_;
};

}  // namespace tess::reconcile
