#include "execution/OperationPlanner.h"

#include "archive/SafeArchiveService.h"
#include "common/Date.h"
#include "common/FileUrl.h"
#include "execution/DestinationProbe.h"
#include "execution/PathKeys.h"
#include "listing/FileTagMetadata.h"
#include "operations/OperationFiles.h"
#include "platform/FileIdentity.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dozi {

namespace {

QString nameText(const QUrl& url) { return urlName(url); }

bool startsWithFolder(const QByteArray& path, const QByteArray& folder)
{
    const QByteArray prefix = folder.endsWith('/') ? folder : folder + '/';
    return path.startsWith(prefix);
}

// The code points of a text's composed form, for ordering tags.
QList<uint> codePoints(const QString& text) { return text.normalized(QString::NormalizationForm_C).toUcs4(); }

// Cuts a name to at most `bytes` bytes without splitting a UTF-8 character.
QByteArray cutName(const QByteArray& name, qsizetype bytes)
{
    if (name.size() <= bytes)
        return name;
    qsizetype end = std::max<qsizetype>(bytes, 0);
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
        --end;
    return name.left(end);
}

// A name made from the source's name with `suffix` added (" link", ".zip"), its first part
// shortened at a character boundary where the whole would not fit the folder's names.
QByteArray derivedName(const QByteArray& name, const QByteArray& suffix, long limit)
{
    return cutName(name, limit - suffix.size()) + suffix;
}

// What planning must know of a tree before it is copied or packed, from one walk by
// descriptor: the first special entry, link and name that is not UTF-8, and the first name
// holding one of `refused`.
struct SourceSurvey {
    QByteArray special;
    QByteArray link;
    QByteArray notUtf8;
    QByteArray refusedName;
    QByteArray equivalentName; // a name canonically equivalent to a neighbour's, bytes differing

    void walk(int folder, const QByteArray& name, QByteArray& path, const QByteArray& refused)
    {
        struct stat st {};
        if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return; // the fingerprint reports what cannot be read
        if (notUtf8.isEmpty() && !isValidUtf8(name))
            notUtf8 = path;
        if (refusedName.isEmpty())
            for (const char c : refused)
                if (name.contains(c))
                    refusedName = path;
        if (S_ISLNK(st.st_mode) && link.isEmpty())
            link = path;
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode) && special.isEmpty())
            special = path;
        if (!S_ISDIR(st.st_mode))
            return;
        const int fd = ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return;
        DIR* listing = ::fdopendir(fd);
        if (!listing) {
            ::close(fd);
            return;
        }
        QList<QByteArray> names;
        while (const dirent* entry = ::readdir(listing)) {
            const QByteArray child(entry->d_name);
            if (child != "." && child != "..")
                names.append(child);
        }
        if (equivalentName.isEmpty()) {
            QMap<QString, QByteArray> composed;
            for (const QByteArray& child : std::as_const(names)) {
                if (!isValidUtf8(child))
                    continue;
                const QString key = QString::fromUtf8(child).normalized(QString::NormalizationForm_C);
                if (composed.contains(key) && composed.value(key) != child)
                    equivalentName = path + '/' + child;
                composed.insert(key, child);
            }
        }
        const qsizetype length = path.size();
        for (const QByteArray& child : std::as_const(names)) {
            path += '/' + child;
            walk(::dirfd(listing), child, path, refused);
            path.truncate(length);
        }
        ::closedir(listing);
    }

    static SourceSurvey of(const QUrl& source, const QByteArray& refused)
    {
        SourceSurvey survey;
        QByteArray path = pathBytes(source);
        const QByteArray parent = pathBytes(parentUrl(source));
        const int folder = ::open(parent.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0)
            return survey;
        survey.walk(folder, urlNameBytes(source), path, refused);
        ::close(folder);
        return survey;
    }
};

Error specialEntry(const QByteArray& path)
{
    return Error::unsupported(QStringLiteral("“%1”: Dozi cannot copy sockets, devices or other special filesystem entries.")
                                  .arg(displayPath(path)));
}

// Whether a folder on the way to `destination` is the source folder itself, compared by
// device and inode: a bind mount or a second path reaches a folder under another path.
bool insideByIdentity(const QUrl& destination, const FileFingerprint& source)
{
    QByteArray folder = pathBytes(parentUrl(destination));
    for (;;) {
        struct stat st {};
        if (::lstat(folder.constData(), &st) == 0 && identityText(st) == source.identity)
            return true;
        if (folder == "/" || folder.isEmpty())
            return false;
        const qsizetype slash = folder.lastIndexOf('/');
        folder = slash <= 0 ? QByteArray("/") : folder.left(slash);
    }
}

bool sameDevice(const QUrl& a, const QUrl& b)
{
    struct stat first {};
    struct stat second {};
    return ::lstat(pathBytes(a).constData(), &first) == 0 && ::lstat(pathBytes(b).constData(), &second) == 0
           && first.st_dev == second.st_dev;
}

} // namespace

Result<QUrl> OperationPlanner::directory(const QUrl& url)
{
    if (!url.isValid() || url.scheme() != QLatin1String("file") || !url.host().isEmpty()
        || !pathBytes(url).startsWith('/'))
        return Error::invalid(QStringLiteral("The destination must be a local or mounted folder."));
    const QByteArray standard = pathBytes(standardized(url));
    char resolved[PATH_MAX];
    // A path that cannot be resolved stays as written, and lstat then says why.
    const QUrl result = fileUrlFromBytes(::realpath(standard.constData(), resolved) ? QByteArray(resolved) : standard);
    const Result<struct stat> status = OperationFiles::info(result);
    DOZI_TRY(status);
    if ((status->st_mode & S_IFMT) != S_IFDIR)
        return Error::invalid(QStringLiteral("The destination is not a folder."));
    if (::access(pathBytes(result).constData(), W_OK) != 0)
        return Error::unavailable(QStringLiteral("The destination folder is read-only or access has not been granted."));
    return result;
}

QUrl OperationPlanner::availableName(const QUrl& url, const PathKeys::Reserved& reserved)
{
    const QUrl folder = parentUrl(url);
    const long limit = DestinationProbe::nameLimitOf(folder);
    const QByteArray name = urlNameBytes(url);
    QByteArray ext = PathKeys::extension(name);
    const QByteArray base = PathKeys::baseName(name);
    for (qint64 n = 2;; ++n) {
        // The base is shortened at a character boundary so that "name 2.ext" fits the folder;
        // an extension too long to leave any room goes into the base.
        const QByteArray number = ' ' + QByteArray::number(n);
        QByteArray stem = base;
        QByteArray tail = ext.isEmpty() ? QByteArray() : '.' + ext;
        if (stem.size() + number.size() + tail.size() > limit && number.size() + tail.size() >= limit) {
            stem = name;
            tail.clear();
        }
        QByteArray candidateName = cutName(stem, limit - number.size() - tail.size()) + number + tail;
        const QUrl candidate = childUrlFromBytes(folder, candidateName);
        struct stat st {};
        if (::lstat(pathBytes(candidate).constData(), &st) == 0)
            continue;
        if (reserved.contains(candidate))
            continue;
        return candidate;
    }
}

QStringList OperationPlanner::normalizedTags(const QStringList& tags)
{
    QStringList unique;
    QSet<QString> seen;
    for (const QString& tag : tags) {
        const QString composed = tag.normalized(QString::NormalizationForm_C);
        if (seen.contains(composed))
            continue;
        seen.insert(composed);
        unique.append(tag);
    }
    std::stable_sort(unique.begin(), unique.end(),
                     [](const QString& a, const QString& b) { return codePoints(a) < codePoints(b); });
    return unique;
}

QString OperationPlanner::expandTemplate(const QString& pattern, const QByteArray& sourceName, int position)
{
    QString result = pattern;
    result.replace(QStringLiteral("{name}"), QString::fromUtf8(PathKeys::baseName(sourceName)));
    result.replace(QStringLiteral("{ext}"), QString::fromUtf8(PathKeys::extension(sourceName)));
    result.replace(QStringLiteral("{n}"), QString::number(position));
    return result;
}

namespace {

long limitOf(const QUrl& folder) { return DestinationProbe::nameLimitOf(folder); }

// A name the user gave (or a source's own name) that the folder's file system cannot hold.
Status fitsFolder(const QByteArray& name, const QUrl& folder)
{
    if (name.size() <= limitOf(folder))
        return {};
    return Error::invalid(QStringLiteral("The name “%1” is too long for “%2”.").arg(displayPath(name), displayPath(folder)));
}

// A copy (copy, duplicate, a move to another file system) must be one the destination can
// hold: special entries are refused, as are links and names that its file system refuses;
// what it will not keep (attributes and tags, modes, fine times) is said in a warning, once
// per plan and destination.
Status checkCopiedTree(OperationKind kind, const QUrl& source, const std::optional<QUrl>& destination,
                       const std::optional<QUrl>& folder, QStringList& warnings, QMap<QString, DestinationProbe>& probes)
{
    const bool copies = kind == OperationKind::copy || kind == OperationKind::duplicate
                        || (kind == OperationKind::move && folder && !sameDevice(source, *folder));
    if (!copies || !destination)
        return {};
    const QUrl receiving = parentUrl(*destination);
    DOZI_TRY(fitsFolder(urlNameBytes(source), receiving));
    const bool otherFileSystem = !sameDevice(source, receiving);
    const QString key = urlPath(receiving);
    if (otherFileSystem && !probes.contains(key)) {
        const DestinationProbe probe = DestinationProbe::of(receiving);
        probes.insert(key, probe);
        if (!probe.kept.keepsAttributes)
            warnings.append(QStringLiteral("The destination does not keep tags or other extended attributes. "
                                           "Copies there will not have them."));
        if (!probe.kept.keepsModes)
            warnings.append(QStringLiteral("The destination does not keep permissions. Copies there will have the "
                                           "permissions it gives every item."));
        if (probe.kept.timeStep != 1)
            warnings.append(QStringLiteral("The destination keeps modification times less precisely. Copies there "
                                           "will have their times rounded."));
    }
    const DestinationProbe probe = otherFileSystem ? probes.value(key) : DestinationProbe();
    const SourceSurvey survey = SourceSurvey::of(source, probe.refusedCharacters);
    if (!survey.special.isEmpty())
        return specialEntry(survey.special);
    if (!probe.keepsSymbolicLinks && !survey.link.isEmpty())
        return Error::unsupported(QStringLiteral("“%1” is a symbolic link, which the destination cannot hold.")
                                      .arg(displayPath(survey.link)));
    if (!survey.refusedName.isEmpty())
        return Error::unsupported(QStringLiteral("The name of “%1” has characters the destination does not accept.")
                                      .arg(displayPath(survey.refusedName)));
    return {};
}

} // namespace

Result<FileOperationPlan> OperationPlanner::plan(const QUuid& id, OperationKind kind, QList<QUrl> requested,
                                                 const std::optional<QUrl>& requestedDestination,
                                                 const std::optional<QString>& newName, CollisionPolicy collision,
                                                 const QStringList& tags)
{
    // 1. Normalise every source.
    const Result<std::vector<PackedUrl>> normalized = OperationFiles::normalized(requested);
    // Freed here when the caller handed the list over: the packed URLs take a fifth of its room.
    requested = QList<QUrl>();
    DOZI_TRY(normalized);
    const std::vector<PackedUrl>& sources = *normalized;

    // 2. The same item twice (a set of keys: selections run to 100,000 items). The same item is
    // the same bytes: two names that compose alike are two items here.
    {
        QSet<QByteArray> seen;
        seen.reserve(qsizetype(sources.size()));
        for (const PackedUrl& source : sources) {
            const QByteArray key = pathBytes(*source);
            if (seen.contains(key))
                return Error::invalid(QStringLiteral("A file was selected more than once."));
            seen.insert(key);
        }
    }

    // 3. The selection by kind.
    if (kind == OperationKind::newFolder) {
        if (!sources.empty())
            return Error::invalid(QStringLiteral("New Folder does not accept source files."));
    } else if (sources.empty()) {
        return Error::invalid(QStringLiteral("Select at least one file."));
    }
    if (kind == OperationKind::extractZIP) {
        for (const PackedUrl& source : sources)
            if (QString::fromUtf8(PathKeys::extension(urlNameBytes(*source))).toLower() != QLatin1String("zip"))
                return Error::unsupported(QStringLiteral("Only ZIP archives can be extracted."));
    }
    if (kind == OperationKind::rename && !newName)
        return Error::invalid(QStringLiteral("Enter a new name."));

    // 4. A folder together with something inside it: each path's folders are looked up
    // among the selected paths, so the check follows the depth, not the selection squared.
    {
        QSet<QByteArray> paths;
        paths.reserve(qsizetype(sources.size()));
        std::vector<QByteArray> standard;
        standard.reserve(sources.size());
        for (const PackedUrl& source : sources) {
            standard.push_back(pathBytes(standardized(*source)));
            if (paths.contains(standard.back()))
                return Error::invalid(
                    QStringLiteral("Select a folder or its contents, rather than both in the same operation."));
            paths.insert(standard.back());
        }
        for (const QByteArray& path : standard) {
            for (qsizetype slash = path.indexOf('/'); slash >= 0 && slash < path.size() - 1;
                 slash = path.indexOf('/', slash + 1)) {
                // The folder as written with and without its closing slash.
                if ((slash > 0 && paths.contains(path.left(slash))) || paths.contains(path.left(slash + 1)))
                    return Error::invalid(
                        QStringLiteral("Select a folder or its contents, rather than both in the same operation."));
            }
        }
    }

    // 5. The destination folder, whatever the kind.
    std::optional<QUrl> folder;
    if (requestedDestination) {
        const Result<QUrl> resolved = directory(*requestedDestination);
        DOZI_TRY(resolved);
        folder = *resolved;
    }

    // 6. The items.
    std::vector<FileOperationItem> items;
    QStringList warnings;
    PathKeys::Reserved taken;
    QMap<QString, DestinationProbe> probes;
    SharedOptional<QString> sharedParentIdentity;
    const qsizetype count = kind == OperationKind::newFolder ? 1 : qsizetype(sources.size());
    // Made to size at once: grown item by item, a plan of 200,000 items passes through twice
    // its memory.
    items.reserve(size_t(count));
    for (qsizetype index = 0; index < count; ++index) {
        const int position = static_cast<int>(index) + 1;
        FileOperationItem item;
        std::optional<QUrl> destination;

        if (kind == OperationKind::newFolder) {
            if (!folder)
                return Error::invalid(QStringLiteral("Choose a location for the new folder."));
            const QString name = newName ? *newName : QStringLiteral("Untitled Folder");
            DOZI_TRY(OperationFiles::validateName(name));
            DOZI_TRY(fitsFolder(name.toUtf8(), *folder));
            destination = childUrl(*folder, name);
        } else {
            const QUrl source = *sources[size_t(index)];
            item.source = sources[size_t(index)];
            const Result<FileFingerprint> fingerprint = OperationFiles::fingerprint(source);
            DOZI_TRY(fingerprint);
            item.fingerprint = *fingerprint;

            const QByteArray sourceName = urlNameBytes(source);
            const QUrl ownFolder = parentUrl(source);
            const QUrl targetFolder = folder ? *folder : ownFolder;
            switch (kind) {
            case OperationKind::copy:
            case OperationKind::move:
                if (!folder)
                    return Error::invalid(QStringLiteral("Choose a destination folder."));
                destination = childUrlFromBytes(*folder, sourceName);
                break;
            case OperationKind::rename: {
                const QString name = sources.size() >= 2 ? expandTemplate(*newName, sourceName, position) : *newName;
                // A name may carry bytes that are not UTF-8 (kept from the item's own name).
                const QByteArray bytes = nameBytes(name);
                DOZI_TRY(OperationFiles::validateName(bytes));
                DOZI_TRY(fitsFolder(bytes, ownFolder));
                destination = childUrlFromBytes(ownFolder, bytes);
                break;
            }
            case OperationKind::duplicate:
                destination = childUrlFromBytes(targetFolder, sourceName);
                break;
            case OperationKind::alias:
                destination = childUrlFromBytes(targetFolder, derivedName(sourceName, " link", limitOf(targetFolder)));
                break;
            case OperationKind::compressZIP: {
                destination = childUrlFromBytes(targetFolder, derivedName(sourceName, ".zip", limitOf(targetFolder)));
                const SourceSurvey survey = SourceSurvey::of(source, {});
                if (!survey.special.isEmpty())
                    return specialEntry(survey.special);
                if (!survey.equivalentName.isEmpty())
                    return Error::unsupported(
                        QStringLiteral("“%1” has a neighbour whose name differs only in Unicode composition. Its archive "
                                       "could not be extracted again; rename one of them first.")
                            .arg(displayPath(survey.equivalentName)));
                if (!survey.link.isEmpty())
                    warnings.append(nameText(source)
                                    + QStringLiteral(" contains symbolic links. The archive will keep them as links, "
                                                     "which Dozi will not extract."));
                // Stored with their bytes as they are (ZIP's form for names in another encoding).
                if (!survey.notUtf8.isEmpty())
                    warnings.append(QStringLiteral("The name of “%1” is not valid UTF-8. The archive will keep its "
                                                   "bytes as they are, which Dozi will not extract.")
                                        .arg(displayPath(survey.notUtf8)));
                break;
            }
            case OperationKind::extractZIP: {
                destination = childUrlFromBytes(targetFolder, PathKeys::baseName(sourceName));
                // Names that differ only in case or composition collide only where the
                // destination's file system folds them.
                // The archiver writes names in composed form, so composition always folds.
                const DestinationProbe probe = DestinationProbe::of(targetFolder);
                DOZI_TRY(SafeArchiveService().validate(source, {}, {probe.foldsCase, true}));
                break;
            }
            case OperationKind::trash:
            case OperationKind::tags:
            case OperationKind::newFolder:
                break;
            }

            DOZI_TRY(checkCopiedTree(kind, source, destination, folder, warnings, probes));

            const bool copying = kind == OperationKind::copy || kind == OperationKind::duplicate;
            const bool atSource = destination && pathBytes(*destination) == pathBytes(source);
            // 6.3 Already there.
            if (destination && !copying && atSource)
                return Error::invalid(nameText(source) + QStringLiteral(" is already at that location."));
            // 6.4 A folder into itself, also through a link (both sides are resolved).
            if (destination && fingerprint->kind == QLatin1String("directory") && !(copying && atSource)) {
                const QByteArray target = pathBytes(standardized(*destination));
                const QByteArray own = pathBytes(standardized(source));
                if (target == own || startsWithFolder(target, own) || insideByIdentity(*destination, *fingerprint))
                    return Error::invalid(
                        QStringLiteral("A folder cannot be placed inside itself, including through a symbolic link."));
            }
        }

        if (destination) {
            // 6.5 Is the destination taken?
            bool checkDisk = true;
            if (kind == OperationKind::rename && pathBytes(*destination) != pathBytes(*item.source)
                && PathKeys::destinationKey(*destination) == PathKeys::destinationKey(*item.source)
                && PathKeys::namesItemItself(*destination, item.fingerprint->identity))
                checkDisk = false; // the new spelling reaches the item itself
            bool isTaken = false;
            if (checkDisk) {
                struct stat st {};
                isTaken = ::lstat(pathBytes(*destination).constData(), &st) == 0;
            }
            isTaken = isTaken || taken.contains(*destination);

            // 6.6 The policy.
            if (isTaken) {
                switch (collision) {
                case CollisionPolicy::keepBoth: {
                    const QUrl replacement = availableName(*destination, taken);
                    warnings.append(QStringLiteral("Keep both: ") + nameText(*destination)
                                    + QStringLiteral(" will be saved as ") + nameText(replacement) + QStringLiteral("."));
                    destination = replacement;
                    break;
                }
                case CollisionPolicy::skip:
                    item.skipReason =
                        QStringLiteral("A file named ") + nameText(*destination) + QStringLiteral(" already exists.");
                    break;
                case CollisionPolicy::fail:
                    return Error::collision(nameText(*destination)
                                            + QStringLiteral(" already exists. Choose Keep Both or Skip."));
                }
            }
            // 6.7 Reserve; 6.8 the receiving folder's identity.
            taken.insert(*destination);
            const Result<QString> parentIdentity = OperationFiles::identity(parentUrl(*destination));
            DOZI_TRY(parentIdentity);
            item.destination = destination;
            // Items bound for one folder share its identity's text.
            if (sharedParentIdentity != *parentIdentity)
                sharedParentIdentity = *parentIdentity;
            item.destinationParentIdentity = sharedParentIdentity;
        }

        // 6.9 The tags before the change.
        if (kind == OperationKind::tags) {
            const Result<QStringList> names = FileTagMetadata::names(*item.source);
            DOZI_TRY(names);
            item.originalTags = *names;
        }

        item.id = QUuid::createUuid();
        items.push_back(std::move(item));
    }

    // 7. Warnings about the whole plan.
    if (kind == OperationKind::compressZIP && sources.size() >= 2)
        warnings.append(QStringLiteral("Each selected item will be saved in its own ZIP archive."));
    if (kind == OperationKind::move) {
        for (const FileOperationItem& item : items) {
            if (!item.source || !item.destination)
                continue;
            struct stat source {};
            struct stat parent {};
            const bool sourceKnown = ::lstat(pathBytes(*item.source).constData(), &source) == 0;
            const bool parentKnown = ::lstat(pathBytes(parentUrl(*item.destination)).constData(), &parent) == 0;
            if (sourceKnown != parentKnown || (sourceKnown && source.st_dev != parent.st_dev)) {
                warnings.append(QStringLiteral(
                    "This move crosses volumes. After verification, originals will be kept in the system Trash for recovery."));
                break;
            }
        }
    }

    // 8. The plan.
    FileOperationPlan plan;
    plan.id = id;
    plan.kind = kind;
    plan.items = std::move(items);
    plan.createdAt = Date::now();
    plan.warnings = warnings;
    plan.tags = normalizedTags(tags);
    plan.collision = collision;
    return plan;
}

} // namespace dozi
