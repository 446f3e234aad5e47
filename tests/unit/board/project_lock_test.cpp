// The per-Project locks: guards that move between threads, and waiters.
#include "board/project_lock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <utility>

namespace tess::board {
namespace {

constexpr auto kLockWaitBound = std::chrono::seconds(30);  // only bounds a failure

TEST(ProjectLocksTest, AGuardCanBeReleasedOnAnotherThread) {
  ProjectLocks locks;
  ProjectLockGuard held = locks.lock("acme/widgets");
  ASSERT_TRUE(held.owns_lock());
  std::thread([guard = std::move(held)]() mutable { guard.release(); }).join();
  EXPECT_FALSE(held.owns_lock());  // NOLINT(bugprone-use-after-move): a moved-from guard holds nothing
  ProjectLockGuard again = locks.lock("acme/widgets");  // free again
  again.release();
  again.release();  // a second release does nothing
  EXPECT_FALSE(again.owns_lock());
}

TEST(ProjectLocksTest, AWaiterGetsTheLockWhenTheHolderLetsGo) {
  ProjectLocks locks;
  ProjectLockGuard first = locks.lock("acme/widgets");
  ProjectLockGuard other = locks.lock("acme/gadgets");  // another Project is not held up
  EXPECT_FALSE(locks.wait_for_waiters("acme/widgets", 1, std::chrono::milliseconds(0)));
  auto second = std::async(std::launch::async, [&] { return locks.lock("acme/widgets").owns_lock(); });
  ASSERT_TRUE(locks.wait_for_waiters("acme/widgets", 1, kLockWaitBound));
  ProjectLockGuard moved;
  moved = std::move(first);  // still held, by the new guard
  EXPECT_EQ(second.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  moved = ProjectLockGuard();  // assigning over a guard releases what it held
  EXPECT_TRUE(second.get());
  EXPECT_FALSE(locks.wait_for_waiters("acme/widgets", 1, std::chrono::milliseconds(0)));
}

}  // namespace
}  // namespace tess::board
