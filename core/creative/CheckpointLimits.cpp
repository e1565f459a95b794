/*
 * Builds and stores the four budgets of a checkpoint walk. The constructor raises unusable values
 * to a floor, while records go through unclamped(), so stored limits read back as they were
 * written.
 */
#include "creative/CheckpointLimits.h"

#include "common/JsonRecord.h"

#include <algorithm>
#include <cmath>

namespace dozi {

// Example: (0, -5, 100, NaN) becomes 1 entry, 0 file bytes, 100 total bytes and 0.01 seconds. NaN
// needs its own test because std::max(NaN, 0.01) returns the NaN.
CheckpointLimits::CheckpointLimits(qint64 entries, qint64 fileBytes, qint64 totalBytes, double seconds)
    : maximumEntries(std::max<qint64>(entries, 1)), maximumFileBytes(std::max<qint64>(fileBytes, 0)),
      maximumTotalBytes(std::max<qint64>(totalBytes, 0)),
      maximumSeconds(std::isnan(seconds) ? 0.01 : std::max(seconds, 0.01))
{
}

CheckpointLimits CheckpointLimits::unclamped(qint64 entries, qint64 fileBytes, qint64 totalBytes, double seconds)
{
    // Starts from the default object, since the four-argument constructor would clamp. Zero or
    // negative budgets can therefore come out of here.
    CheckpointLimits limits;
    limits.maximumEntries = entries;
    limits.maximumFileBytes = fileBytes;
    limits.maximumTotalBytes = totalBytes;
    limits.maximumSeconds = seconds;
    return limits;
}

QJsonObject CheckpointLimits::toJson() const
{
    JsonWriter w;
    w.put("maximumEntries", maximumEntries);
    w.put("maximumFileBytes", maximumFileBytes);
    w.put("maximumTotalBytes", maximumTotalBytes);
    w.put("maximumSeconds", maximumSeconds);
    return w.object();
}

Result<CheckpointLimits> CheckpointLimits::fromJson(const QJsonValue& value)
{
    JsonReader r(value);
    const qint64 entries = r.int64("maximumEntries");
    const qint64 fileBytes = r.int64("maximumFileBytes");
    const qint64 totalBytes = r.int64("maximumTotalBytes");
    const double seconds = r.number("maximumSeconds");
    if (!r.ok())
        return r.error();
    return unclamped(entries, fileBytes, totalBytes, seconds);
}

} // namespace dozi
