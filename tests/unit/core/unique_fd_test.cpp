/*
 * Checks that UniqueFd closes the descriptor it holds exactly once: at scope exit, when
 * move-assigned over, on reset and on close. A moved-from or released UniqueFd tests false, and
 * release hands the number back unclosed.
 */
#include "core/unique_fd.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

namespace tess {
namespace {

// fcntl with F_GETFD fails with -1 for a number that is not an open descriptor, so this probes
// openness without changing the descriptor.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int open_null() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(UniqueFd, ClosesWhatItOwnsExactlyOnce) {
  int raw = -1;
  {
    UniqueFd fd(open_null());
    // The number is kept past the scope so the test can check afterwards that the destructor of
    // `moved` closed it.
    raw = fd.get();
    ASSERT_TRUE(is_open(raw));
    UniqueFd moved(std::move(fd));
    EXPECT_FALSE(fd);
    EXPECT_EQ(moved.get(), raw);
    EXPECT_TRUE(is_open(raw));
  }
  EXPECT_FALSE(is_open(raw));

  UniqueFd a(open_null());
  UniqueFd b(open_null());
  const int first = a.get();
  const int second = b.get();
  a = std::move(b);  // the descriptor `a` held is closed, `b`'s moves over
  EXPECT_FALSE(is_open(first));
  EXPECT_EQ(a.get(), second);

  a.reset(open_null());
  EXPECT_FALSE(is_open(second));
  // close reports 0 on success and leaves the UniqueFd empty, which the repeated close below
  // relies on.
  EXPECT_EQ(a.close(), 0);
  EXPECT_FALSE(a);
  EXPECT_EQ(a.close(), 0);  // nothing left to close

  UniqueFd kept(open_null());
  // After release the test owns the number and must close it itself, as the last line does.
  const int released = kept.release();
  EXPECT_FALSE(kept);
  EXPECT_TRUE(is_open(released));
  ::close(released);
}

}  // namespace
}  // namespace tess
