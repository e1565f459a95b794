#include "state/application/SystemIntegration.h"

#include "state/services/MainThread.h"

#include <QPointer>
#include <QScopeGuard>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

namespace dozi {

namespace {

struct Change {
    std::optional<QString> before;
    Status written;
    std::optional<QString> after;
    bool refused = false;
};

} // namespace

SystemIntegration::SystemIntegration(std::shared_ptr<UserDefaults> defaults, Desktop desktop, QObject* parent)
    : QObject(parent), defaults_(std::move(defaults)), desktop_(std::move(desktop))
{
    refresh();
}

void SystemIntegration::setIsDefaultFolderApp(bool value)
{
    if (isDefaultFolderApp_ == value)
        return;
    isDefaultFolderApp_ = value;
    Q_EMIT isDefaultFolderAppChanged();
}

void SystemIntegration::setMessage(const QString& value)
{
    message_ = value;
    Q_EMIT messageChanged();
}

QFuture<void> SystemIntegration::refresh()
{
    std::shared_ptr<FolderHandlers> handlers = desktop_.handlers;
    if (!handlers)
        return QtFuture::makeReadyFuture();
    const TaskCompletion completion;
    const quint64 refresh = ++refreshesStarted_;
    const quint64 changesSeen = changesLanded_;
    whenFinished(QtConcurrent::run([handlers] { return handlers->defaultFolderHandler(); }), this,
                 [this, completion, refresh, changesSeen](const std::optional<QString>& handler) {
                     if (refresh == refreshesStarted_ && changesSeen == changesLanded_)
                         setIsDefaultFolderApp(handler == desktopEntryID);
                     completion.finish();
                 });
    return completion.future();
}

QFuture<void> SystemIntegration::makeDefault()
{
    std::shared_ptr<FolderHandlers> handlers = desktop_.handlers;
    if (!handlers)
        return QtFuture::makeReadyFuture();
    const TaskCompletion completion;
    QFuture<Change> work = QtConcurrent::run([handlers] {
        Change change;
        change.before = handlers->defaultFolderHandler();
        if (!handlers->isInstalled(desktopEntryID)) {
            change.refused = true;
            return change;
        }
        change.written = handlers->setUserFolderHandler(desktopEntryID);
        if (change.written.ok())
            change.after = handlers->defaultFolderHandler();
        return change;
    });
    whenFinished(work, this, [this, completion](const Change& change) {
        // Callers waiting on the outcome see it once the state is set, whichever way this ends.
        const auto finished = qScopeGuard([&completion] { completion.finish(); });
        // The handler before is remembered whatever comes of the attempt.
        if (change.before && *change.before != desktopEntryID)
            defaults_->setValue(previousKey, *change.before);
        if (change.refused) {
            setMessage(notInstalled);
            return;
        }
        if (!change.written.ok()) {
            setMessage(change.written.error().text());
            return;
        }
        ++changesLanded_;
        setIsDefaultFolderApp(change.after == desktopEntryID);
        setMessage(isDefaultFolderApp_ ? madeDefault : keptExisting);
    });
    return completion.future();
}

QFuture<void> SystemIntegration::restoreDefault()
{
    std::shared_ptr<FolderHandlers> handlers = desktop_.handlers;
    if (!handlers)
        return QtFuture::makeReadyFuture();
    const std::optional<QString> previous = defaults_->stringValue(previousKey);
    const TaskCompletion completion;
    QFuture<Change> work = QtConcurrent::run([handlers, previous] {
        Change change;
        // A vanished application falls back to the system's own default.
        if (previous && !previous->isEmpty() && *previous != desktopEntryID && handlers->isInstalled(*previous))
            change.written = handlers->setUserFolderHandler(*previous);
        else
            change.written = handlers->removeUserFolderHandler(desktopEntryID);
        if (change.written.ok())
            change.after = handlers->defaultFolderHandler();
        return change;
    });
    whenFinished(work, this, [this, completion](const Change& change) {
        // Callers waiting on the outcome see it once the state is set, whichever way this ends.
        const auto finished = qScopeGuard([&completion] { completion.finish(); });
        if (!change.written.ok()) {
            setMessage(change.written.error().text());
            return;
        }
        ++changesLanded_;
        setIsDefaultFolderApp(change.after == desktopEntryID);
        if (!isDefaultFolderApp_)
            defaults_->remove(previousKey);
        setMessage(restored);
    });
    return completion.future();
}

QStringList SystemIntegration::desktopSettingsCommand(const QString& currentDesktop)
{
    const QStringList desktops = currentDesktop.toUpper().split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (desktops.contains(QLatin1String("GNOME")))
        return {QStringLiteral("gnome-control-center"), QStringLiteral("background")};
    if (desktops.contains(QLatin1String("XFCE")))
        return {QStringLiteral("xfdesktop-settings")};
    return {};
}

QStringList SystemIntegration::accessibilitySettingsCommand(const QString& currentDesktop)
{
    const QStringList desktops = currentDesktop.toUpper().split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (desktops.contains(QLatin1String("GNOME")))
        return {QStringLiteral("gnome-control-center"), QStringLiteral("universal-access")};
    if (desktops.contains(QLatin1String("KDE")))
        return {QStringLiteral("systemsettings"), QStringLiteral("kcm_access")};
    if (desktops.contains(QLatin1String("XFCE")))
        return {QStringLiteral("xfce4-accessibility-settings")};
    return {};
}

void SystemIntegration::openDesktopSettings()
{
    startSettings(desktopSettingsCommand(desktop_.currentDesktop));
}

void SystemIntegration::openAccessibilitySettings()
{
    startSettings(accessibilitySettingsCommand(desktop_.currentDesktop));
}

void SystemIntegration::startSettings(QStringList command)
{
    if (command.isEmpty() || !desktop_.startDetached)
        return;
    const QString program = command.takeFirst();
    // A missing settings program does nothing.
    (void)desktop_.startDetached(program, command);
}

bool SystemIntegration::isServerScheme(const QString& scheme)
{
    static const QStringList schemes{QStringLiteral("smb"), QStringLiteral("sftp"), QStringLiteral("ftp"),
                                     QStringLiteral("dav"), QStringLiteral("davs"), QStringLiteral("nfs")};
    return schemes.contains(scheme.toLower());
}

std::optional<QString> SystemIntegration::serverAddress(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || !isServerScheme(url.scheme()))
        return std::nullopt;
    if (url.host().isEmpty())
        return std::nullopt;
    return url.toString();
}

void SystemIntegration::connectToServer()
{
    if (!desktop_.prompt)
        return;
    const std::optional<QString> answer = desktop_.prompt->askForAddress();
    if (!answer)
        return;
    const std::optional<QString> address = serverAddress(*answer);
    if (!address) {
        desktop_.prompt->showInvalidAddress();
        return;
    }
    if (desktop_.mounter)
        desktop_.mounter->open(*address);
}

} // namespace dozi
