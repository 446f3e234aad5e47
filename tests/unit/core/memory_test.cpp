// The resident size the memory helpers go by.
#include "core/memory.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace tess {
namespace {

TEST(Memory, TheResidentSizeCountsPagesTheProcessTouches) {
  const std::size_t before = resident_bytes();
  ASSERT_GT(before, 0u);
  constexpr std::size_t kTouched = std::size_t{32} << 20;
  std::vector<char> block(kTouched, 'x');  // every page written
  const std::size_t during = resident_bytes();
  EXPECT_GE(during, before + kTouched / 2);
  EXPECT_EQ(block.back(), 'x');
}

}  // namespace
}  // namespace tess
