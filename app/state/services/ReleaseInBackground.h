#pragma once

#include <memory>
#include <utility>

namespace dozi {

// Hands the value to the releasing thread; callers use releaseInBackground.
void releaseHeldInBackground(std::shared_ptr<const void> held);

// Lets go of a value on a thread of its own when this is its last holder: freeing a folder's
// 200,000 entries or an operation's receipt items would hold the main thread for a tenth of a
// second. Values let go of in quick succession are freed together, so that a running
// operation's updates do not wake another thread (and give up the processor to it) each.
template <typename T>
void releaseInBackground(std::shared_ptr<T> held)
{
    if (held && held.use_count() == 1)
        releaseHeldInBackground(std::shared_ptr<const void>(std::move(held)));
}

} // namespace dozi
