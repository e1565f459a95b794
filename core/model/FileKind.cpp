/*
 * Sorts items into kinds by name alone and gives each kind its title and symbol. classify settles
 * folders first, then archive and installer extensions from fixed lists, and leaves the remaining
 * extensions to Qt's MIME database. Those answers pass through a cache shared by all threads under
 * a mutex. A MIME type is matched by its own name before the types it derives from.
 */
#include "model/FileKind.h"

#include "model/InstallerExtensions.h"

#include <QHash>
#include <QMimeDatabase>
#include <QMimeType>

#include <mutex>
#include <optional>

namespace dozi {

namespace {

bool anyTypeMatches(const QStringList& types, bool (*test)(const QString&))
{
    for (const QString& type : types)
        if (test(type))
            return true;
    return false;
}

bool isImage(const QString& t) { return t.startsWith(QLatin1String("image/")); }
bool isVideo(const QString& t) { return t.startsWith(QLatin1String("video/")); }
bool isAudio(const QString& t) { return t.startsWith(QLatin1String("audio/")); }
// Matches plain text exactly. Source code and other text formats become documents through their
// ancestors, among which text/plain usually stands.
bool isText(const QString& t) { return t == QLatin1String("text/plain"); }
bool isPdf(const QString& t) { return t == QLatin1String("application/pdf"); }

bool isPresentation(const QString& t)
{
    // Parts of type names, found anywhere in the type: "powerpoint" matches
    // application/vnd.ms-powerpoint, and "presentation" matches both the OpenDocument and the
    // Office Open XML type.
    static const char* const markers[] = {"presentation", "powerpoint", "keynote", "sun.xml.impress", "kpresenter"};
    for (const char* marker : markers)
        if (t.contains(QLatin1String(marker)))
            return true;
    return false;
}

bool isSpreadsheet(const QString& t)
{
    static const char* const markers[] = {"spreadsheet", "excel", "vnd.apple.numbers", "iwork-numbers",
                                          "sun.xml.calc", "gnumeric", "kspread"};
    for (const char* marker : markers)
        if (t.contains(QLatin1String(marker)))
            return true;
    return false;
}

// Word-processing documents and e-books: office formats are ZIP or OLE containers
// underneath, so only their own type says what they are.
bool isWordProcessing(const QString& t)
{
    static const char* const markers[] = {"wordprocessingml", "opendocument.text", "msword", "ms-word",
                                          "sun.xml.writer", "abiword", "vnd.apple.pages", "iwork-pages",
                                          "epub", "x-mobipocket", "fictionbook", "x-kword"};
    for (const char* marker : markers)
        if (t.contains(QLatin1String(marker)))
            return true;
    return false;
}

// Each test runs over the whole list before the next one starts, so the order of the tests
// decides, not the order of the types: a list with both text/plain and an image type gives image.
// Nothing, rather than other, tells the caller that no test matched and that it may try further
// types.
std::optional<FileKind> kindOfTypes(const QStringList& types)
{
    if (anyTypeMatches(types, isImage))
        return FileKind::image;
    if (anyTypeMatches(types, isVideo))
        return FileKind::video;
    if (anyTypeMatches(types, isAudio))
        return FileKind::audio;
    if (anyTypeMatches(types, isText) || anyTypeMatches(types, isPdf) || anyTypeMatches(types, isPresentation)
        || anyTypeMatches(types, isSpreadsheet) || anyTypeMatches(types, isWordProcessing))
        return FileKind::document;
    return std::nullopt;
}

// The kind for a lower-case extension that is neither an archive nor an installer: the type's
// own name first, then the types it derives from.
FileKind kindForExtension(const QString& extension)
{
    static const QMimeDatabase database;
    // Only the name is matched: a made-up name with the extension, so nothing on disk is read.
    const QList<QMimeType> matches = database.mimeTypesForFileName(QStringLiteral("x.") + extension);
    if (matches.isEmpty())
        return FileKind::other;
    const QMimeType& type = matches.first();
    // The own name goes first so that an ancestor cannot override it. For "cpp", text/x-c++src
    // matches no test itself, and its ancestor text/plain then makes it a document.
    if (const std::optional<FileKind> own = kindOfTypes({type.name()}))
        return *own;
    return kindOfTypes(type.allAncestors()).value_or(FileKind::other);
}

// The type lookup is comparatively slow and listings classify many items with few
// distinct extensions; the cache is bounded so odd names cannot grow it without limit.
FileKind cachedKindForExtension(const QString& extension)
{
    static std::mutex mutex;
    static QHash<QString, FileKind> cache;
    {
        // The lock is held only for the search and released before the slow lookup, so other
        // threads are not kept waiting. Two threads may then look up the same extension; both get
        // the same kind, and the second insert changes nothing.
        std::lock_guard lock(mutex);
        auto found = cache.constFind(extension);
        if (found != cache.constEnd())
            return *found;
    }
    const FileKind kind = kindForExtension(extension);
    std::lock_guard lock(mutex);
    // A full cache is emptied, not trimmed: at 4096 extensions all go and the new one is the first
    // again. Dropped ones cost just another lookup.
    if (cache.size() >= 4096)
        cache.clear();
    cache.insert(extension, kind);
    return kind;
}

} // namespace

FileKind FileKind::classify(const QUrl& url, bool isDirectory, bool isPackage)
{
    // Answered before the name is taken from the URL, as a folder's kind does not depend on it.
    if (isDirectory && !isPackage)
        return folder;
    return classify(QStringView(urlName(url)), isDirectory, isPackage);
}

FileKind FileKind::classify(QStringView name, bool isDirectory, bool isPackage)
{
    if (isDirectory && !isPackage)
        return folder;

    // Only the part after the last dot counts, in lower case: "a.tar.GZ" gives "gz" and ".zip"
    // gives "zip". A name without a dot, or ending in one, gives an empty extension.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : name.mid(dot + 1).toString().toLower();

    static const char* const archives[] = {"zip", "rar", "7z", "tar", "gz", "bz2", "xz"};
    for (const char* candidate : archives)
        if (extension == QLatin1String(candidate))
            return archive;
    // Packages come this far too: a directory "Foo.app" marked as a package is an installer.
    if (InstallerExtensions::ofInstallerKind().contains(extension))
        return installer;

    // Without an extension there is nothing to look up, and the cache gets no empty key.
    if (extension.isEmpty())
        return other;
    return cachedKindForExtension(extension);
}

QString FileKind::title() const
{
    // A value outside the enumeration, which the index constructor can produce, matches no case
    // and ends as "Other".
    switch (value_) {
    case folder: return QStringLiteral("Folders");
    case image: return QStringLiteral("Images");
    case document: return QStringLiteral("Documents");
    case video: return QStringLiteral("Video");
    case audio: return QStringLiteral("Audio");
    case archive: return QStringLiteral("Archives");
    case installer: return QStringLiteral("Installers");
    case other: break;
    }
    return QStringLiteral("Other");
}

QString FileKind::symbol() const
{
    switch (value_) {
    case folder: return QStringLiteral("folder");
    case image: return QStringLiteral("photo");
    case document: return QStringLiteral("doc.text");
    case video: return QStringLiteral("film");
    case audio: return QStringLiteral("waveform");
    case archive: return QStringLiteral("archivebox");
    case installer: return QStringLiteral("shippingbox");
    case other: break;
    }
    return QStringLiteral("doc");
}

QString FileKind::rawValue() const { return caseName(*this); }

std::optional<FileKind> FileKind::fromRawValue(const QString& raw) { return caseFromName<FileKind>(raw); }

std::vector<FileKind> FileKind::allCases() { return dozi::allCases<FileKind>(); }

} // namespace dozi
