// The merging of one Project's cycles, with the pool for blocking work played
// by a list of posted jobs that the test runs by hand.
#include "reconcile/cycle_queue.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tess::reconcile {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kHub = "acme/hub";

class CycleQueueTest : public ::testing::Test {
 protected:
  // A run that records `name` as one cycle.
  CycleQueue::Run cycle(std::string name) {
    return [this, name = std::move(name)] {
      std::unique_lock lock(mutex_);
      ran_.push_back(name);
      changed_.notify_all();
      changed_.wait(lock, [&] { return !held_; });
    };
  }
  CycleQueue::Post post() {
    return [this](std::function<void()> job) {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    };
  }
  void ask(const std::string& name) { queue_.ask(kHub, cycle(name), post()); }
  // Runs the posted jobs, those they post included, until none is left.
  void run_jobs() {
    for (;;) {
      std::function<void()> job;
      {
        std::lock_guard lock(mutex_);
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.erase(jobs_.begin());
      }
      job();
    }
  }
  std::size_t jobs() {
    std::lock_guard lock(mutex_);
    return jobs_.size();
  }
  std::vector<std::string> ran() {
    std::lock_guard lock(mutex_);
    return ran_;
  }
  void hold(bool held) {
    std::lock_guard lock(mutex_);
    held_ = held;
    changed_.notify_all();
  }
  bool await_runs(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s, [&] { return ran_.size() >= count; });
  }

  CycleQueue queue_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::function<void()>> jobs_;
  std::vector<std::string> ran_;
  bool held_ = false;
};

TEST_F(CycleQueueTest, AsksBeforeTheCycleStartsAreServedByItWithTheLastRun) {
  ask("first");
  ask("second");
  queue_.ask("acme/tools", cycle("tools"), post());
  EXPECT_EQ(jobs(), 2U) << "one job per Project";
  run_jobs();
  EXPECT_EQ(ran(), (std::vector<std::string>{"second", "tools"}));
}

TEST_F(CycleQueueTest, AsksWhileACycleRunsMakeOneMoreAfterIt) {
  hold(true);
  std::thread poll([&] { queue_.ask_and_wait(kHub, cycle("poll")); });
  ASSERT_TRUE(await_runs(1));
  for (int press = 0; press < 40; ++press) ask("press " + std::to_string(press));
  EXPECT_EQ(jobs(), 0U) << "nothing is posted while a cycle runs";
  hold(false);
  poll.join();
  run_jobs();
  EXPECT_EQ(ran(), (std::vector<std::string>{"poll", "press 39"}));

  // The Project is idle again.
  ask("later");
  run_jobs();
  EXPECT_EQ(ran().back(), "later");
}

TEST_F(CycleQueueTest, AnAwaitedAskRunsTheCycleItselfRatherThanWaitForAQueuedJob) {
  ask("press");
  ASSERT_EQ(jobs(), 1U);
  // The job stays queued (every pool thread busy): the caller does not wait for it.
  queue_.ask_and_wait(kHub, cycle("state change"));
  EXPECT_EQ(ran(), std::vector<std::string>{"state change"});
  run_jobs();
  EXPECT_EQ(ran(), std::vector<std::string>{"state change"}) << "the press was served by it";
}

TEST_F(CycleQueueTest, AnAwaitedAskWhileACycleRunsWaitsForTheNextOne) {
  hold(true);
  ask("press");
  std::thread job([&] { run_jobs(); });
  ASSERT_TRUE(await_runs(1));
  bool returned = false;
  std::thread state_change([&] {
    queue_.ask_and_wait(kHub, cycle("state change"));
    returned = true;
  });
  ASSERT_TRUE(queue_.wait_for_blocked(kHub, 1, 20s));
  // A second awaited ask joins the same waiting cycle.
  std::thread modal([&] { queue_.ask_and_wait(kHub, cycle("modal")); });
  ASSERT_TRUE(queue_.wait_for_blocked(kHub, 2, 20s));
  hold(false);
  state_change.join();
  modal.join();
  job.join();
  EXPECT_TRUE(returned);
  ASSERT_EQ(ran().size(), 2U);
  EXPECT_EQ(ran()[0], "press");
  EXPECT_EQ(jobs(), 0U);
}

TEST_F(CycleQueueTest, ACycleThatThrowsStillEnds) {
  EXPECT_THROW(queue_.ask_and_wait(kHub, [] { throw std::runtime_error("boom"); }), std::runtime_error);
  queue_.ask_and_wait(kHub, cycle("after"));
  EXPECT_EQ(ran(), std::vector<std::string>{"after"});
}

}  // namespace
}  // namespace tess::reconcile
