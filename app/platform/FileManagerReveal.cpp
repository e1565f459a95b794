#include "platform/FileManagerReveal.h"

#include "common/FileUrl.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>

namespace dozi {

void FileManagerReveal::openFolder(const QUrl& folder) { QDesktopServices::openUrl(folder); }

void FileManagerReveal::reveal(const QUrl& item, Fallback fallback)
{
    const QUrl parent = parentUrl(item);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        if (fallback)
            fallback(parent);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{item.toString(QUrl::FullyEncoded)} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [fallback, parent](QDBusPendingCallWatcher* finished) {
                         if (finished->isError() && fallback)
                             fallback(parent);
                         finished->deleteLater();
                     });
}

} // namespace dozi
