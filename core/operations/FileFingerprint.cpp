#include "operations/FileFingerprint.h"

namespace dozi {

bool FileFingerprint::hasSameContent(const FileFingerprint& other) const
{
    return kind == other.kind && byteCount == other.byteCount && contentDigest == other.contentDigest;
}

QJsonObject FileFingerprint::toJson() const
{
    JsonWriter w;
    w.put("identity", identity);
    w.put("contentDigest", contentDigest);
    w.put("stateDigest", stateDigest);
    w.put("metadataDigest", metadataDigest);
    w.put("byteCount", byteCount);
    w.put("kind", kind);
    w.keep(unknownFields);
    return w.object();
}

Result<FileFingerprint> FileFingerprint::fromJson(const QJsonValue& value)
{
    JsonReader r(value);
    FileFingerprint f;
    f.identity = r.string("identity");
    f.contentDigest = r.string("contentDigest");
    f.stateDigest = r.string("stateDigest");
    f.metadataDigest = r.string("metadataDigest");
    f.byteCount = r.int64("byteCount");
    f.kind = r.string("kind");
    if (!r.ok())
        return r.error();
    f.unknownFields = r.unknownFields();
    return f;
}

} // namespace dozi
