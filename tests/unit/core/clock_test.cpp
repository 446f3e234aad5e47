// The manual clock that tests drive time with: at once on one thread, or step
// by step while other threads wait on it; what it records of the waits, and
// how it ends a loop that never returns.
#include "fakes/manual_clock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace tess::fakes {
namespace {

using namespace std::chrono_literals;

const SystemTime kStart{std::chrono::seconds(1'700'000'000)};

TEST(ManualClock, OnOneThreadAWaitPassesItsTimeAtOnce) {
  ManualClock clock(kStart);
  const SteadyTime start = clock.steady_now();

  clock.sleep(250ms);
  EXPECT_EQ(clock.now(), kStart + 250ms);
  EXPECT_EQ(clock.steady_now(), start + 250ms);

  clock.wait_until(start + 1s);
  EXPECT_EQ(clock.now(), kStart + 1s);
  clock.wait_until(start);  // already past: nothing moves
  EXPECT_EQ(clock.steady_now(), start + 1s);

  // Setting the wall clock leaves monotonic time alone, either way.
  clock.set(kStart - 1h);
  EXPECT_EQ(clock.now(), kStart - 1h);
  EXPECT_EQ(clock.steady_now(), start + 1s);
  clock.advance(-5s);
  EXPECT_EQ(clock.steady_now(), start + 1s);
  clock.advance(2s);
  EXPECT_EQ(clock.now(), kStart - 1h + 2s);
  EXPECT_EQ(clock.steady_now(), start + 3s);
}

TEST(ManualClock, AdvancingWakesOnlyTheWaitersWhoseDeadlineHasPassed) {
  ManualClock clock(kStart, ManualClock::Waits::Block);
  const SteadyTime start = clock.steady_now();
  std::atomic<bool> near_woke{false};
  std::atomic<bool> far_woke{false};
  std::thread near([&] {
    clock.wait_until(start + 5s);
    near_woke = true;
  });
  std::thread far([&] {
    clock.sleep(10s);
    far_woke = true;
  });
  clock.await_waiters(2);
  EXPECT_FALSE(near_woke || far_woke);

  clock.advance(4s);  // short of both deadlines
  clock.advance(1s);  // exactly the near one
  near.join();
  EXPECT_TRUE(near_woke);
  EXPECT_FALSE(far_woke);
  EXPECT_EQ(clock.waiters(), 1u);
  // Waiting never moves a blocking clock: only the test's advances did.
  EXPECT_EQ(clock.steady_now(), start + 5s);
  EXPECT_EQ(clock.now(), kStart + 5s);

  clock.advance(1h);
  far.join();
  EXPECT_TRUE(far_woke);
  EXPECT_EQ(clock.waiters(), 0u);
}

TEST(ManualClock, ABlockingWaitOnAPastDeadlineReturnsAtOnce) {
  ManualClock clock(kStart, ManualClock::Waits::Block);
  clock.advance(3s);
  clock.wait_until(clock.steady_now() - 1s);
  clock.wait_until(clock.steady_now());
  clock.sleep(0ms);
  EXPECT_EQ(clock.waiters(), 0u);
}

TEST(ManualClock, EveryWaitIsRecordedAndAScriptRunsOneStepPerWaitThenStops) {
  ManualClock clock(kStart);
  std::vector<std::string> seen;
  clock.sleep(2s);
  clock.script({[&] { seen.push_back("first at " + std::to_string((clock.now() - kStart) / 1s)); },
                [&] { seen.push_back("second"); }});
  clock.sleep(3s);
  clock.wait_until(clock.steady_now() - 1s);  // a past deadline takes a step too
  EXPECT_THROW(clock.sleep(4s), ClockStopped);
  EXPECT_EQ(seen, (std::vector<std::string>{"first at 5", "second"}));
  EXPECT_EQ(clock.waits(), (std::vector<std::chrono::milliseconds>{2s, 3s, 0s, 4s}));
  EXPECT_EQ(clock.now(), kStart + 9s);  // the refused wait still passed its time
}

TEST(ManualClock, StoppingReleasesABlockedWaiterAndRefusesEveryLaterWait) {
  ManualClock clock(kStart, ManualClock::Waits::Block);
  std::atomic<bool> stopped{false};
  std::thread waiter([&] {
    try {
      clock.sleep(1h);
    } catch (const ClockStopped&) {
      stopped = true;
    }
  });
  ASSERT_TRUE(clock.await_waits(1));
  clock.await_waiters(1);
  clock.stop();
  waiter.join();
  EXPECT_TRUE(stopped);
  EXPECT_EQ(clock.steady_now(), SteadyTime{});  // stopping moves no time
  EXPECT_THROW(clock.sleep(0ms), ClockStopped);
  EXPECT_FALSE(clock.await_waits(3, 0ms));
}

TEST(ManualClock, AStopRequestEndsAStoppableWaitWithoutMovingTime) {
  ManualClock clock(kStart, ManualClock::Waits::Block);
  const SteadyTime start = clock.steady_now();
  std::vector<std::string> steps;
  clock.script({[&] { steps.push_back("reached"); }});

  // Without a stop it is an ordinary wait: the clock reaching the deadline ends it.
  std::stop_source never;
  std::future<bool> reached = std::async(std::launch::async, [&] { return clock.sleep(5s, never.get_token()); });
  clock.await_waiters(1);
  clock.advance(5s);
  EXPECT_TRUE(reached.get());
  EXPECT_EQ(steps, std::vector<std::string>{"reached"});

  std::stop_source stop;
  std::future<bool> woken = std::async(std::launch::async, [&] { return clock.sleep(1h, stop.get_token()); });
  clock.await_waiters(1);
  stop.request_stop();
  const bool ended = woken.wait_for(20s) == std::future_status::ready;
  if (!ended) clock.advance(1h);  // so that a wait the stop missed fails this instead of hanging it
  ASSERT_TRUE(ended);
  EXPECT_FALSE(woken.get());
  EXPECT_EQ(clock.waiters(), 0u);
  EXPECT_EQ(clock.steady_now(), start + 5s);

  // Asked for after the stop: at once, with no step taken, even where the
  // clock would move to the deadline itself.
  ManualClock advancing(kStart);
  advancing.script({});
  EXPECT_FALSE(clock.sleep(1h, stop.get_token()));
  EXPECT_FALSE(advancing.sleep(1h, stop.get_token()));
  EXPECT_EQ(advancing.steady_now(), SteadyTime{});
  EXPECT_EQ(clock.waits(), (std::vector<std::chrono::milliseconds>{5s, 1h, 1h}));
  EXPECT_EQ(steps.size(), 1u);
}

// A task's stand-in: counts the times it is told its deadline has come.
struct CountingWaiter final : ClockWaiter {
  void deadline_reached() override { ++told; }
  std::atomic<int> told{0};
};

TEST(ManualClock, ATaskIsToldOnceWhenTheClockReachesItsDeadlineAndOnlyWhileItLives) {
  ManualClock clock(kStart, ManualClock::Waits::Block);
  const SteadyTime start = clock.steady_now();
  const auto near = std::make_shared<CountingWaiter>();
  const auto far = std::make_shared<CountingWaiter>();
  auto gone = std::make_shared<CountingWaiter>();
  ASSERT_TRUE(clock.notify_at(start + 5s, near));
  ASSERT_TRUE(clock.notify_at(start + 10s, far));
  ASSERT_TRUE(clock.notify_at(start + 5s, gone));
  EXPECT_EQ(clock.waiters(), 3u);
  EXPECT_TRUE(clock.await_deadline(start + 10s, 0ms));

  // A task that no longer exists is neither counted nor told.
  const std::weak_ptr<CountingWaiter> was = gone;
  gone.reset();
  EXPECT_EQ(clock.waiters(), 2u);

  clock.advance(4s);
  EXPECT_EQ(near->told, 0);
  clock.advance(1s);
  EXPECT_EQ(near->told, 1);
  EXPECT_EQ(far->told, 0);
  EXPECT_TRUE(was.expired());
  EXPECT_FALSE(clock.await_deadline(start + 5s, 0ms));
  EXPECT_EQ(clock.waiters(), 1u);
  // Waiting never moves a blocking clock.
  EXPECT_EQ(clock.steady_now(), start + 5s);

  clock.advance(1h);
  EXPECT_EQ(near->told, 1);
  EXPECT_EQ(far->told, 1);
  EXPECT_EQ(clock.waiters(), 0u);

  // A deadline already passed is told at once, on the asking thread.
  ASSERT_TRUE(clock.notify_at(start, near));
  EXPECT_EQ(near->told, 2);
  EXPECT_EQ(clock.waiters(), 0u);
}

TEST(ManualClock, OnOneThreadATasksWaitMovesTheClockToItsDeadlineAtOnce) {
  ManualClock clock(kStart);
  const SteadyTime start = clock.steady_now();
  const auto waiter = std::make_shared<CountingWaiter>();
  ASSERT_TRUE(clock.notify_at(start + 2s, waiter));
  EXPECT_EQ(waiter->told, 1);
  EXPECT_EQ(clock.steady_now(), start + 2s);
  EXPECT_EQ(clock.now(), kStart + 2s);
  ASSERT_TRUE(clock.notify_at(start + 1s, waiter));  // already past: nothing moves
  EXPECT_EQ(waiter->told, 2);
  EXPECT_EQ(clock.steady_now(), start + 2s);
}

TEST(SystemClock, LeavesATasksWaitToARealTimer) {
  SystemClock clock;
  const auto waiter = std::make_shared<CountingWaiter>();
  EXPECT_FALSE(clock.notify_at(clock.steady_now(), waiter));
  EXPECT_EQ(waiter->told, 0);
}

TEST(SystemClock, AStopRequestEndsAStoppableWaitAtOnce) {
  SystemClock clock;
  std::stop_source stop;
  // A deadline already passed is reached without a stop.
  EXPECT_TRUE(clock.wait_until(clock.steady_now() - 1s, stop.get_token()));

  std::future<bool> woken = std::async(std::launch::async, [&] { return clock.sleep(1min, stop.get_token()); });
  stop.request_stop();
  // The patience only bounds a failing test, which then waits out the minute.
  ASSERT_EQ(woken.wait_for(20s), std::future_status::ready);
  EXPECT_FALSE(woken.get());
  EXPECT_FALSE(clock.sleep(1min, stop.get_token()));
}

}  // namespace
}  // namespace tess::fakes
