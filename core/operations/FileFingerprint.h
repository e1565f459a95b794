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
    // Fields of a later version, written back as they were read.
    QJsonObject unknownFields = {};

    // Same kind, byte count and content digest; identity, state and metadata are ignored.
    bool hasSameContent(const FileFingerprint& other) const;

    // The six fields this version knows: the same item at the same moment, whoever recorded it.
    bool operator==(const FileFingerprint& other) const
    {
        return identity == other.identity && contentDigest == other.contentDigest && stateDigest == other.stateDigest
            && metadataDigest == other.metadataDigest && byteCount == other.byteCount && kind == other.kind;
    }

    QJsonObject toJson() const;
    static Result<FileFingerprint> fromJson(const QJsonValue& value);
};

} // namespace dozi
