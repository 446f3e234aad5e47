// The resident size the memory helpers go by, and work run on a thread of its own.
#include "core/memory.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tess {
namespace {

// The reading is compared with the test's own pages only, never with a
// second reading of the whole process, whose other memory may grow or shrink
// at any time. A block larger than all the process held before is written
// whole; then the process's resident size is read; then the block's pages
// that are in memory are counted. An anonymous page, once out of memory,
// comes back only when touched, and nothing touches the block after the
// reading: every page counted was in memory at the reading, so the reading
// holds at least the count, whatever else the process did meanwhile.
TEST(Memory, TheResidentSizeCountsPagesTheProcessTouches) {
  const long page_size = ::sysconf(_SC_PAGESIZE);
  ASSERT_GT(page_size, 0);
  const auto page = static_cast<std::size_t>(page_size);
  const std::size_t before = resident_bytes();
  ASSERT_GT(before, 0u);

  constexpr std::size_t kMore = std::size_t{32} << 20;
  const std::size_t length = (before + kMore + page - 1) / page * page;
  void* block = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(block, MAP_FAILED);
  std::memset(block, 'x', length);  // every page written

  const std::size_t during = resident_bytes();
  std::vector<unsigned char> in_memory(length / page);
  ASSERT_EQ(::mincore(block, length, in_memory.data()), 0);
  const std::size_t own = page * static_cast<std::size_t>(std::count_if(in_memory.begin(), in_memory.end(),
                                                                        [](unsigned char c) { return (c & 1) != 0; }));
  ::munmap(block, length);

  // The block stayed in memory, and it alone is more than the process held before.
  EXPECT_EQ(own, length);
  EXPECT_GE(during, own);
  EXPECT_GT(during, before);
}

// Sets its flag when the thread it belongs to ends.
struct EndMark {
  std::shared_ptr<std::atomic<bool>> ended;
  ~EndMark() {
    if (ended) *ended = true;
  }
};

// Whether the work returns or throws, it ran on another thread, which has
// ended (and so handed back what its allocator cache held) when the call
// returns; what it threw comes out of the call.
TEST(Memory, WorkOnItsOwnThreadHasEndedWhenTheCallReturns) {
  for (const bool throws : {false, true}) {
    const auto ended = std::make_shared<std::atomic<bool>>(false);
    std::thread::id ran_on;
    const auto work = [&] {
      thread_local EndMark mark;
      mark.ended = ended;
      ran_on = std::this_thread::get_id();
      if (throws) throw std::runtime_error("work failed");
    };
    if (throws) {
      EXPECT_THROW(run_on_own_thread(work), std::runtime_error);
    } else {
      EXPECT_NO_THROW(run_on_own_thread(work));
    }
    EXPECT_NE(ran_on, std::this_thread::get_id()) << "throws " << throws;
    EXPECT_TRUE(*ended) << "throws " << throws;
  }
}

}  // namespace
}  // namespace tess
