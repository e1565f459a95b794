#include "common/Date.h"

#include <QTimeZone>

#include <ctime>

namespace dozi {

Date Date::now()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return fromUnixTimespec(ts.tv_sec, ts.tv_nsec);
}

Date Date::fromUnixTimespec(long long seconds, long nanoseconds)
{
    // Subtract the offset from the whole seconds first to keep the fraction's precision.
    return Date{static_cast<double>(seconds - static_cast<long long>(referenceOffset)) + nanoseconds / 1e9};
}

QDateTime Date::toDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(unixSeconds() * 1000.0), QTimeZone::utc());
}

} // namespace dozi
