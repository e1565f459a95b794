/*
 * Counts items per status and finds the lowest index still pending. `of` gets both by reading a
 * whole list, while `advanced` copies the tally it is called on and corrects it by the items whose
 * status differs between two versions of the list. When the sizes do not match, `advanced` falls
 * back to `of`.
 */
#include "operations/OperationProgress.h"

#include "operations/OperationReceipt.h"

namespace dozi {

namespace {

std::optional<size_t> pendingFrom(const OperationItemList& items, size_t from)
{
    for (size_t i = from; i < items.size(); ++i)
        if (items[i].status == OperationItemStatus::pending)
            return i;
    return std::nullopt;
}

} // namespace

OperationProgress OperationProgress::of(const OperationReceipt& receipt) { return of(receipt.items); }

OperationProgress OperationProgress::of(const OperationItemList& items)
{
    OperationProgress progress;
    progress.total = items.size();
    for (size_t i = 0; i < items.size(); ++i) {
        const OperationItemStatus status = items[i].status;
        ++progress.counts[size_t(status)];
        if (status == OperationItemStatus::pending && !progress.firstPending)
            progress.firstPending = i;
    }
    return progress;
}

OperationProgress OperationProgress::advanced(const OperationItemList& before, const OperationItemList& now) const
{
    if (before.size() != now.size() || total != now.size())
        return of(now);
    OperationProgress next = *this;
    std::optional<size_t> pendingAgain;
    now.forEachUnsharedChunk(before, [&](size_t first, size_t end) {
        for (size_t i = first; i < end; ++i) {
            const OperationItemStatus was = before[i].status;
            const OperationItemStatus is = now[i].status;
            if (was == is)
                continue;
            // Both counts move together, so their sum stays equal to `total`.
            --next.counts[size_t(was)];
            ++next.counts[size_t(is)];
            if (is == OperationItemStatus::pending && !pendingAgain)
                pendingAgain = i;
        }
    });
    // With the first pending item at 5, item 2 going back to pending makes it 2; if item 5 has
    // finished instead, the search resumes at 6.
    if (pendingAgain && (!next.firstPending || *pendingAgain < *next.firstPending))
        next.firstPending = pendingAgain;
    else if (next.firstPending && now[*next.firstPending].status != OperationItemStatus::pending)
        next.firstPending = pendingFrom(now, *next.firstPending + 1);
    return next;
}

} // namespace dozi
