#include "platform/QuitDeadline.h"

#include <cstdio>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace dozi {

void QuitDeadline::arm(int exitCode, std::chrono::milliseconds after)
{
    try {
        std::thread([exitCode, after] {
            std::this_thread::sleep_for(after);
            std::fflush(nullptr);
            ::_exit(exitCode);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the quit goes on unguarded, as it did before.
    }
}

} // namespace dozi
