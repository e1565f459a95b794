#include "model/FileEntry.h"

#include "common/FileUrl.h"
#include "common/JsonRecord.h"

#include <QHashFunctions>
#include <QLocale>

namespace dozi {

FileEntry::FileEntry(QString id, QUrl url, QString name, bool isDirectory, bool isPackage, bool isSymbolicLink,
                     qint64 size, std::optional<Date> modifiedAt, std::optional<Date> addedAt, FileKind kind,
                     FileAvailability availability, QStringList tags, bool isWritable, bool isDownloading,
                     std::optional<QString> resourceIdentity)
    : name(std::move(name)), isDirectory(isDirectory), isPackage(isPackage), isSymbolicLink(isSymbolicLink),
      size(size), modifiedAt(modifiedAt), addedAt(addedAt), kind(kind), availability(availability),
      tags(std::move(tags)), isWritable(isWritable), isDownloading(isDownloading), id_(std::move(id)),
      url_(std::move(url))
{
    resourceIdentity_ = resourceIdentity ? std::move(*resourceIdentity) : id_;
}

QString FileEntry::formattedSize() const
{
    if (isNavigable())
        return QStringLiteral("Folder");
    return QLocale().formattedDataSize(size, 1, QLocale::DataSizeSIFormat);
}

QString FileEntry::idText(const QString& identity, const QUrl& url)
{
    return identity + QLatin1Char(':') + urlPath(url);
}

QString FileEntry::unavailableId(const QUrl& url) { return QStringLiteral("unavailable:") + urlPath(url); }

QJsonObject FileEntry::toJson() const
{
    JsonWriter w;
    w.put("id", id_);
    w.put("resourceIdentity", resourceIdentity_);
    w.put("url", url_);
    w.put("name", name);
    w.put("isDirectory", isDirectory);
    w.put("isPackage", isPackage);
    w.put("isSymbolicLink", isSymbolicLink);
    w.put("size", size);
    w.put("modifiedAt", modifiedAt);
    w.put("addedAt", addedAt);
    w.put("kind", kind);
    w.put("availability", availability);
    w.put("tags", tags);
    w.put("isWritable", isWritable);
    w.put("isDownloading", isDownloading);
    return w.object();
}

Result<FileEntry> FileEntry::fromJson(const QJsonValue& value)
{
    JsonReader r(value);
    QString id = r.string("id");
    QString resourceIdentity = r.string("resourceIdentity");
    QUrl url = r.url("url");
    QString name = r.string("name");
    const bool isDirectory = r.boolean("isDirectory");
    const bool isPackage = r.boolean("isPackage");
    const bool isSymbolicLink = r.boolean("isSymbolicLink");
    const qint64 size = r.int64("size");
    const std::optional<Date> modifiedAt = r.optionalDate("modifiedAt");
    const std::optional<Date> addedAt = r.optionalDate("addedAt");
    const FileKind kind = r.enumeration<FileKind>("kind");
    const FileAvailability availability = r.enumeration<FileAvailability>("availability");
    QStringList tags = r.stringList("tags");
    const bool isWritable = r.boolean("isWritable");
    const bool isDownloading = r.boolean("isDownloading");
    if (!r.ok())
        return r.error();
    return FileEntry(std::move(id), std::move(url), std::move(name), isDirectory, isPackage, isSymbolicLink, size,
                     modifiedAt, addedAt, kind, availability, std::move(tags), isWritable, isDownloading,
                     std::move(resourceIdentity));
}

bool FileEntry::operator==(const FileEntry& other) const
{
    return id_ == other.id_ && resourceIdentity_ == other.resourceIdentity_ && url_ == other.url_
        && name == other.name && isDirectory == other.isDirectory && isPackage == other.isPackage
        && isSymbolicLink == other.isSymbolicLink && size == other.size && modifiedAt == other.modifiedAt
        && addedAt == other.addedAt && kind == other.kind && availability == other.availability
        && tags == other.tags && isWritable == other.isWritable && isDownloading == other.isDownloading;
}

size_t qHash(const FileEntry& e, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    auto dateHash = [](const std::optional<Date>& date) -> size_t {
        return date ? ::qHash(date->sinceReference) : size_t(0x5bd1e995);
    };
    seed = combine(seed, e.id());
    seed = combine(seed, e.resourceIdentity());
    seed = combine(seed, e.url());
    seed = combine(seed, e.name);
    seed = combine(seed, e.isDirectory);
    seed = combine(seed, e.isPackage);
    seed = combine(seed, e.isSymbolicLink);
    seed = combine(seed, e.size);
    seed = combine(seed, dateHash(e.modifiedAt));
    seed = combine(seed, dateHash(e.addedAt));
    seed = combine(seed, static_cast<int>(e.kind.value()));
    seed = combine(seed, static_cast<int>(e.availability));
    seed = combine(seed, e.tags);
    seed = combine(seed, e.isWritable);
    seed = combine(seed, e.isDownloading);
    return seed;
}

} // namespace dozi
