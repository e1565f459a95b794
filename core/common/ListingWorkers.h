#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace dozi {

// A few threads of the listing's own (never Qt's global pool, which callers of the listing
// use) that share the independent per-child work of one batch with the thread running the
// step. Walks of the file operations (fingerprints, tree copies) share them the same way.
// The calling thread always takes part, so work finishes even when every helper is busy
// with other batches.
class ListingWorkers {
public:
    struct Job;

    // How much one item is: `fine` items (one child) are worth sharing only in numbers,
    // `coarse` items (a large share of some work) each deserve a thread.
    enum class Grain { fine, coarse };

    // Items handed over one by one while the caller is still producing them (reading names),
    // so helpers start on the first ones at once. Items are indices 0, 1, ... in the order
    // offered; work(i) runs once for each, on any of the threads, in any order, and must not
    // throw. Whatever work(i) reads must be in place before i is offered and stay in place
    // (not moved by a growing container) until the feed is finished or dropped.
    class Feed {
    public:
        // `expected` is the most items that will be offered: few fine items are not worth
        // waking a helper for, and are then all run by finish().
        Feed(const std::function<void(std::size_t)>& work, std::size_t expected, Grain grain = Grain::fine);
        // Drops the items not yet taken and waits for those being run.
        ~Feed();
        Feed(const Feed&) = delete;
        Feed& operator=(const Feed&) = delete;

        // Items [0, count) may be taken.
        void offer(std::size_t count);
        // Returns once item `index`, already offered, has run: the calling thread runs it,
        // and any offered before it that no helper has taken yet, itself, and while it is
        // still running elsewhere, later offered items too. For a caller that uses the items'
        // results in order while later ones are still being run.
        void waitFor(std::size_t index);
        // No more items: runs what is left on the calling thread too and returns when every
        // offered item has run.
        void finish();

    private:
        std::shared_ptr<Job> job_;
    };

    // Runs work(i) once for each i in [0, count) and returns when all have finished.
    static void forEach(std::size_t count, const std::function<void(std::size_t)>& work, Grain grain = Grain::fine);

    // How many threads besides the caller may take part.
    static int helperCount();
};

} // namespace dozi
