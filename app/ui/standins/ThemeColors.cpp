/*
 * Resolves named colours as light or dark values by the brightness of the application palette, and
 * holds a process-wide reduced-motion flag. Nothing is cached, so a caller that keeps a colour
 * across a palette change must ask again.
 */
#include "ui/standins/ThemeColors.h"

#include <QGuiApplication>
#include <QPalette>

namespace dozi {

namespace {

QColor pick(const char* light, const char* dark)
{
    return QColor(QString::fromLatin1(ThemeColors::isDark() ? dark : light));
}

} // namespace

// Lightness runs from 0 to 255, so a window colour in the lower half counts as dark.
bool ThemeColors::isDark() { return QGuiApplication::palette().color(QPalette::Window).lightness() < 128; }

QColor ThemeColors::canvas() { return pick("#F7F6F2", "#2D2D2B"); }
QColor ThemeColors::sidebar() { return pick("#EEEDE8", "#252523"); }
QColor ThemeColors::card() { return pick("#FFFFFF", "#363633"); }
QColor ThemeColors::border() { return pick("#DAD8D0", "#4A4A46"); }
QColor ThemeColors::ink() { return pick("#1F1F1D", "#EDEDE8"); }
QColor ThemeColors::secondaryInk() { return pick("#6B6A64", "#A8A79F"); }
QColor ThemeColors::accent() { return QColor(QStringLiteral("#2F7D6D")); }
QColor ThemeColors::accentText() { return pick("#24695B", "#6CC3AF"); }
QColor ThemeColors::selection() { return withOpacity(QColor(QStringLiteral("#2F7D6D")), 0.22); }

QColor ThemeColors::withOpacity(QColor color, qreal opacity)
{
    // The factor scales the existing alpha instead of replacing it: alpha 0.5 at opacity 0.2 gives
    // 0.1. The result is held within 0 to 1.
    color.setAlphaF(qBound(0.0, color.alphaF() * opacity, 1.0));
    return color;
}

namespace {
bool reduceMotion = false;
}

bool ReduceMotionStandIn::isOn() { return reduceMotion; }
void ReduceMotionStandIn::set(bool on) { reduceMotion = on; }

} // namespace dozi
