#pragma once

#include "common/Date.h"
#include "common/Result.h"
#include "model/FileAvailability.h"
#include "model/FileKind.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstddef>
#include <functional>
#include <optional>

namespace dozi {

// One listed file-system item. `id`, `resourceIdentity` and `url` are fixed when the entry
// is made; the other fields may be replaced by whoever holds the value.
class FileEntry {
public:
    // Marks an entry whose URL is the file URL of its id's path, made when asked.
    struct UrlFromId {};

    // No validation: the values are taken as given. A missing resource identity is the id.
    FileEntry(QString id, QUrl url, QString name, bool isDirectory, bool isPackage, bool isSymbolicLink,
              qint64 size, std::optional<Date> modifiedAt, std::optional<Date> addedAt, FileKind kind,
              FileAvailability availability, QStringList tags, bool isWritable, bool isDownloading,
              std::optional<QString> resourceIdentity = std::nullopt);
    // An entry whose id ends with its path as it stands in its file URL (no byte escaped):
    // a folder shown keeps one entry per child, and a URL of its own costs each some 200 bytes.
    FileEntry(QString id, UrlFromId, QString name, bool isDirectory, bool isPackage, bool isSymbolicLink, qint64 size,
              std::optional<Date> modifiedAt, std::optional<Date> addedAt, FileKind kind,
              FileAvailability availability, QStringList tags, bool isWritable, bool isDownloading,
              QString resourceIdentity);

    const QString& id() const { return id_; }
    const QString& resourceIdentity() const { return resourceIdentity_; }
    // Made anew for an entry that keeps none: a caller that needs it often keeps a copy.
    QUrl url() const { return urlFromId_ ? idPathUrl() : url_; }

    // Small fields side by side: a listing holds one entry per child, often several hundred
    // thousand, and every padding byte counts that many times.
    QString name;
    QStringList tags;
    qint64 size = 0;
    std::optional<Date> modifiedAt;
    std::optional<Date> addedAt;
    FileKind kind;
    FileAvailability availability = FileAvailability::local;
    bool isDirectory = false;
    bool isPackage = false;
    bool isSymbolicLink = false;
    bool isWritable = false;
    bool isDownloading = false;

private:
    bool urlFromId_ = false;

public:
    // A real folder that can be listed as a location.
    bool isNavigable() const { return isDirectory && !isPackage; }
    // "Folder" for a navigable entry, otherwise the byte count in decimal units.
    QString formattedSize() const;

    // An entry's id: the item's identity text (platform/FileIdentity.h), a colon and its path.
    static QString idText(const QString& identity, const QUrl& url);
    // The id of an item a listing found but could not read.
    static QString unavailableId(const QUrl& url);
    // The id of a mount point a listing found and did not look up (it leads into another file
    // system), until its details come.
    static QString mountPointId(const QUrl& url);

    QJsonObject toJson() const;
    static Result<FileEntry> fromJson(const QJsonValue& value);

    bool operator==(const FileEntry& other) const;

private:
    QUrl idPathUrl() const;

    QString id_;
    QUrl url_;
    QString resourceIdentity_;
};

size_t qHash(const FileEntry& entry, size_t hash = 0) noexcept;

} // namespace dozi

template <>
struct std::hash<dozi::FileEntry> {
    size_t operator()(const dozi::FileEntry& entry) const noexcept { return dozi::qHash(entry); }
};
