#include "downloads/TidyPlanner.h"

#include "common/FileUrl.h"
#include "execution/PathKeys.h"
#include "listing/NameSort.h"

#include <QSet>

#include <array>
#include <sys/stat.h>

namespace dozi {

namespace {

const QString symbolicLinkReason = QStringLiteral("Symbolic links stay in place.");
const QString folderReason = QStringLiteral("Folders and app packages stay in place.");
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
    if (entry.isDownloading || TidyPlanner::hasPartialDownloadExtension(entry.url()))
        return &downloadReason;
    if (!entry.isWritable)
        return &readOnlyReason;
    return nullptr;
}

// The target inside the kind folder. The name is the listed one; where the item's name on
// disk is not valid UTF-8 the listed name is a lossy reading of it, so the exact bytes of the
// URL are kept instead and the move does not rename the item.
QUrl targetIn(const QUrl& kindFolder, const FileEntry& entry)
{
    const QByteArray nameBytes = urlNameBytes(entry.url());
    const bool lossyName = !isValidUtf8(nameBytes) && QString::fromUtf8(nameBytes) == entry.name;
    return standardized(lossyName ? childUrlFromBytes(kindFolder, nameBytes) : childUrl(kindFolder, entry.name));
}

// Anything at the path counts, a symbolic link included (dangling or not): a link named like
// the target makes the place taken, whatever it points to.
bool isTaken(const QUrl& target)
{
    struct stat status;
    return ::lstat(pathBytes(target).constData(), &status) == 0;
}

} // namespace

QString TidyPlanner::kindFolderName(FileKind kind)
{
    static const std::array<QString, 8> names{
        QStringLiteral("Folders"),  QStringLiteral("Images"),   QStringLiteral("Documents"),
        QStringLiteral("Video"),    QStringLiteral("Audio"),    QStringLiteral("Archives"),
        QStringLiteral("Installers"), QStringLiteral("Other")};
    return names[size_t(kind.value())];
}

bool TidyPlanner::hasPartialDownloadExtension(const QUrl& url)
{
    const QString name = urlName(url);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    const QStringView extension = QStringView(name).mid(dot + 1);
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

    std::array<QUrl, 8> kindFolders;
    for (FileKind kind : FileKind::allCases())
        kindFolders[size_t(kind.value())] = childUrl(destination, kindFolderName(kind));

    TidyPlan plan;
    QSet<QString> claimed;
    for (size_t index : order) {
        const FileEntry& entry = entries[index];
        if (const QString* reason = exclusionReason(entry)) {
            plan.exclusions.push_back(TidyExclusion{entry.url(), *reason});
            continue;
        }
        const QUrl target = targetIn(kindFolders[size_t(entry.kind.value())], entry);
        if (pathBytes(target) == pathBytes(standardized(entry.url()))) {
            plan.exclusions.push_back(TidyExclusion{entry.url(), filedReason});
            continue;
        }
        bool hasCollision = true;
        if (!isTaken(target)) {
            const QString key = PathKeys::destinationKey(target);
            hasCollision = claimed.contains(key);
            claimed.insert(key);
        }
        plan.proposals.push_back(TidyProposal{entry.url(), target, entry.kind, hasCollision});
    }
    return plan;
}

} // namespace dozi
