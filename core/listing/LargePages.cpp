#include "listing/LargePages.h"

#include <cstdint>
#include <sys/mman.h>

namespace dozi {

void adviseLargePages(const void* start, std::size_t bytes)
{
    constexpr std::uintptr_t span = std::uintptr_t(2) << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(start);
    const std::uintptr_t first = (begin + span - 1) & ~(span - 1);
    const std::uintptr_t last = (begin + bytes) & ~(span - 1);
    if (!start || last <= first)
        return;
    // Advice only: a system without huge pages refuses it, and the array works as before.
    (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

} // namespace dozi
