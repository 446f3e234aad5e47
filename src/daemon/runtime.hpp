#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/error.hpp"

// The daemon's async side: tasks are coroutines on an io_context that a few
// worker threads run, and every blocking call (GitHub, Discord REST) goes to a
// separate pool through run_blocking, so no worker thread ever blocks. A task
// waits on the Clock seam without holding any thread (discord/clock_wait.hpp).
// The steps that give an interaction its first answer run on a pool of their
// own through run_first_answer: Discord drops an interaction left unanswered for
// 3 s, and GitHub jobs and cycles can keep every thread of the blocking pool
// busy for much longer. The calls such a step waits for within a deadline
// run on two more pools, which nothing else uses, so busy cycles never make a
// fast call look late: one for GitHub (Edit's issue read) and one for Discord
// (a listing of roles not yet known), so a GitHub that does not answer never
// holds up a Discord call.
namespace tess::daemon {

namespace asio = boost::asio;

class Runtime {
 public:
  // Starts `workers` threads running the io_context, a pool of
  // `blocking_threads` for blocking work, one of `first_answer_threads` for
  // first answers, and for the calls they wait for one of
  // kGitHubDeadlineThreads and one of kDiscordDeadlineThreads. Fails when the system
  // refuses a thread: "async runtime: {cause}".
  static Result<std::unique_ptr<Runtime>> start(std::size_t workers = default_workers(),
                                                std::size_t blocking_threads = kBlockingThreads,
                                                std::size_t first_answer_threads = kFirstAnswerThreads);
  // A few: the machine's cores, at least 2 and at most 4.
  static std::size_t default_workers();
  static constexpr std::size_t kBlockingThreads = 16;
  // An answering step makes a few short Discord calls; only the Edit
  // button's modal waits for a GitHub read of its own.
  static constexpr std::size_t kFirstAnswerThreads = 8;
  // A call a first answer waits for is given up at its deadline but runs on
  // to its end, which its client's short timeout brings soon after: calls
  // left hanging by a service that does not answer hold these threads that
  // long, and only one such call waits for another. Such a call that no
  // thread has taken up by its deadline is dropped.
  static constexpr std::size_t kGitHubDeadlineThreads = 8;
  static constexpr std::size_t kDiscordDeadlineThreads = 8;

  // Shuts down, then waits for the jobs still running on any pool: a job
  // may refer to the suspended task that waits for it, so tasks are
  // destroyed only after the pools have drained.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::any_io_executor executor() { return io_.get_executor(); }
  asio::thread_pool& blocking_pool() { return blocking_; }
  asio::thread_pool& first_answer_pool() { return first_answers_; }
  asio::thread_pool& github_deadline_pool() { return github_deadline_calls_; }
  asio::thread_pool& discord_deadline_pool() { return discord_deadline_calls_; }

  // Runs `task` on the workers and blocks the calling thread until it ends.
  // A task that throws ends with "async main failed: {what}".
  Status block_on(asio::awaitable<Status> task);

  // No task resumes after this: the workers stop and are joined, and jobs
  // not yet started on any pool are dropped. Jobs already running finish on
  // their own; their results reach nobody. Idempotent.
  void shutdown();

 private:
  struct Passkey {};

 public:
  Runtime(Passkey, std::size_t blocking_threads, std::size_t first_answer_threads);

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> workers_;
  asio::thread_pool blocking_;
  asio::thread_pool first_answers_;
  asio::thread_pool github_deadline_calls_;
  asio::thread_pool discord_deadline_calls_;
};

namespace runtime_detail {

template <class R>
struct BlockingOutcome {
  using type = Result<R>;
};
template <>
struct BlockingOutcome<void> {
  using type = Status;
};
template <class T>
struct BlockingOutcome<Result<T>> {
  using type = Result<T>;
};

std::string describe(std::exception_ptr failure);

// Runs the job and turns whatever it throws into an error.
template <class Out, class F>
std::optional<Out> run_job(F& job) {
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
      job();
      return Out{};
    } else {
      return Out(job());
    }
  } catch (...) {
    return Out(fail("blocking job failed: " + describe(std::current_exception())));
  }
}

// Runs `job` on the pool and resumes the awaiting task on its own executor
// with the job's result.
template <class F>
asio::awaitable<typename BlockingOutcome<std::invoke_result_t<F&>>::type> run_on(asio::thread_pool& pool, F job) {
  using Out = typename BlockingOutcome<std::invoke_result_t<F&>>::type;
  std::optional<Out> out = co_await asio::co_spawn(
      pool.get_executor(), [&job]() -> asio::awaitable<std::optional<Out>> { co_return run_job<Out>(job); },
      asio::use_awaitable);
  co_return std::move(*out);
}

}  // namespace runtime_detail

// Starts `task` on the runtime's workers and returns at once; nothing awaits
// it. `on_escape` gets the text of whatever the task throws.
void spawn_detached(Runtime& runtime, asio::awaitable<void> task, std::function<void(const std::string&)> on_escape);

// What run_blocking gives for a job returning R: Status for void, the job's
// own Result<T> for a Result<T>, else Result<R>.
template <class R>
using BlockingResult = typename runtime_detail::BlockingOutcome<R>::type;

// Runs `job` on the runtime's blocking pool and resumes the awaiting task on
// its own executor with the job's result; a job that throws gives the error
// "blocking job failed: {what}" instead. The awaiting task stays suspended
// while the job runs, so the job may refer to the task's locals, and it
// should capture only references: g++ 12 destroys a temporary argument of a
// co_await expression twice, which a lambda owning a std::function or a
// shared_ptr does not survive.
template <class F>
asio::awaitable<BlockingResult<std::invoke_result_t<F&>>> run_blocking(Runtime& runtime, F job) {
  return runtime_detail::run_on(runtime.blocking_pool(), std::move(job));
}

// As run_blocking, on the pool for first answers: for the steps of an
// interaction up to and including its first answer, never for GitHub jobs
// or cycles, so that nothing there waits behind them.
template <class F>
asio::awaitable<BlockingResult<std::invoke_result_t<F&>>> run_first_answer(Runtime& runtime, F job) {
  return runtime_detail::run_on(runtime.first_answer_pool(), std::move(job));
}

}  // namespace tess::daemon
