#pragma once

#include <cstddef>
#include <functional>

namespace dozi {

// A few threads of the listing's own (never Qt's global pool, which callers of the listing
// use) that share the independent per-child work of one batch with the thread running the
// step. The calling thread always takes part, so a call finishes even when every helper is
// busy with other listings.
class ListingWorkers {
public:
    // Runs work(i) once for each i in [0, count) and returns when all have finished. Calls may
    // run at the same time on different threads, in any order; work must not throw.
    static void forEach(std::size_t count, const std::function<void(std::size_t)>& work);

    // How many threads besides the caller may take part.
    static int helperCount();
};

} // namespace dozi
