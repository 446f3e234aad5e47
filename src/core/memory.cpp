#include "core/memory.hpp"

#include <cstddef>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tess {
namespace {

// Below this much free heap a trim is not worth its walk over the heap.
constexpr std::size_t kWorthTrimming = std::size_t{2} << 20;

}  // namespace

void give_back_free_memory() {
#if defined(__GLIBC__)
  if (::mallinfo2().fordblks >= kWorthTrimming) ::malloc_trim(0);
#endif
}

}  // namespace tess
