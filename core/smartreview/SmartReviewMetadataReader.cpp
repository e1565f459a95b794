/*
 * Pulls a few text values out of small property lists and desktop entries that a scan has found.
 * The readers resolve a relative path to a pinned folder plus a final name, then share one bounded
 * read that compares the file's state with the scan's entry before opening it. The open file is
 * validated again around the parsing, so values from a file that changed on the way end in an
 * error. Keys and values go through the same cleaning before they are returned. No result is kept
 * between calls, so repeated calls read the file again.
 */
#include "smartreview/SmartReviewMetadataReader.h"

#include "common/FileUrl.h"
#include "listing/DirectoryService.h"
#include "platform/DesktopEntryReader.h"
#include "platform/FileFlags.h"
#include "platform/FileIdentity.h"
#include "platform/PropertyListReader.h"
#include "space/ReviewNameLists.h"
#include "space/ScanObserver.h"

#include <cerrno>
#include <unistd.h>

namespace dozi {

namespace {

// A wrong type, identity, size or date gives this same error, so a caller learns that the entry is
// stale but not which check of match() failed.
Error identityChanged()
{
    return Error::changed(QStringLiteral("This item's identity or metadata changed before inspection."));
}

// Both fields must agree, as an item whose download is still running would give only part of its
// metadata.
bool completeLocal(const FileEntry& entry)
{
    return entry.availability == FileAvailability::local && !entry.isDownloading;
}

bool regularFileEntry(const FileEntry& entry)
{
    return !entry.isDirectory && !entry.isPackage && !entry.isSymbolicLink && completeLocal(entry);
}

// A key or string value as UTF-8 text, or nothing when its bytes are not UTF-8.
std::optional<QString> utf8Text(const QByteArray& bytes)
{
    if (!isValidUtf8(bytes))
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

} // namespace

// The limit counts UTF-8 bytes, not characters: 200 letters of two bytes each make 400 and fail a
// limit of 256. A value that fails is refused whole and never shortened, so what comes back is the
// input unchanged.
std::optional<QString> SmartReviewMetadataReader::safeString(const std::optional<QString>& value,
                                                             qsizetype maximumBytes)
{
    if (!value || value->isEmpty() || value->toUtf8().size() > maximumBytes)
        return std::nullopt;
    // Whole code points are tested, because a format character above U+FFFF would show up in a
    // loop over QChar as two surrogates and slip through.
    for (const char32_t c : value->toUcs4()) {
        const QChar::Category category = QChar::category(c);
        // Control characters include line breaks and tabs. Format characters include invisible
        // joiners and direction marks, which could make a shown text read differently from what it
        // holds.
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            return std::nullopt;
    }
    return value;
}

// Accepts ASCII letters, digits, hyphens and dots, with no empty part around a dot:
// "org.example.App" passes, while ".org.App", "org..App" and "my_app" do not. A single word
// without a dot passes too.
std::optional<QString> SmartReviewMetadataReader::bundleIdentifier(const std::optional<QString>& value)
{
    std::optional<QString> text = safeString(value, maximumStringBytes);
    if (!text || text->startsWith(u'.') || text->endsWith(u'.') || text->contains(QLatin1String("..")))
        return std::nullopt;
    for (const QChar c : *text) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                             u == u'.' || u == u'-';
        if (!allowed)
            return std::nullopt;
    }
    return text;
}

SmartReviewMetadataValues SmartReviewMetadataReader::indexed(const QUrl& url, const CancellationFlag& cancellation)
{
    (void)url;
    if (cancellation.isCancelled())
        return {};
    return {};
}

// Compares the entry with a status the caller has just read, in the order type, identity, size,
// date. An entry without a modification date skips only the last test.
Status SmartReviewMetadataReader::match(const FileEntry& entry, const struct stat& status, bool directory)
{
    const bool rightType = directory ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode);
    if (!rightType || isDataless(status))
        return identityChanged();
    if (entry.resourceIdentity() != identityText(status))
        return identityChanged();
    if (entry.size != qint64(status.st_size))
        return identityChanged();
    if (entry.modifiedAt && *entry.modifiedAt != Date::fromUnixTimespec(status.st_mtim.tv_sec, status.st_mtim.tv_nsec))
        return identityChanged();
    return {};
}

// Splits "a/b/c.plist" into the pinned folder for "a/b" and the name "c.plist". The last component
// is not looked up here, so the caller has to read its status through the returned folder. A path
// of one component returns the root itself.
Result<std::pair<CreativePinnedDirectory::Ptr, QByteArray>>
SmartReviewMetadataReader::pinnedParent(const CreativePinnedDirectory::Ptr& root, const QByteArray& relativePath,
                                        const CancellationFlag& cancellation)
{
    const QByteArray& path = relativePath;
    // A leading slash would not be relative to the root, and a NUL byte would cut the name short
    // in a system call.
    if (path.startsWith('/') || path.contains('\0') || path.size() > maximumPathBytes)
        return Error::unsupported(QStringLiteral("Choose a relative path inside the reviewed folder."));
    const QList<QByteArray> components = path.split('/');
    if (components.isEmpty() || components.size() > maximumPathComponents)
        return Error::unsupported(QStringLiteral("The metadata path contains an unsupported directory component."));
    // Empty components come from an empty path, a doubled slash or a trailing one, and ".." would
    // climb out of the root. The whole path is judged before the first folder is opened.
    for (const QByteArray& component : components) {
        if (component.isEmpty() || component == "." || component == "..")
            return Error::unsupported(
                QStringLiteral("The metadata path contains an unsupported directory component."));
    }
    DOZI_TRY(root->validate());
    CreativePinnedDirectory::Ptr current = root;
    // Stops one short of the end, so the last component is not opened as a folder. Each round
    // looks the name up in the folder reached so far and hands that status to child() with the
    // name.
    for (qsizetype i = 0; i + 1 < components.size(); ++i) {
        if (cancellation.isCancelled())
            return Error::cancelled();
        Result<struct stat> status = current->metadata(components[i], true);
        if (!status.ok())
            return status.error();
        Result<CreativePinnedDirectory::Ptr> next = current->child(components[i], &status.value());
        if (!next.ok())
            return next.error();
        current = std::move(next).value();
    }
    return std::make_pair(current, components.last());
}

// Returns the file's bytes together with the open file, so that callers can validate the same file
// again once they have parsed it. `expectedEntry` may be null, and then only the fresh entry is
// compared with the status.
Result<SmartReviewMetadataReader::BoundedRead>
SmartReviewMetadataReader::readBounded(const QByteArray& name, const CreativePinnedDirectory::Ptr& parent,
                                       const QUrl& url, const FileEntry* expectedEntry, const ReadTexts& texts,
                                       const CancellationFlag& cancellation)
{
    if (cancellation.isCancelled())
        return Error::cancelled();
    Result<struct stat> status = parent->metadata(name, true);
    if (!status.ok())
        return status.error();
    // The size is known before any byte is read.
    if (status->st_size > maximumFileBytes)
        return Error::unavailable(texts.tooLarge);
    Result<FileEntry> fresh = DirectoryService::entry(url);
    if (!fresh.ok())
        return fresh.error();
    if (!regularFileEntry(*fresh))
        return Error::unavailable(texts.notLocal);
    // The status came through the pinned folder and the fresh entry through the URL. Their
    // agreement shows that both ways lead to the same file.
    DOZI_TRY(match(*fresh, *status, false));
    if (expectedEntry)
        DOZI_TRY(match(*expectedEntry, *status, false));
    Result<CreativeLocalFile::Ptr> file = CreativeLocalFile::open(name, parent, *status, url);
    if (!file.ok())
        return file.error();

    const qint64 size = status->st_size;
    // The buffer may start uninitialized because the loop either fills all of it or leaves with an
    // error. An empty file skips the loop and gives empty bytes.
    QByteArray bytes(size, Qt::Uninitialized);
    ScanObserver* observer = ScanObserver::current();
    // A file of 40000 bytes is asked for in pieces of 16384, 16384 and 7232. A short read is no
    // error here: the offset moves by what arrived and the next round asks for the rest.
    for (qint64 offset = 0; offset < size;) {
        if (cancellation.isCancelled())
            return Error::cancelled();
        if (observer)
            observer->metadataChunk(url, offset);
        DOZI_TRY(file.value()->validate());
        const size_t wanted = size_t(std::min(chunkBytes, size - offset));
        ssize_t n;
        do {
            n = ::pread(file.value()->descriptor(), bytes.data() + offset, wanted, offset);
        } while (n < 0 && errno == EINTR);
        // Zero bytes before the measured size is reached means that the file became shorter. A
        // failed read is reported with the same text.
        if (n <= 0)
            return Error::changed(texts.truncated);
        offset += n;
    }
    return BoundedRead{std::move(bytes), std::move(file).value()};
}

// Entries with an unclean key or value, or with a value that is not a string, are left out without
// an error, so one odd entry does not lose the others. Only trouble with the file or the document
// as a whole fails the call.
Result<SmartReviewMetadataReader::Dictionary>
SmartReviewMetadataReader::readPlist(const QByteArray& name, const CreativePinnedDirectory::Ptr& parent,
                                     const QUrl& url, const FileEntry* expectedEntry,
                                     const CancellationFlag& cancellation)
{
    static const ReadTexts texts{
        QStringLiteral("The property list exceeds the 128 KiB metadata read limit."),
        QStringLiteral("This property list is not a complete local regular file; no download was requested."),
        QStringLiteral("The property list was truncated during inspection.")};
    Result<BoundedRead> read = readBounded(name, parent, url, expectedEntry, texts, cancellation);
    if (!read.ok())
        return read.error();
    DOZI_TRY(read->file->validate());
    Result<PropertyListReader::Document> document = PropertyListReader::read(read->bytes);
    if (!document.ok())
        return document.error();
    if (!document->isDictionary)
        return Error::unsupported(QStringLiteral("The property list has no metadata dictionary."));
    Dictionary answer;
    for (const auto& [keyBytes, value] : document->entries) {
        if (cancellation.isCancelled())
            return Error::cancelled();
        const std::optional<QString> key = safeString(utf8Text(keyBytes), maximumStringBytes);
        if (!key || !value.isString)
            continue;
        // A value may be longer than a key, 4096 bytes against 256. If a key occurs twice, its
        // last clean value stays.
        if (const std::optional<QString> text = safeString(utf8Text(value.string), maximumValueBytes))
            answer[*key] = *text;
    }
    // The dictionary is complete at this point, but it is thrown away if the file no longer passes
    // its check.
    DOZI_TRY(read->file->validate());
    return answer;
}

// Judges the entry before it touches the path, then leaves the reading to readPlist() with the
// entry as the expected state.
Result<SmartReviewMetadataReader::Dictionary> SmartReviewMetadataReader::plist(const FileEntry& entry,
                                                                               const CreativePinnedDirectory::Ptr& root,
                                                                               const QByteArray& relativePath,
                                                                               const CancellationFlag& cancellation)
{
    if (cancellation.isCancelled())
        return Error::cancelled();
    if (!regularFileEntry(entry) || ReviewNameLists::extension(entry.name) != QLatin1String("plist"))
        return Error::unavailable(QStringLiteral("Only a complete local property list can be inspected."));
    auto parent = pinnedParent(root, relativePath, cancellation);
    if (!parent.ok())
        return parent.error();
    const auto& [folder, name] = parent.value();
    // The entry and the relative path are separate arguments, so the last component must be the
    // entry's own name or the two could speak of different files.
    if (name != urlNameBytes(entry.url()))
        return Error::changed(QStringLiteral("The property-list path does not match its metadata."));
    return readPlist(name, folder, entry.url(), &entry, cancellation);
}

// Takes the identifier from the file's name, the version from its content and the last use from
// the caller's lookup. The entry is matched both before the read and after the lookup.
Result<SmartReviewMetadataValues> SmartReviewMetadataReader::application(const FileEntry& entry,
                                                                         const CreativePinnedDirectory::Ptr& root,
                                                                         const QByteArray& relativePath,
                                                                         const IndexedLookup& indexed,
                                                                         const CancellationFlag& cancellation)
{
    static const ReadTexts texts{
        QStringLiteral("The desktop entry exceeds the 128 KiB metadata read limit."),
        QStringLiteral("This desktop entry is not a complete local regular file; no download was requested."),
        QStringLiteral("The desktop entry was truncated during inspection.")};
    if (cancellation.isCancelled())
        return Error::cancelled();
    if (!regularFileEntry(entry) || ReviewNameLists::extension(entry.name) != QLatin1String("desktop"))
        return Error::unavailable(QStringLiteral("Only a complete local application launcher can be inspected."));
    auto parent = pinnedParent(root, relativePath, cancellation);
    if (!parent.ok())
        return parent.error();
    const auto& [folder, name] = parent.value();
    Result<struct stat> status = folder->metadata(name, true);
    if (!status.ok())
        return status.error();
    DOZI_TRY(match(entry, *status, false));

    Result<BoundedRead> read = readBounded(name, folder, entry.url(), &entry, texts, cancellation);
    if (!read.ok())
        return read.error();
    DOZI_TRY(read->file->validate());
    Result<std::vector<std::pair<QString, QString>>> values = DesktopEntryReader::read(read->bytes);
    if (!values.ok())
        return values.error();
    std::optional<QString> version;
    for (const auto& [key, value] : values.value()) {
        if (cancellation.isCancelled())
            return Error::cancelled();
        // The last such key decides. If its value is not clean, the version becomes absent again,
        // even when an earlier one was good.
        if (key == QLatin1String("X-AppImage-Version"))
            version = safeString(value, maximumStringBytes);
    }
    DOZI_TRY(read->file->validate());

    // The desktop-file id: the file's name without its extension.
    const QString fileName = QString::fromUtf8(name);
    // The 8 characters are ".desktop": "org.example.App.desktop" gives "org.example.App". A name
    // that breaks the identifier rules leaves the identifier absent and does not fail the call.
    const std::optional<QString> bundleID = bundleIdentifier(fileName.left(fileName.size() - 8));
    const SmartReviewMetadataValues index = indexed ? indexed(entry.url()) : SmartReviewMetadataValues{};

    // The lookup above is the caller's own function and may take time, so the folder and the file
    // are compared once more after it.
    DOZI_TRY(folder->validate());
    Result<struct stat> again = folder->metadata(name, true);
    if (!again.ok())
        return again.error();
    DOZI_TRY(match(entry, *again, false));
    if (cancellation.isCancelled())
        return Error::cancelled();

    SmartReviewMetadataValues answer{bundleID, version, std::nullopt};
    // The date is used only if the lookup names the same identifier, so the last use of another
    // application is not credited to this one.
    if (bundleID && index.bundleID && *bundleID == *index.bundleID)
        answer.lastUsed = index.lastUsed;
    return answer;
}

} // namespace dozi
