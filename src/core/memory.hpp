#pragma once

#include <cstddef>
#include <functional>

namespace tess {

// Memory that the program freed stays with the process (the allocator keeps it
// for later use) until it is trimmed: after a long listing the resident size
// would stay at its peak. When a good deal of the heap is free, this gives the
// free pages back to the system; otherwise it does nothing.
void give_back_free_memory();

// The process's resident size in bytes, as the system counts it; 0 when it
// cannot be read.
std::size_t resident_bytes();

// give_back_free_memory, but only once the process holds notably more than
// `resident_before` (resident_bytes() taken before some work): a trim walks
// the whole heap, and after work that did not grow it there is nothing worth
// giving back.
void give_back_memory_grown_since(std::size_t resident_before);

// Runs `work` on a thread of its own and returns once that thread has ended;
// what `work` throws is thrown here. For work that allocates and frees a great
// deal, run from a thread that lives long: the allocator keeps, per thread, a
// cache of small blocks the thread freed, and a long-lived thread keeps them
// for good, spread over the pages the work used, so that those pages can never
// be given back. Each more pool thread that runs such work pins more. A thread
// that ends hands its cache back. When no thread can be started, `work` runs
// on the calling thread.
void run_on_own_thread(const std::function<void()>& work);

// Bounds the allocator's arenas for a process of many threads: each thread
// that allocates would otherwise get an arena of its own, and keep its free
// memory there. Called once at start-up, before other threads run.
void bound_allocator_arenas();

}  // namespace tess
