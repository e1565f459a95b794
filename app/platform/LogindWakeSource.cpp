#include "platform/LogindWakeSource.h"

#include <QDBusConnection>

namespace dozi {

LogindWakeSource::LogindWakeSource(QObject* parent) : WakeSource(parent)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                SLOT(prepareForSleep(bool)));
}

void LogindWakeSource::prepareForSleep(bool starting)
{
    if (!starting)
        Q_EMIT didWake();
}

} // namespace dozi
