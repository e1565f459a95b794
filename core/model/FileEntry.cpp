/*
 * Builds, identifies, compares, hashes and serialises one listed item. An entry either stores its
 * URL or, when made with UrlFromId, derives it from the path at the end of its id on each call of
 * url(). JSON output, equality and the hash go through url(), so both sorts of entry behave alike
 * there. An entry read back from JSON stores its URL, whichever sort was written.
 */
#include "model/FileEntry.h"

#include "common/ByteCount.h"
#include "common/FileUrl.h"
#include "common/PathKey.h"
#include "common/SharedSlice.h"
#include "common/JsonRecord.h"

#include <QHashFunctions>

namespace dozi {

FileEntry::FileEntry(QString id, QUrl url, QString name, bool isDirectory, bool isPackage, bool isSymbolicLink,
                     qint64 size, std::optional<Date> modifiedAt, std::optional<Date> addedAt, FileKind kind,
                     FileAvailability availability, QStringList tags, bool isWritable, bool isDownloading,
                     std::optional<QString> resourceIdentity)
    : name(std::move(name)), tags(std::move(tags)), size(size), modifiedAt(modifiedAt), addedAt(addedAt), kind(kind),
      availability(availability), isDirectory(isDirectory), isPackage(isPackage), isSymbolicLink(isSymbolicLink),
      isWritable(isWritable), isDownloading(isDownloading), id_(std::move(id)), url_(std::move(url))
{
    // Reads the member id_, not the parameter: id was moved from in the initialiser list and no
    // longer holds the text.
    resourceIdentity_ = resourceIdentity ? std::move(*resourceIdentity) : id_;
}

// Delegates with an empty URL that url() never returns, because the flag set in the body sends it
// to idPathUrl. The id must therefore contain a "/" where its path begins.
FileEntry::FileEntry(QString id, UrlFromId, QString name, bool isDirectory, bool isPackage, bool isSymbolicLink,
                     qint64 size, std::optional<Date> modifiedAt, std::optional<Date> addedAt, FileKind kind,
                     FileAvailability availability, QStringList tags, bool isWritable, bool isDownloading,
                     QString resourceIdentity)
    : FileEntry(std::move(id), QUrl(), std::move(name), isDirectory, isPackage, isSymbolicLink, size, modifiedAt,
                addedAt, kind, availability, std::move(tags), isWritable, isDownloading, std::move(resourceIdentity))
{
    // Set in the body because a delegating constructor may not initialise members itself.
    urlFromId_ = true;
}

QUrl FileEntry::idPathUrl() const
{
    // The path is the id's end from its first "/" (an identity holds none), sharing the id's
    // buffer: the URL keeps the very string it is given.
    const qsizetype start = id_.indexOf(QLatin1Char('/'));
    // For the id "unavailable:/a/b" the first "/" is at 12 of 16 characters, so the slice is the
    // last 4, "/a/b".
    return literalFileUrl(sharedSlice(id_, start, id_.size() - start));
}

QString FileEntry::formattedSize() const
{
    // A package is a directory too but not navigable, so it shows its byte count like a file.
    if (isNavigable())
        return QStringLiteral("Folder");
    return formattedByteCount(size);
}

QString FileEntry::idText(const QString& identity, const QUrl& url)
{
    return identity + QLatin1Char(':') + pathKey(url);
}

QString FileEntry::unavailableId(const QUrl& url) { return QStringLiteral("unavailable:") + pathKey(url); }

QString FileEntry::mountPointId(const QUrl& url) { return QStringLiteral("mount:") + pathKey(url); }

QJsonObject FileEntry::toJson() const
{
    JsonWriter w;
    w.put("id", id_);
    w.put("resourceIdentity", resourceIdentity_);
    // Written in full even when the entry derives it, since the record does not say which sort of
    // entry it came from and fromJson requires the key.
    w.put("url", url());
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
    // The reader is asked once, after all the fields: values read before this point count only if
    // every read succeeded.
    if (!r.ok())
        return r.error();
    // The identity is passed as a present value, so an empty string in the record stays empty and
    // is not replaced by the id.
    return FileEntry(std::move(id), std::move(url), std::move(name), isDirectory, isPackage, isSymbolicLink, size,
                     modifiedAt, addedAt, kind, availability, std::move(tags), isWritable, isDownloading,
                     std::move(resourceIdentity));
}

// The cheap comparisons of id and identity come first. URLs are built only if those match and at
// least one entry stores its own; an entry with a stored URL can thus equal one that derives the
// same URL.
bool FileEntry::operator==(const FileEntry& other) const
{
    // Two entries with one id that both make their URL from it have the same URL.
    return id_ == other.id_ && resourceIdentity_ == other.resourceIdentity_
        && ((urlFromId_ && other.urlFromId_) || url() == other.url())
        && name == other.name && isDirectory == other.isDirectory && isPackage == other.isPackage
        && isSymbolicLink == other.isSymbolicLink && size == other.size && modifiedAt == other.modifiedAt
        && addedAt == other.addedAt && kind == other.kind && availability == other.availability
        && tags == other.tags && isWritable == other.isWritable && isDownloading == other.isDownloading;
}

// Takes in the same fields as operator==, and must keep to them: a field hashed but not compared
// could give equal entries different hashes. It hashes url() and not urlFromId_ for that reason,
// as entries differing only in that flag can be equal.
size_t qHash(const FileEntry& e, size_t hash) noexcept
{
    QtPrivate::QHashCombine combine;
    auto dateHash = [](const std::optional<Date>& date) -> size_t {
        // A missing date gets a fixed value, so two entries that both lack it still hash alike.
        return date ? ::qHash(date->sinceReference) : size_t(0x5bd1e995);
    };
    hash = combine(hash, e.id());
    hash = combine(hash, e.resourceIdentity());
    hash = combine(hash, e.url());
    hash = combine(hash, e.name);
    hash = combine(hash, e.isDirectory);
    hash = combine(hash, e.isPackage);
    hash = combine(hash, e.isSymbolicLink);
    hash = combine(hash, e.size);
    hash = combine(hash, dateHash(e.modifiedAt));
    hash = combine(hash, dateHash(e.addedAt));
    hash = combine(hash, static_cast<int>(e.kind.value()));
    hash = combine(hash, static_cast<int>(e.availability));
    hash = combine(hash, e.tags);
    hash = combine(hash, e.isWritable);
    hash = combine(hash, e.isDownloading);
    return hash;
}

} // namespace dozi
