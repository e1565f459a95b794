/*
 * Sends each fork call through one atomic pointer to a Calls object, at first the one that reports
 * no forks.
 */
#include "platform/ResourceForks.h"

#include <atomic>

namespace dozi {

namespace {

ResourceForks::Calls systemCalls;
std::atomic<ResourceForks::Calls*> currentCalls{&systemCalls};

ResourceForks::Calls& calls() { return *currentCalls.load(std::memory_order_acquire); }

} // namespace

ResourceForks::Answer ResourceForks::length(int fd) { return calls().length(fd); }

ResourceForks::Answer ResourceForks::read(int fd, void* buffer, size_t size, qint64 position)
{
    return calls().read(fd, buffer, size, position);
}

// Linux keeps no resource forks.
ResourceForks::Answer ResourceForks::Calls::length(int) { return Answer{0, 0}; }

ResourceForks::Answer ResourceForks::Calls::read(int, void*, size_t, qint64) { return Answer::failure(noFork); }

// The previous pointer is put back on destruction, so nested scopes must end in reverse order, and
// `calls` must outlive any fork call still using it.
ResourceForks::ScopedCalls::ScopedCalls(Calls& calls)
    : previous_(currentCalls.exchange(&calls, std::memory_order_acq_rel))
{
}

ResourceForks::ScopedCalls::~ScopedCalls() { currentCalls.store(previous_, std::memory_order_release); }

} // namespace dozi
