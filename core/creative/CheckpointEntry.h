#pragma once

#include "common/Date.h"
#include "common/Result.h"

#include <QJsonObject>
#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace dozi {

// One recorded item of a checkpoint: a folder, or a regular file with its size, modification
// time and, when it was hashed completely, its SHA-256 digest (64 lower-case hex digits).
struct CheckpointEntry {
    QString path;  // relative to the root, components joined by "/", as shown
    bool isDirectory = false;
    qint64 size = 0;
    std::optional<Date> modifiedAt;
    std::optional<QString> digest;
    // The path's bytes where they are not valid UTF-8 (`path` then shows each stray byte as
    // "%XX"); empty where `path` is their own text. Entries are the same item only when these
    // bytes are the same: two names may show, or compose, alike and still be two files.
    QByteArray rawPath;

    const QString& id() const { return path; }
    QByteArray pathBytes() const { return rawPath.isEmpty() ? path.toUtf8() : rawPath; }

    // The entry's path fields for the relative path `bytes`.
    void setPath(const QByteArray& bytes);

    // The modification time recorded for a status's seconds and nanoseconds. Records keep the
    // shortest round-trip double, so a stored date equals a fresh reading of the same file.
    static Date modificationDate(long long seconds, long nanoseconds);

    QJsonObject toJson() const;
    static Result<CheckpointEntry> fromJson(const QJsonValue& value);

    bool operator==(const CheckpointEntry&) const = default;
};

} // namespace dozi
