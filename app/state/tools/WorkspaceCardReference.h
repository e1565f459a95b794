#pragma once

#include "common/CancellationFlag.h"
#include "model/FileEntry.h"

#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>
#include <vector>

namespace dozi {

// One workspace reference with what its availability check read: the entry, or the read's
// error text when the item could not be read.
struct WorkspaceCardReference {
    QUrl url;
    std::optional<FileEntry> entry;
    std::optional<QString> error; // present exactly when `entry` is absent

    QString id() const { return url.path(); }
    QString status() const;
    QString statusSymbol() const;
    // A navigable folder (a package counts as a file).
    bool isRealFolder() const { return entry && entry->isNavigable(); }

    // Where the item lives, as a short readable path of its parent folder.
    static QString sourceLabel(const QUrl& url, const QString& home, const QString& user);
    static QString sourceLabel(const QUrl& url, const QString& home);
    // Under a removable mount (/media/<user>/, /run/media/<user>/, /mnt/): such a folder may be
    // just unplugged, so a missing item there reads as offline.
    static bool isOnRemovableVolume(const QString& path, const QString& user);
    // The login name of the process's user.
    static QString currentUserName();

    bool operator==(const WorkspaceCardReference& other) const = default;
};

// The section a reference is listed in on the workspace page, in page order.
enum class WorkspaceSection { folders, documents, pinnedFiles, unavailable };

WorkspaceSection workspaceSection(const WorkspaceCardReference& reference);
QString workspaceSectionTitle(WorkspaceSection section);

struct WorkspaceAvailabilityCounts {
    int local = 0;
    int cloudOnly = 0;
    int unavailable = 0;
    bool operator==(const WorkspaceAvailabilityCounts&) const = default;
};

WorkspaceAvailabilityCounts workspaceAvailability(const std::vector<WorkspaceCardReference>& references);

// The references whose path contains the query, case ignored; every one for an empty query.
// The query is used as typed (a single space is a filter).
std::vector<WorkspaceCardReference> filterWorkspaceReferences(const std::vector<WorkspaceCardReference>& references,
                                                              const QString& query);

// Reads each URL in the lane of the file system it leads into, and waits for the reads: a
// reference whose file system gives no answer within `wait` is shown as one that does not
// answer. Nothing is returned once `cancellation` is set (the caller drops that result).
inline constexpr std::chrono::milliseconds referenceAnswerWait{3000};
std::optional<std::vector<WorkspaceCardReference>> checkWorkspaceReferences(
    const std::vector<QUrl>& urls, const CancellationFlag& cancellation,
    std::chrono::milliseconds wait = referenceAnswerWait);

} // namespace dozi
