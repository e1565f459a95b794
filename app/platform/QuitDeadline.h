#pragma once

#include <chrono>

namespace dozi {

// The end of a quit that something holds up: once armed, the process ends with the quit's exit
// code after `bound`, whatever still runs. A thread waiting in the kernel on a mount that
// stopped answering is never joined, and nothing it may touch is destroyed under it first.
// Everything that must outlast a crash is already on disk by then (the journal, the store's
// commits, the settings), so ending here loses nothing the quit would have kept.
class QuitDeadline {
public:
    static constexpr std::chrono::milliseconds bound{3000};

    static void arm(int exitCode, std::chrono::milliseconds after = bound);
};

} // namespace dozi
