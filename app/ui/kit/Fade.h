#pragma once

#include <QEasingCurve>

class QWidget;

namespace dozi {

// Shows or hides a widget by fading its opacity. Immediate under reduce motion. Started again
// while running, it continues from the present opacity towards the latest target; when it
// ends the widget is fully opaque (no effect left) or hidden. A widget hidden directly while it
// fades in stays hidden.
struct Fade {
    static void setShown(QWidget* widget, bool shown, int milliseconds, QEasingCurve::Type curve,
                         bool reduceMotion);
    static bool isRunning(const QWidget* widget);
};

} // namespace dozi
