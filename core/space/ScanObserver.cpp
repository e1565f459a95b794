/*
 * Holds the process-wide observer in one atomic pointer, which scanning threads may read at once.
 */
#include "space/ScanObserver.h"

#include <atomic>

namespace dozi {

namespace {
std::atomic<ScanObserver*> currentObserver{nullptr};
}

ScanObserver* ScanObserver::current() { return currentObserver.load(std::memory_order_acquire); }

ScanObserver::Scoped::Scoped(ScanObserver& observer)
    : previous_(currentObserver.exchange(&observer, std::memory_order_acq_rel))
{
}

// Scopes must end in reverse order, or a replaced observer returns.
ScanObserver::Scoped::~Scoped() { currentObserver.store(previous_, std::memory_order_release); }

} // namespace dozi
