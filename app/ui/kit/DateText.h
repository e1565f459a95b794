#pragma once

#include "common/Date.h"

#include <QLocale>
#include <QString>

namespace dozi {

// Dates as the views show them, in the user's locale.
struct DateText {
    // The date with an abbreviated month ("Jan 5, 2024") and the short time ("3:04 PM").
    static QString abbreviatedDateTime(const Date& date, const QLocale& locale = QLocale::system());
};

} // namespace dozi
