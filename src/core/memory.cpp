#include "core/memory.hpp"

#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tess {
namespace {

// Below this much free heap a trim is not worth its walk over the heap.
constexpr std::size_t kWorthTrimming = std::size_t{2} << 20;
// Growth of the resident size that makes a trim worth trying.
constexpr std::size_t kNotableGrowth = std::size_t{4} << 20;
// Arenas of a process of many threads: few threads allocate at the same time.
constexpr int kArenas = 2;

}  // namespace

void give_back_free_memory() {
#if defined(__GLIBC__)
  if (::mallinfo2().fordblks >= kWorthTrimming) ::malloc_trim(0);
#endif
}

std::size_t resident_bytes() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  unsigned long size = 0;
  unsigned long resident = 0;
  const int read = std::fscanf(statm, "%lu %lu", &size, &resident);
  std::fclose(statm);
  const long page = ::sysconf(_SC_PAGESIZE);
  if (read != 2 || page <= 0) return 0;
  return static_cast<std::size_t>(resident) * static_cast<std::size_t>(page);
}

void give_back_memory_grown_since(std::size_t resident_before) {
  const std::size_t now = resident_bytes();
  if (now == 0 || now >= resident_before + kNotableGrowth) give_back_free_memory();
}

void run_on_own_thread(const std::function<void()>& work) {
  std::exception_ptr thrown;
  std::optional<std::thread> worker;
  try {
    worker.emplace([&] {
      try {
        work();
      } catch (...) {
        thrown = std::current_exception();
      }
    });
  } catch (const std::system_error&) {
    work();
    return;
  }
  worker->join();
  if (thrown) std::rethrow_exception(thrown);
}

void bound_allocator_arenas() {
#if defined(__GLIBC__)
  ::mallopt(M_ARENA_MAX, kArenas);
#endif
}

}  // namespace tess
