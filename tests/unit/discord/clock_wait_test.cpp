// A task's wait on the Clock seam: a real timer for the system's clock, the
// clock's own wake-up for a manual one, and no trace left by a wait that was
// cancelled or whose task was destroyed.
#include "discord/clock_wait.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "fakes/manual_clock.hpp"

namespace tess::discord {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using fakes::ManualClock;

// The bound on every wait for another thread.
constexpr std::chrono::milliseconds kPatience = 10s;

// An io_context run by two threads, as the daemon's workers run theirs.
class Tasks {
 public:
  Tasks() {
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~Tasks() {
    work_.reset();
    io_.stop();
    for (auto& thread : threads_) thread.join();
  }

  template <class T>
  std::future<T> start(asio::awaitable<T> task) {
    auto outcome = std::make_shared<std::promise<T>>();
    std::future<T> future = outcome->get_future();
    asio::co_spawn(io_, std::move(task), [outcome](std::exception_ptr failure, T value) {
      if (failure)
        outcome->set_exception(failure);
      else
        outcome->set_value(std::move(value));
    });
    return future;
  }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
  std::vector<std::thread> threads_;
};

template <class T>
bool ready(std::future<T>& future, std::chrono::milliseconds patience = kPatience) {
  return future.wait_for(patience) == std::future_status::ready;
}

// Which of the two waits ended first.
asio::awaitable<std::size_t> first_of(Clock& a, SteadyTime a_deadline, Clock& b, SteadyTime b_deadline) {
  using namespace asio::experimental::awaitable_operators;
  auto race = wait_until(a, a_deadline) || wait_until(b, b_deadline);
  const auto won = co_await std::move(race);
  co_return won.index();
}

// A wait whose task owns `held`.
asio::awaitable<bool> wait_holding(Clock& clock, SteadyTime deadline, std::shared_ptr<int> held) {
  const bool reached = co_await wait_until(clock, deadline);
  co_return reached&& held != nullptr;
}

TEST(ClockWait, ATaskResumesOnlyOnceTheManualClockReachesItsDeadline) {
  ManualClock clock(SystemTime{}, ManualClock::Waits::Block);
  Tasks tasks;
  const SteadyTime deadline = clock.steady_now() + 10s;
  auto waited = tasks.start(wait_until(clock, deadline));
  ASSERT_TRUE(clock.await_deadline(deadline, kPatience));

  clock.advance(9s);
  EXPECT_TRUE(clock.await_deadline(deadline, 0ms));  // still waiting
  EXPECT_FALSE(ready(waited, 0ms));
  clock.advance(1s);
  ASSERT_TRUE(ready(waited));
  EXPECT_TRUE(waited.get());
  EXPECT_EQ(clock.waiters(), 0u);
}

TEST(ClockWait, ADeadlineAlreadyPassedEndsTheWaitAtOnce) {
  ManualClock manual(SystemTime{}, ManualClock::Waits::Block);
  SystemClock system;
  Tasks tasks;
  auto on_manual = tasks.start(wait_until(manual, manual.steady_now()));
  auto on_system = tasks.start(wait_for(system, -1ms));
  ASSERT_TRUE(ready(on_manual));
  ASSERT_TRUE(ready(on_system));
  EXPECT_TRUE(on_manual.get());
  EXPECT_TRUE(on_system.get());
}

TEST(ClockWait, TheWaitThatLosesARaceIsCancelledAndLeavesNothingBehind) {
  ManualClock manual(SystemTime{}, ManualClock::Waits::Block);
  SystemClock system;
  Tasks tasks;
  const SteadyTime soon = manual.steady_now() + 5s;
  const SteadyTime later = manual.steady_now() + 10s;
  // A manual wait against a later one on the same clock, and against an hour of real time.
  auto same_clock = tasks.start(first_of(manual, later, manual, soon));
  auto real_hour = tasks.start(first_of(system, system.steady_now() + 1h, manual, soon));
  ASSERT_TRUE(manual.await_deadline(later, kPatience));
  manual.await_waiters(3);

  manual.advance(5s);
  ASSERT_TRUE(ready(same_clock));
  ASSERT_TRUE(ready(real_hour));
  EXPECT_EQ(same_clock.get(), 1u);
  EXPECT_EQ(real_hour.get(), 1u);
  EXPECT_EQ(manual.waiters(), 0u);
}

TEST(ClockWait, ATaskDestroyedWhileWaitingLeavesNothingInTheClock) {
  ManualClock clock(SystemTime{}, ManualClock::Waits::Block);
  const SteadyTime deadline = clock.steady_now() + 1h;
  auto held = std::make_shared<int>(0);
  const std::weak_ptr<int> task_state = held;
  {
    Tasks tasks;
    auto waited = tasks.start(wait_holding(clock, deadline, std::move(held)));
    ASSERT_TRUE(clock.await_deadline(deadline, kPatience));
  }
  EXPECT_TRUE(task_state.expired());
  EXPECT_EQ(clock.waiters(), 0u);
  clock.advance(2h);  // tells no one
}

}  // namespace
}  // namespace tess::discord
