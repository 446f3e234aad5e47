/*
 * Builds and tears down the daemon's async runtime. `start` creates the Runtime through the
 * passkey constructor, then launches worker threads that all run the one io_context; its work
 * guard keeps `run` from returning while there is nothing to do. `block_on` and `spawn_detached`
 * put coroutines on that io_context: the first waits on a promise for the task's Status, the
 * second hands the text of any escaped exception to a callback. Destruction first calls
 * `shutdown`, which releases the guard, stops the context and joins the workers, and then joins
 * the four thread pools.
 */
#include "daemon/runtime.hpp"

#include <algorithm>
#include <future>
#include <system_error>

namespace tess::daemon {

// hardware_concurrency may report 0 when unknown, and the clamp turns that into 2; a 16-core
// machine gets 4.
std::size_t Runtime::default_workers() { return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 4); }

// The guard is taken on io_ before any worker starts, so `io_.run()` does not return for lack of
// work until `shutdown` resets it.
Runtime::Runtime(Passkey, std::size_t blocking_threads, std::size_t first_answer_threads)
    : work_(asio::make_work_guard(io_)),
      blocking_(blocking_threads),
      first_answers_(first_answer_threads),
      github_deadline_calls_(kGitHubDeadlineThreads),
      discord_deadline_calls_(kDiscordDeadlineThreads) {}

Result<std::unique_ptr<Runtime>> Runtime::start(std::size_t workers, std::size_t blocking_threads,
                                                std::size_t first_answer_threads) {
  try {
    // Each pool gets at least one thread, and the loop below at least one worker, even when 0 is
    // asked for.
    auto runtime = std::make_unique<Runtime>(Passkey{}, std::max<std::size_t>(blocking_threads, 1),
                                             std::max<std::size_t>(first_answer_threads, 1));
    for (std::size_t i = 0; i < std::max<std::size_t>(workers, 1); ++i)
      runtime->workers_.emplace_back([io = &runtime->io_] {
        // Every task catches what escapes it; should a completion handler
        // throw all the same, the worker goes on running the others.
        for (;;) {
          // `run` returns normally only once io_ is stopped; a throw lands in the catch and the
          // loop enters `run` again.
          try {
            io->run();
            return;
          } catch (...) {
          }
        }
      });
    // A thread refused midway throws std::system_error; the unique_ptr then destroys the Runtime,
    // whose destructor joins the workers already started.
    return runtime;
  } catch (const std::system_error& e) {
    return fail(Error(e.what()).wrap("async runtime"));
  }
}

Runtime::~Runtime() {
  shutdown();
  blocking_.join();
  first_answers_.join();
  github_deadline_calls_.join();
  discord_deadline_calls_.join();
}

void Runtime::shutdown() {
  work_.reset();
  io_.stop();
  for (auto& worker : workers_)
    if (worker.joinable() && worker.get_id() != std::this_thread::get_id()) worker.join();
  blocking_.stop();
  first_answers_.stop();
  github_deadline_calls_.stop();
  discord_deadline_calls_.stop();
}

Status Runtime::block_on(asio::awaitable<Status> task) {
  std::promise<Status> ended;
  std::future<Status> outcome = ended.get_future();
  // The handler refers to `ended` on this frame, which `outcome.get()` keeps alive until the
  // handler has set the value.
  asio::co_spawn(io_, std::move(task), [&ended](std::exception_ptr failure, Status status) {
    if (failure) status = fail("async main failed: " + runtime_detail::describe(failure));
    ended.set_value(std::move(status));
  });
  return outcome.get();
}

void spawn_detached(Runtime& runtime, asio::awaitable<void> task, std::function<void(const std::string&)> on_escape) {
  // The handler's exception_ptr is null when the task returns normally, and an empty `on_escape`
  // drops the text.
  asio::co_spawn(runtime.executor(), std::move(task), [on_escape = std::move(on_escape)](std::exception_ptr failure) {
    if (failure && on_escape) on_escape(runtime_detail::describe(failure));
  });
}

namespace runtime_detail {

// Rethrowing is the only way to reach the exception; anything not derived from std::exception gets
// a fixed text.
std::string describe(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

}  // namespace runtime_detail

}  // namespace tess::daemon
