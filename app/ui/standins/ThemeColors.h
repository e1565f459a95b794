#pragma once

// Stand-in until the colour theme lands: the named colours the window's views use, resolved
// from the application palette (light or dark). Only the views of the main window call it,
// so switching to the theme's colours is one change here.

#include <QColor>

namespace dozi {

struct ThemeColors {
    static bool isDark();
    static QColor canvas();
    static QColor sidebar();
    static QColor card();
    static QColor border();
    static QColor ink();
    static QColor secondaryInk();
    static QColor accent();
    static QColor accentText();
    static QColor selection();
    // The platform forms the material backgrounds are tinted with (one colour form in Qt).
    static QColor nativeCanvas() { return canvas(); }
    static QColor nativeSidebar() { return sidebar(); }
    static QColor nativeCard() { return card(); }
    // `color` at `opacity` of its own alpha.
    static QColor withOpacity(QColor color, qreal opacity);
};

// Stand-in until the appearance's reader lands: whether the desktop asks for reduced
// motion. Off until something sets it.
struct ReduceMotionStandIn {
    static bool isOn();
    static void set(bool on);
};

} // namespace dozi
