#pragma once

namespace dozi {

// The memory a thread's small allocations come from: the C library's heap for that thread.
// Listings and walks make several small allocations per entry (texts, URLs) on their threads,
// and on virtual machines the first use of each fresh 4 KiB page is a fault that costs tens of
// microseconds, more than the rest of the entry. Their threads' heaps are therefore made
// writable in large steps and backed by 2 MiB pages, as far as the system allows: advice
// only, nothing changes where it declines.
class ThreadHeap {
public:
    // Once, before the threads that list start: each heap is made writable in large steps
    // rather than a page at a time, and a larger array than 4 MiB that the heap has no room
    // for gets a mapping of its own rather than growing the heap. Called again, it does nothing.
    static void configure();

    // Asks for the calling thread's heap to be backed by 2 MiB pages (configuring first). Cheap
    // once done for the heap the thread allocates from now; a heap that moved on to new memory
    // is advised again, found at the thread's first call and every 32nd after it.
    static void preferLargePages();
};

} // namespace dozi
