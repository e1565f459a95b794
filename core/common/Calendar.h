#pragma once

#include "common/Date.h"

#include <QDate>
#include <QTimeZone>

namespace dozi {

// The calendar that day and week groupings follow: a time zone and the day a week starts on
// (the Gregorian calendar throughout). A value, so work off the main thread carries its own.
struct Calendar {
    QTimeZone timeZone = QTimeZone::utc();
    Qt::DayOfWeek firstDayOfWeek = Qt::Monday;

    // The user's: the system's time zone and the locale's first day of the week.
    static Calendar system();

    // The calendar day on which the moment falls; an invalid date for a moment that is not
    // finite or lies beyond what a date-time holds.
    QDate day(Date moment) const;
    // The first moment of the day (midnight, or the first moment after a skipped midnight);
    // not a number for a day that has none.
    Date startOfDay(QDate day) const;
    // The day the week holding `day` starts on.
    QDate weekStart(QDate day) const;

    bool operator==(const Calendar&) const = default;
};

} // namespace dozi
