#pragma once

#include "common/JsonRecord.h"
#include "operations/PackedText.h"

#include <QString>

namespace dozi {

// The identity and digests of one file-system item at one moment. Operations keep one to
// three per item, so the texts are packed (a digest in its 32 bytes).
struct FileFingerprint {
    PackedText identity;        // "st_dev:st_ino"
    PackedText contentDigest;   // SHA-256, lower-case hex
    PackedText stateDigest;
    PackedText metadataDigest;
    qint64 byteCount = 0;       // bytes read from regular files
    PackedText kind;            // "directory", "file" or "symbolicLink"
    // Fields of a later version, written back as they were read.
    QJsonObject unknownFields = {};

    // The kind's text, shared with every fingerprint of that kind when it is one of the three.
    static PackedText kindText(QLatin1StringView kind);
    static PackedText kindText(const QString& kind);

    // Its texts that equal those of `other` become the same storage: a copy's digests are its
    // source's, and 200,000 results would otherwise hold each of them twice.
    void shareTextsWith(const FileFingerprint& other);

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
