#pragma once

#include "common/Date.h"

#include <QColor>
#include <QLocale>
#include <QString>

#include <optional>

class QWidget;

namespace dozi {

// The theme colours the collection paints with, for light and dark.
enum class NativeColor { ink, secondaryInk, accent, hover, card, cardElevated, border };

// What the collection's painting asks of the appearance: colours for the effective
// appearance, reduce motion, increased contrast and the short date form. One seam, so the
// theme's own types take over in one place.
struct CollectionAppearance {
    static QColor color(NativeColor color, bool dark);
    // Whether the widget shows the dark appearance (its palette's window is dark).
    static bool isDark(const QWidget* widget);
    static bool reduceMotion();
    static bool increasedContrast();
    // Tests pin reduce motion; no value follows the desktop again.
    static void setReduceMotionOverride(std::optional<bool> value);
    // A date without its time, month abbreviated ("Dec 12, 2026").
    static QString abbreviatedDate(const Date& date, const QLocale& locale = QLocale());
};

} // namespace dozi
