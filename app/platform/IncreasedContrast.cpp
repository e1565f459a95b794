#include "platform/IncreasedContrast.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QVariant>

namespace dozi {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString contrastKey = QStringLiteral("contrast");

std::optional<bool>& overridden()
{
    static std::optional<bool> value;
    return value;
}

// Unwraps the portal's variant-in-variant answer.
uint contrastValue(QVariant value)
{
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value.toUInt();
}

class PortalContrast : public QObject {
    Q_OBJECT

public:
    PortalContrast()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return;
        QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface,
                                                           QStringLiteral("Read"));
        call << appearanceNamespace << contrastKey;
        // A short wait: a missing or hung portal must not stall the first paint.
        const QDBusMessage reply = bus.call(call, QDBus::Block, 300);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            high = contrastValue(reply.arguments().constFirst()) == 1;
        bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                    SLOT(settingChanged(QString, QString, QDBusVariant)));
    }
    bool high = false;

public Q_SLOTS:
    void settingChanged(const QString& space, const QString& key, const QDBusVariant& value)
    {
        if (space == appearanceNamespace && key == contrastKey)
            high = contrastValue(value.variant()) == 1;
    }
};

} // namespace

bool IncreasedContrast::enabled()
{
    if (overridden())
        return *overridden();
    static PortalContrast* portal = new PortalContrast;
    return portal->high;
}

void IncreasedContrast::setOverride(std::optional<bool> value) { overridden() = value; }

} // namespace dozi

#include "IncreasedContrast.moc"
