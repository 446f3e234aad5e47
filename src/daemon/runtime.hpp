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
// worker threads run, and every blocking call (GitHub, Discord REST, sleeps on
// the Clock seam) goes to a separate pool through run_blocking, so no worker
// thread ever blocks.
namespace tess::daemon {

namespace asio = boost::asio;

class Runtime {
 public:
  // Starts `workers` threads running the io_context and a pool of
  // `blocking_threads` for blocking work. Fails when the system refuses a
  // thread: "async runtime: {cause}".
  static Result<std::unique_ptr<Runtime>> start(std::size_t workers = default_workers(),
                                                std::size_t blocking_threads = kBlockingThreads);
  // A few: the machine's cores, at least 2 and at most 4.
  static std::size_t default_workers();
  static constexpr std::size_t kBlockingThreads = 16;

  // Shuts down, then waits for the blocking jobs still running: a job may
  // refer to the suspended task that waits for it, so tasks are destroyed
  // only after the pool has drained.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::any_io_executor executor() { return io_.get_executor(); }
  asio::thread_pool& blocking_pool() { return blocking_; }

  // Runs `task` on the workers and blocks the calling thread until it ends.
  // A task that throws ends with "async main failed: {what}".
  Status block_on(asio::awaitable<Status> task);

  // No task resumes after this: the workers stop and are joined, and jobs
  // not yet started on the pool are dropped. Jobs already running finish on
  // their own; their results reach nobody. Idempotent.
  void shutdown();

 private:
  struct Passkey {};

 public:
  Runtime(Passkey, std::size_t blocking_threads);

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> workers_;
  asio::thread_pool blocking_;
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
// while the job runs, so the job may refer to the task's locals.
template <class F>
asio::awaitable<BlockingResult<std::invoke_result_t<F&>>> run_blocking(Runtime& runtime, F job) {
  using Out = BlockingResult<std::invoke_result_t<F&>>;
  std::optional<Out> out = co_await asio::co_spawn(
      runtime.blocking_pool().get_executor(),
      [&job]() -> asio::awaitable<std::optional<Out>> { co_return runtime_detail::run_job<Out>(job); },
      asio::use_awaitable);
  co_return std::move(*out);
}

}  // namespace tess::daemon
