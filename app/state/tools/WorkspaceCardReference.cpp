#include "state/tools/WorkspaceCardReference.h"

#include "common/FileUrl.h"
#include "listing/DirectoryService.h"
#include "platform/FileSystemLanes.h"
#include "state/window/PaneModel.h"

#include <QStringList>

#include <condition_variable>
#include <mutex>

#include <pwd.h>
#include <unistd.h>

namespace dozi {

namespace {

const QString separator = QStringLiteral(" \u203A ");

QString readable(const QString& rest) { return QString(rest).replace(QLatin1Char('/'), separator); }

QString withoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString parentPath(const QString& path)
{
    const QString trimmed = withoutTrailingSlash(path);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : trimmed.left(slash);
}

QStringList removablePrefixes(const QString& user)
{
    QStringList prefixes;
    if (!user.isEmpty())
        prefixes << QStringLiteral("/media/") + user + QLatin1Char('/')
                 << QStringLiteral("/run/media/") + user + QLatin1Char('/');
    prefixes << QStringLiteral("/mnt/");
    return prefixes;
}

} // namespace

QString WorkspaceCardReference::status() const
{
    if (!entry)
        return isOnRemovableVolume(url.path(), currentUserName()) ? QStringLiteral("Offline or unavailable")
                                                                  : QStringLiteral("Unavailable reference");
    if (entry->isDownloading)
        return QStringLiteral("Downloading");
    switch (entry->availability) {
    case FileAvailability::local:
        return QStringLiteral("On this computer");
    case FileAvailability::notDownloaded:
        return QStringLiteral("Cloud only");
    case FileAvailability::unavailable:
        break;
    }
    return QStringLiteral("Unavailable");
}

QString WorkspaceCardReference::statusSymbol() const
{
    if (!entry)
        return isOnRemovableVolume(url.path(), currentUserName()) ? QStringLiteral("externaldrive.badge.exclamationmark")
                                                                  : QStringLiteral("exclamationmark.triangle");
    if (entry->isDownloading)
        return QStringLiteral("arrow.down.circle");
    switch (entry->availability) {
    case FileAvailability::local:
        return QStringLiteral("checkmark.circle");
    case FileAvailability::notDownloaded:
        return QStringLiteral("icloud");
    case FileAvailability::unavailable:
        break;
    }
    return QStringLiteral("exclamationmark.triangle");
}

bool WorkspaceCardReference::isOnRemovableVolume(const QString& path, const QString& user)
{
    for (const QString& prefix : removablePrefixes(user))
        if (path.startsWith(prefix))
            return true;
    return false;
}

QString WorkspaceCardReference::currentUserName()
{
    static const QString name = [] {
        const passwd* account = getpwuid(geteuid());
        return account && account->pw_name ? QString::fromLocal8Bit(account->pw_name) : QString();
    }();
    return name;
}

QString WorkspaceCardReference::sourceLabel(const QUrl& url, const QString& home)
{
    return sourceLabel(url, home, currentUserName());
}

QString WorkspaceCardReference::sourceLabel(const QUrl& url, const QString& home, const QString& user)
{
    const QString parent = parentPath(url.path());
    const QString h = withoutTrailingSlash(home);
    const QString cloudDrive = h + QStringLiteral("/Library/Mobile Documents/com~apple~CloudDocs");
    if (parent == cloudDrive || parent.startsWith(cloudDrive + QLatin1Char('/')))
        return QStringLiteral("iCloud Drive") + readable(parent.mid(cloudDrive.size()));
    const QString cloudStorage = h + QStringLiteral("/Library/CloudStorage/");
    if (parent.startsWith(cloudStorage))
        return readable(parent.mid(cloudStorage.size()));
    for (const QString& prefix : removablePrefixes(user))
        if (parent.startsWith(prefix))
            return readable(parent.mid(prefix.size()));
    if (parent.startsWith(h + QLatin1Char('/')))
        return readable(parent.mid(h.size() + 1));
    return parent;
}

WorkspaceSection workspaceSection(const WorkspaceCardReference& reference)
{
    if (!reference.entry)
        return WorkspaceSection::unavailable;
    if (reference.entry->isNavigable())
        return WorkspaceSection::folders;
    return reference.entry->kind == FileKind::document ? WorkspaceSection::documents : WorkspaceSection::pinnedFiles;
}

QString workspaceSectionTitle(WorkspaceSection section)
{
    switch (section) {
    case WorkspaceSection::folders:
        return QStringLiteral("Folders");
    case WorkspaceSection::documents:
        return QStringLiteral("Documents");
    case WorkspaceSection::pinnedFiles:
        return QStringLiteral("Pinned Files");
    case WorkspaceSection::unavailable:
        break;
    }
    return QStringLiteral("Unavailable References");
}

WorkspaceAvailabilityCounts workspaceAvailability(const std::vector<WorkspaceCardReference>& references)
{
    WorkspaceAvailabilityCounts counts;
    for (const WorkspaceCardReference& reference : references) {
        if (!reference.entry || reference.entry->availability == FileAvailability::unavailable)
            ++counts.unavailable;
        else if (reference.entry->availability == FileAvailability::local)
            ++counts.local;
        else
            ++counts.cloudOnly;
    }
    return counts;
}

std::vector<WorkspaceCardReference> filterWorkspaceReferences(const std::vector<WorkspaceCardReference>& references,
                                                              const QString& query)
{
    if (query.isEmpty())
        return references;
    std::vector<WorkspaceCardReference> kept;
    for (const WorkspaceCardReference& reference : references)
        if (reference.url.path().contains(query, Qt::CaseInsensitive))
            kept.push_back(reference);
    return kept;
}

std::optional<std::vector<WorkspaceCardReference>> checkWorkspaceReferences(const std::vector<QUrl>& urls,
                                                                            const CancellationFlag& cancellation,
                                                                            std::chrono::milliseconds wait)
{
    if (cancellation.isCancelled())
        return std::nullopt;
    // The reads, filled in as they answer; shared with reads that may answer after the wait.
    struct Reads {
        std::mutex mutex;
        std::condition_variable answered;
        std::vector<std::optional<Result<FileEntry>>> found;
        size_t count = 0;
    };
    auto reads = std::make_shared<Reads>();
    reads->found.resize(urls.size());
    for (size_t i = 0; i < urls.size(); ++i) {
        const QUrl url = urls[i];
        FileSystemLanes::shared().start(
            url,
            [reads, i, url] {
                Result<FileEntry> read = DirectoryService::entry(url);
                std::lock_guard lock(reads->mutex);
                reads->found[i] = std::move(read);
                ++reads->count;
                reads->answered.notify_all();
            },
            cancellation);
    }
    std::unique_lock lock(reads->mutex);
    reads->answered.wait_for(lock, wait, [&] { return reads->count == urls.size() || cancellation.isCancelled(); });
    if (cancellation.isCancelled())
        return std::nullopt;
    std::vector<WorkspaceCardReference> checked;
    checked.reserve(urls.size());
    for (size_t i = 0; i < urls.size(); ++i) {
        const std::optional<Result<FileEntry>>& read = reads->found[i];
        if (!read)
            checked.push_back({urls[i], std::nullopt, PaneModel::notAnsweringText(urls[i])});
        else if (read->ok())
            checked.push_back({urls[i], read->value(), std::nullopt});
        else
            checked.push_back({urls[i], std::nullopt, read->error().text()});
    }
    return checked;
}

} // namespace dozi
