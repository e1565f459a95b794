#pragma once

#include <QDateTime>

#include <compare>

namespace dozi {

// A moment as seconds since 2001-01-01 00:00:00 UTC, kept as a double so that records
// round-trip without rounding (QDateTime keeps only milliseconds).
struct Date {
    // Seconds between 1970-01-01 and 2001-01-01.
    static constexpr double referenceOffset = 978307200.0;

    double sinceReference = 0;

    static Date now();
    static Date fromUnixSeconds(double seconds) { return Date{seconds - referenceOffset}; }
    static Date fromUnixTimespec(long long seconds, long nanoseconds);
    double unixSeconds() const { return sinceReference + referenceOffset; }
    QDateTime toDateTime() const;

    auto operator<=>(const Date&) const = default;
};

} // namespace dozi
