#include "platform/FileManagerBus.h"

#include "state/window/AppModel.h"
#include "state/services/DoziServices.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

namespace dozi {

std::unique_ptr<FileManagerBus> FileManagerBus::start(Open open)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return nullptr;
    std::unique_ptr<FileManagerBus> service(new FileManagerBus(std::move(open)));
    if (!bus.registerObject(objectPath, service.get(), QDBusConnection::ExportScriptableSlots))
        return nullptr;
    service->registered_ = true;
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
        serviceName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered)
        return nullptr;
    service->owned_ = true;
    return service;
}

FileManagerBus::~FileManagerBus() { release(); }

void FileManagerBus::release()
{
    if (!registered_)
        return;
    registered_ = false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (owned_ && bus.interface())
        bus.interface()->unregisterService(serviceName);
    bus.unregisterObject(objectPath);
}

std::optional<QUrl> FileManagerBus::acceptedURL(const QString& uri)
{
    if (!uri.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return std::nullopt;
    return DoziServices::fileURL(uri);
}

void FileManagerBus::openEach(const QStringList& uris, const std::optional<FileCommand>& command)
{
    for (const QString& uri : uris)
        if (const std::optional<QUrl> url = acceptedURL(uri))
            open_(*url, command);
}

void FileManagerBus::ShowFolders(const QStringList& uris, const QString&) { openEach(uris, std::nullopt); }

void FileManagerBus::ShowItems(const QStringList& uris, const QString&) { openEach(uris, std::nullopt); }

void FileManagerBus::ShowItemProperties(const QStringList& uris, const QString&)
{
    openEach(uris, FileCommand::make(FileCommand::Kind::info));
}

} // namespace dozi
