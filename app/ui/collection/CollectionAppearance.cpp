#include "ui/collection/CollectionAppearance.h"

#include "platform/IncreasedContrast.h"

#include <QPalette>
#include <QWidget>

namespace dozi {

namespace {

std::optional<bool>& reduceMotionOverride()
{
    static std::optional<bool> value;
    return value;
}

} // namespace

QColor CollectionAppearance::color(NativeColor color, bool dark)
{
    switch (color) {
    case NativeColor::ink: return dark ? QColor(0xF2, 0xF2, 0xF5) : QColor(0x1D, 0x1D, 0x1F);
    case NativeColor::secondaryInk: return dark ? QColor(0xA1, 0xA1, 0xA8) : QColor(0x6E, 0x6E, 0x73);
    case NativeColor::accent: return dark ? QColor(0x3B, 0x9C, 0xFF) : QColor(0x00, 0x7A, 0xFF);
    case NativeColor::hover: return dark ? QColor(255, 255, 255, 22) : QColor(0, 0, 0, 13);
    case NativeColor::card: return dark ? QColor(0x2C, 0x2C, 0x2E) : QColor(0xFF, 0xFF, 0xFF);
    case NativeColor::cardElevated: return dark ? QColor(0x3A, 0x3A, 0x3C) : QColor(0xFF, 0xFF, 0xFF);
    case NativeColor::border: return dark ? QColor(255, 255, 255, 38) : QColor(0, 0, 0, 30);
    }
    return {};
}

bool CollectionAppearance::isDark(const QWidget* widget)
{
    const QPalette palette = widget ? widget->palette() : QPalette();
    return palette.color(QPalette::Window).lightness() < 128;
}

bool CollectionAppearance::reduceMotion()
{
    if (reduceMotionOverride())
        return *reduceMotionOverride();
    // Off until the desktop's setting is read by the theme.
    return false;
}

bool CollectionAppearance::increasedContrast() { return IncreasedContrast::enabled(); }

void CollectionAppearance::setReduceMotionOverride(std::optional<bool> value) { reduceMotionOverride() = value; }

QString CollectionAppearance::abbreviatedDate(const Date& date, const QLocale& locale)
{
    // The long form without the weekday, months abbreviated.
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.remove(QStringLiteral("dddd, ")).remove(QStringLiteral("dddd "));
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return locale.toString(date.toDateTime().toLocalTime().date(), format);
}

} // namespace dozi
