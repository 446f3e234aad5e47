// A required handle: never empty, whatever it is made from or moved into.
#include "core/required.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>

namespace tess {
namespace {

TEST(Required, AnEmptyHandleIsRefusedWhereItIsGiven) {
  EXPECT_THROW(Required<std::shared_ptr<int>>(std::shared_ptr<int>()), std::invalid_argument);
  EXPECT_THROW(Required<std::shared_ptr<int>>(nullptr), std::invalid_argument);
  EXPECT_THROW(Required<std::function<int()>>(std::function<int()>()), std::invalid_argument);

  Required<std::function<int()>> call = [] { return 1; };
  EXPECT_THROW(call = std::function<int()>(), std::invalid_argument);
  EXPECT_EQ(call(), 1);  // the refused assignment left the old handle
}

TEST(Required, CopiesShareTheHandleAndAMoveLeavesTheSourceHeld) {
  Required<std::shared_ptr<int>> first = std::make_shared<int>(7);
  const Required<std::shared_ptr<int>> copy = first;
  *first.handle() = 8;
  EXPECT_EQ(*copy, 8);

  const Required<std::shared_ptr<int>> moved = std::move(first);
  EXPECT_TRUE(first.handle());  // NOLINT(bugprone-use-after-move): a move copies
  EXPECT_EQ(moved.handle().get(), copy.handle().get());
}

}  // namespace
}  // namespace tess
