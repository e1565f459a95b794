#include "ui/collection/CollectionAppearance.h"

#include "platform/IncreasedContrast.h"
#include "platform/ReduceMotion.h"
#include "ui/theme/DoziTheme.h"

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
    const Appearance appearance = dark ? Appearance::dark : Appearance::light;
    switch (color) {
    case NativeColor::ink: return DoziTheme::cgColor(DoziTheme::nativeInk(), appearance);
    case NativeColor::secondaryInk: return DoziTheme::cgColor(DoziTheme::nativeSecondaryInk(), appearance);
    case NativeColor::accent: return DoziTheme::cgColor(DoziTheme::nativeAccent(), appearance);
    case NativeColor::hover: return DoziTheme::cgColor(DoziTheme::nativeHover(), appearance);
    case NativeColor::card: return DoziTheme::cgColor(DoziTheme::nativeCard(), appearance);
    case NativeColor::cardElevated: return DoziTheme::cgColor(DoziTheme::nativeCardElevated(), appearance);
    case NativeColor::border: return DoziTheme::cgColor(DoziTheme::nativeBorder(), appearance);
    }
    return {};
}

bool CollectionAppearance::isDark(const QWidget* widget)
{
    return widget ? DoziTheme::isDark(widget->palette()) : DoziTheme::effectiveDark();
}

bool CollectionAppearance::reduceMotion()
{
    if (reduceMotionOverride())
        return *reduceMotionOverride();
    return ReduceMotion::shared().isOn();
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
