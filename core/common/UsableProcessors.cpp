/*
 * Counts the processors in the affinity mask, falling back to the hardware's count if it cannot be
 * read.
 */
#include "common/UsableProcessors.h"

#include <algorithm>
#include <sched.h>
#include <thread>

namespace dozi {

int usableProcessors()
{
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1, int(std::thread::hardware_concurrency()));
}

} // namespace dozi
