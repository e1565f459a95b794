/*
 * Serves positioned reads of one open file to its holders while a shared byte budget lasts. Each
 * read passes the seam, then a lock that covers the checks, the read and the charge, so two
 * callers can't spend the same bytes. Zero stands for refusal, failure and end of file alike.
 */
#include "creative/AssetProviderContext.h"

#include "platform/FileFlags.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace dozi {

AssetProviderContext::AssetProviderContext(CreativeLocalFile::Ptr file, qint64 budget, CancellationFlag cancellation,
                                           QUrl url, ReadSeam seam)
    : file(std::move(file)), cancellation(std::move(cancellation)), url(std::move(url)), seam_(std::move(seam)),
      remaining_(budget)
{
}

qint64 AssetProviderContext::read(char* buffer, qint64 position, qint64 count)
{
    // Runs before the lock is taken, so a seam that asks for the counters does not deadlock.
    if (seam_)
        seam_(url, position, count);
    std::lock_guard<std::mutex> held(lock_);
    // Goes by the count asked for: with 10 bytes left, a request for 20 is refused even if the
    // file has only 5 more.
    if (cancellation.isCancelled() || position < 0 || remaining_ < count) {
        budgetExhausted_ = remaining_ < count;
        if (budgetExhausted_)
            ++refusedForBudget_;
        return 0;
    }
    if (count <= 0)
        return 0;
    struct stat st;
    if (::fstat(file->descriptor(), &st) != 0 || isDataless(st))
        return 0;
    ssize_t got;
    do
        got = ::pread(file->descriptor(), buffer, size_t(count), off_t(position));
    while (got < 0 && errno == EINTR);
    if (got <= 0)
        return 0;
    // Charges the bytes delivered, which can be fewer than the count asked for.
    remaining_ -= got;
    return got;
}

bool AssetProviderContext::isBudgetExhausted() const
{
    std::lock_guard<std::mutex> held(lock_);
    return budgetExhausted_;
}

qint64 AssetProviderContext::refusedForBudget() const
{
    std::lock_guard<std::mutex> held(lock_);
    return refusedForBudget_;
}

} // namespace dozi
