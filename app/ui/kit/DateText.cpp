#include "ui/kit/DateText.h"

#include <QDateTime>

namespace dozi {

QString DateText::abbreviatedDateTime(const Date& date, const QLocale& locale)
{
    // The long date without the weekday, its month abbreviated; Qt has no medium style.
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.remove(QStringLiteral("dddd, ")).remove(QStringLiteral("dddd "));
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    const QDateTime local = date.toDateTime().toLocalTime();
    // The short time without seconds (the C locale's short form has them).
    QString time = locale.timeFormat(QLocale::ShortFormat);
    time.remove(QStringLiteral(":ss")).remove(QStringLiteral(".ss"));
    return locale.toString(local.date(), format) + QStringLiteral(", ") + locale.toString(local.time(), time);
}

} // namespace dozi
