#pragma once

namespace tess {

// Memory that the program freed stays with the process (the allocator keeps it
// for later use) until it is trimmed: after a long listing the resident size
// would stay at its peak. When a good deal of the heap is free, this gives the
// free pages back to the system; otherwise it does nothing.
void give_back_free_memory();

}  // namespace tess
