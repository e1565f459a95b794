#pragma once

class QWidget;

namespace dozi {

// Brings a top-level window to the front under any window manager: one the user minimised
// comes back (openbox ignores an activation request for a minimised window), and one closed
// while minimised is mapped as a normal window again instead of minimised.
struct WindowFront {
    static void bring(QWidget* window);
};

} // namespace dozi
