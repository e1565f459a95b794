/*
 * Turns moments into days of the calendar's time zone, and days into their first moment or their
 * week's first day. Unusable input yields an invalid date or NaN.
 */
#include "common/Calendar.h"

#include <QDateTime>
#include <QLocale>

#include <cmath>

namespace dozi {

Calendar Calendar::system() { return Calendar{QTimeZone::systemTimeZone(), QLocale::system().firstDayOfWeek()}; }

QDate Calendar::day(Date moment) const
{
    // Rounding down keeps moments just before 1970 in their own day: -0.5 ms becomes -1, not 0.
    const double milliseconds = std::floor(moment.unixSeconds() * 1000.0);
    // Beyond what a date-time can hold (about ±290 million years) no day is named.
    if (!std::isfinite(milliseconds) || std::fabs(milliseconds) > 9.0e18)
        return {};
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(milliseconds), timeZone).date();
}

Date Calendar::startOfDay(QDate day) const
{
    if (!day.isValid())
        return Date{std::nan("")};
    const QDateTime start = day.startOfDay(timeZone);
    if (!start.isValid())
        return Date{std::nan("")};
    return Date::fromUnixSeconds(static_cast<double>(start.toMSecsSinceEpoch()) / 1000.0);
}

QDate Calendar::weekStart(QDate day) const
{
    // With weeks starting on Sunday (7), a Wednesday (3) gives (3 - 7 + 7) % 7 = 3 days back.
    const int back = (day.dayOfWeek() - int(firstDayOfWeek) + 7) % 7;
    return day.addDays(-back);
}

} // namespace dozi
