#pragma once

#include <QWidget>

#include <optional>

namespace dozi {

// What the shelf windows ask of an X11 window manager, written with xcb on the window itself.
// Everything answers "no" and writes nothing off Qt's xcb platform.
struct X11ShelfHints {
    // A utility window with no WM_TRANSIENT_FOR, _NET_WM_STATE _BELOW, _STICKY, _SKIP_TASKBAR
    // and _SKIP_PAGER merged with what the window has, and _NET_WM_DESKTOP 0xFFFFFFFF. Run
    // before every show: a window manager drops _NET_WM_STATE on withdraw.
    static void apply(WId window);
    // A compositing manager owns _NET_WM_CM_S<screen>.
    static bool compositing();
    // The primary pointer button is down now (the server's own answer), or nothing when
    // there is no X11 connection.
    static std::optional<bool> primaryButtonDown();
};

} // namespace dozi
