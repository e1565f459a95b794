#include "ui/window/SidebarPlaces.h"

#include "common/FileUrl.h"
#include "common/FutureContinuation.h"
#include "state/window/AppModel.h"
#include "ui/kit/DisplayNames.h"

#include <QPointer>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

namespace dozi {

QUrl applicationsFolder() { return QUrl::fromLocalFile(QStringLiteral("/usr/share/applications")); }

const std::array<SidebarTag, 6>& sidebarTags()
{
    static const std::array<SidebarTag, 6> tags{{
        {"Red", qRgb(0xFF, 0x3B, 0x30)},
        {"Orange", qRgb(0xFF, 0x95, 0x00)},
        {"Yellow", qRgb(0xFF, 0xCC, 0x00)},
        {"Green", qRgb(0x34, 0xC7, 0x59)},
        {"Blue", qRgb(0x00, 0x7A, 0xFF)},
        {"Purple", qRgb(0xAF, 0x52, 0xDE)},
    }};
    return tags;
}

QString favouriteTitle(const QUrl& favourite, const QUrl& home)
{
    return favourite == home ? QStringLiteral("Home") : placeName(favourite);
}

QString cloudTitle(const QUrl& folder)
{
    const QString name = lastPathComponent(folder);
    return name == QStringLiteral("com~apple~CloudDocs") ? QStringLiteral("iCloud Drive") : name;
}

QString volumeTitle(const QUrl& volume) { return folderDisplayName(volume); }

bool canEject(const QUrl& volume) { return volume.path() != QStringLiteral("/"); }

bool isShownFolder(const QUrl& location, const QUrl& entry, const std::optional<QUuid>& selectedWorkspace)
{
    return !selectedWorkspace && standardized(location) == standardized(entry);
}

QString workspaceSessionName(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

QUrl desktopDirectory(const QUrl& home)
{
    const QStringList desktops = QStandardPaths::standardLocations(QStandardPaths::DesktopLocation);
    return desktops.isEmpty() ? home : fileUrl(desktops.front());
}

QFuture<void> addCurrentFolderReference(AppModel* app, const QUuid& workspace)
{
    if (!app || !app->activePane())
        return QtFuture::makeReadyFuture();
    const QUrl folder = app->activePane()->location();
    std::shared_ptr<WorkspaceRepository> repository = app->workspaceRepository();
    QFuture<void> stored = QtConcurrent::run([repository, workspace, folder] {
        // As the active folder stands: no standardising, no duplicate check. A failure is not
        // shown; the reload shows what is stored.
        (void)repository->update(workspace, [&](Workspace& changed) { changed.references.push_back(folder); });
    });
    QPointer<AppModel> model(app);
    continueOn(app, stored, [model](const QFuture<void>&) {
        if (model)
            model->loadLibrary();
    });
    return stored;
}

QFuture<void> removeWorkspace(AppModel* app, const QUuid& workspace)
{
    if (!app)
        return QtFuture::makeReadyFuture();
    std::shared_ptr<WorkspaceRepository> repository = app->workspaceRepository();
    QFuture<Status> removed = QtConcurrent::run([repository, workspace] { return repository->remove(workspace); });
    QPointer<AppModel> model(app);
    continueOn(app, removed, [model](const QFuture<Status>& done) {
        if (!model || done.resultCount() == 0)
            return;
        const Status status = done.result();
        if (status.ok())
            model->loadLibrary();
        else
            model->setErrorMessage(status.error().text());
    });
    return QFuture<void>(removed);
}

QFuture<void> removeDamagedWorkspace(AppModel* app, const QString& key)
{
    if (!app)
        return QtFuture::makeReadyFuture();
    std::shared_ptr<WorkspaceRepository> repository = app->workspaceRepository();
    QFuture<Status> removed = QtConcurrent::run([repository, key] { return repository->removeDamaged(key); });
    QPointer<AppModel> model(app);
    continueOn(app, removed, [model](const QFuture<Status>& done) {
        if (!model || done.resultCount() == 0)
            return;
        const Status status = done.result();
        if (status.ok())
            model->loadLibrary();
        else
            model->setErrorMessage(status.error().text());
    });
    return QFuture<void>(removed);
}

} // namespace dozi
