#pragma once

#include "state/services/MainThread.h"

#include <memory>
#include <utility>

namespace dozi {

// Lets go of a value on dozi's pool when this is its last holder: freeing a folder's 200,000
// entries or an operation's receipt items would hold the main thread for a tenth of a second.
template <typename T>
void releaseOnPool(std::shared_ptr<T> held)
{
    if (held && held.use_count() == 1)
        blockingPool()->start([held = std::move(held)]() mutable { held.reset(); });
}

} // namespace dozi
