#pragma once

#include "common/JsonRecord.h"

#include <QString>

namespace dozi {

// The identity and digests of one file-system item at one moment.
struct FileFingerprint {
    QString identity;        // "st_dev:st_ino"
    QString contentDigest;   // SHA-256, lower-case hex
    QString stateDigest;
    QString metadataDigest;
    qint64 byteCount = 0;    // bytes read from regular files
    QString kind;            // "directory", "file" or "symbolicLink"

    // Same kind, byte count and content digest; identity, state and metadata are ignored.
    bool hasSameContent(const FileFingerprint& other) const;

    bool operator==(const FileFingerprint&) const = default;

    QJsonObject toJson() const;
    static Result<FileFingerprint> fromJson(const QJsonValue& value);
};

} // namespace dozi
