#include "downloads/TidyPlanner.h"

#include "common/FileUrl.h"
#include "execution/PathKeys.h"
#include "common/ListingWorkers.h"
#include "listing/NameSort.h"
#include "platform/UniqueFd.h"

#include <QSet>

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <sys/stat.h>

namespace dozi {

namespace {

const QString symbolicLinkReason = QStringLiteral("Symbolic links stay in place.");
const QString folderReason = QStringLiteral("Folders stay in place.");
const QString notDownloadedReason = QStringLiteral("This file has not been downloaded.");
const QString downloadReason = QStringLiteral("An active or incomplete download stays in place.");
const QString readOnlyReason = QStringLiteral("This file is read-only.");
const QString filedReason = QStringLiteral("Already in its destination.");


// The first of the exclusion tests that holds for the entry, before its target is known.
const QString* exclusionReason(const FileEntry& entry)
{
    if (entry.isSymbolicLink)
        return &symbolicLinkReason;
    if (entry.isDirectory || entry.isPackage)
        return &folderReason;
    if (entry.availability != FileAvailability::local)
        return &notDownloadedReason;
    if (entry.isDownloading || TidyPlanner::hasPartialDownloadExtension(entry.name))
        return &downloadReason;
    if (!entry.isWritable)
        return &readOnlyReason;
    return nullptr;
}

// The item's name as the target gets it: the listed name, except where the name on disk is
// not valid UTF-8 and the listed name is a lossy reading of it; then the URL's exact bytes
// are kept, so the move does not rename the item.
QByteArray targetName(const FileEntry& entry)
{
    if (entry.name.contains(QChar::ReplacementCharacter)) {
        const QByteArray bytes = urlNameBytes(entry.url());
        if (!isValidUtf8(bytes) && QString::fromUtf8(bytes) == entry.name)
            return bytes;
    }
    return entry.name.toUtf8();
}

bool isPlainName(const QByteArray& name) { return !name.isEmpty() && name != "." && name != ".." && !name.contains('/'); }

// A path that standardising could change: an empty, "." or ".." component or a trailing "/".
bool mayBeUnstandard(const QByteArray& path)
{
    return path.contains("//") || path.contains("/./") || path.contains("/../") || path.endsWith("/.")
           || path.endsWith("/..") || (path.size() > 1 && path.endsWith('/'));
}

// The entry's own path in standard form, as bytes.
QByteArray standardPath(const QUrl& url)
{
    const QByteArray path = pathBytes(url);
    return mayBeUnstandard(path) ? pathBytes(standardized(url)) : path;
}

// Anything at the path counts, a symbolic link included (dangling or not): a link named like
// the target makes the place taken, whatever it points to.
bool isTaken(const QByteArray& target)
{
    struct stat status;
    return ::lstat(target.constData(), &status) == 0;
}

// The item as it is now, not as the listing saw it: a listed file swapped for a folder or a
// link since must not be planned as a file. The entry's folder is pinned once per run and
// the item looked at through it without following a link. Answers the exclusion the item's
// present type calls for; an item that cannot be looked at is left to the engine, which
// refuses a source that is gone.
class FreshCheck {
public:
    const QString* reason(const FileEntry& entry)
    {
        const QByteArray path = pathBytes(entry.url());
        const qsizetype slash = path.lastIndexOf('/');
        const QByteArray folder = slash <= 0 ? QByteArray("/") : path.left(slash);
        const QByteArray name = path.mid(slash + 1);
        if (folder != folderPath_) {
            folderPath_ = folder;
            folder_.reset(::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        }
        struct stat status {};
        if (!folder_ || name.isEmpty() || ::fstatat(folder_.get(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            return nullptr;
        if (S_ISLNK(status.st_mode))
            return &symbolicLinkReason;
        if (S_ISDIR(status.st_mode))
            return &folderReason;
        return nullptr;
    }

private:
    QByteArray folderPath_;
    UniqueFd folder_;
};

// Entries placed together on one thread: enough to be worth handing over.
constexpr size_t placementRun = 512;

// What one entry comes to before the claims are settled: a reason to stay, or a target with
// whether it is taken and, if not, its claim key.
struct Placement {
    const QString* reason = nullptr;
    QUrl target;
    bool taken = false;
    QString key;
};

} // namespace

QString TidyPlanner::kindFolderName(FileKind kind)
{
    static const std::array<QString, 8> names{
        QStringLiteral("Folders"),  QStringLiteral("Images"),   QStringLiteral("Documents"),
        QStringLiteral("Video"),    QStringLiteral("Audio"),    QStringLiteral("Archives"),
        QStringLiteral("Installers"), QStringLiteral("Other")};
    return names[size_t(kind.value())];
}

bool TidyPlanner::hasPartialDownloadExtension(QStringView name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    const QStringView extension = name.mid(dot + 1);
    for (const char* partial : {"crdownload", "download", "part", "partial", "tmp"})
        if (extension.compare(QLatin1String(partial), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

TidyPlan TidyPlanner::plan(const std::vector<FileEntry>& entries, const QUrl& destination)
{
    std::vector<const FileEntry*> pointers;
    pointers.reserve(entries.size());
    for (const FileEntry& entry : entries)
        pointers.push_back(&entry);
    const std::vector<size_t> order = NameSort::order(pointers);

    // Targets are built as bytes: a kind folder's standard path, "/" and a plain name make a
    // standard path as they stand.
    const QByteArray base = pathBytes(standardized(destination));
    std::array<QByteArray, 8> kindFolders;
    for (FileKind kind : FileKind::allCases())
        kindFolders[size_t(kind.value())] =
            (base == "/" ? QByteArray() : base) + '/' + kindFolderName(kind).toUtf8();

    // Each entry's reason or target, its existence test and its claim key are its own: they
    // are worked out on the listing's threads, a run of entries at a time. Only the claims,
    // which depend on the proposals before, are settled in order afterwards.
    std::vector<Placement> placements(order.size());
    const auto place = [&](size_t position, FreshCheck& fresh) {
        Placement& placement = placements[position];
        const FileEntry& entry = entries[order[position]];
        if ((placement.reason = exclusionReason(entry)) || (placement.reason = fresh.reason(entry)))
            return;
        const QByteArray name = targetName(entry);
        QByteArray targetPath = kindFolders[size_t(entry.kind.value())] + '/' + name;
        if (!isPlainName(name))
            targetPath = pathBytes(fileUrlFromBytes(targetPath));
        if (standardPath(entry.url()) == targetPath) {
            placement.reason = &filedReason;
            return;
        }
        placement.target = fileUrlFromBytes(targetPath);
        placement.taken = isTaken(targetPath);
        if (!placement.taken)
            placement.key = PathKeys::destinationKey(placement.target);
    };
    const size_t runs = (order.size() + placementRun - 1) / placementRun;
    ListingWorkers::forEach(
        runs,
        [&](size_t run) {
            const size_t end = std::min(order.size(), (run + 1) * placementRun);
            FreshCheck fresh;
            for (size_t position = run * placementRun; position < end; ++position)
                place(position, fresh);
        },
        ListingWorkers::Grain::coarse);

    TidyPlan plan;
    plan.proposals.reserve(entries.size());
    QSet<QString> claimed;
    claimed.reserve(qsizetype(entries.size()));
    for (size_t position = 0; position < order.size(); ++position) {
        Placement& placement = placements[position];
        const FileEntry& entry = entries[order[position]];
        if (placement.reason) {
            plan.exclusions.push_back(TidyExclusion{entry.url(), *placement.reason});
            continue;
        }
        bool hasCollision = true;
        if (!placement.taken) {
            const qsizetype before = claimed.size();
            claimed.insert(placement.key);
            hasCollision = claimed.size() == before;
        }
        plan.proposals.push_back(TidyProposal{entry.url(), std::move(placement.target), entry.kind, hasCollision});
    }
    return plan;
}

} // namespace dozi
