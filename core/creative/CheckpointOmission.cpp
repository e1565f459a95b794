/*
 * Stores an omission as a JSON object of two strings and reads it back, returning an error when
 * the reader reports a failure for either.
 */
#include "creative/CheckpointOmission.h"

#include "common/JsonRecord.h"

namespace dozi {

QJsonObject CheckpointOmission::toJson() const
{
    JsonWriter w;
    w.put("path", path);
    w.put("reason", reason);
    return w.object();
}

Result<CheckpointOmission> CheckpointOmission::fromJson(const QJsonValue& value)
{
    JsonReader r(value);
    CheckpointOmission omission{r.string("path"), r.string("reason")};
    if (!r.ok())
        return r.error();
    return omission;
}

} // namespace dozi
