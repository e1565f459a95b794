#include "platform/DesktopPortalSettings.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QThreadPool>

#include <mutex>

namespace dozi {

namespace {

// A portal that is slow to start must not hold the first window for long.
constexpr int readTimeoutMs = 1000;

} // namespace

QVariant unwrapPortalValue(QVariant value)
{
    // Read answers a variant inside a variant; ReadOne and SettingChanged one level less.
    for (int depth = 0; depth < 3; ++depth) {
        if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
            value = value.value<QDBusVariant>().variant();
        else if (value.userType() == qMetaTypeId<QDBusArgument>()) {
            const QDBusArgument argument = value.value<QDBusArgument>();
            if (argument.currentType() != QDBusArgument::VariantType)
                break;
            QDBusVariant inner;
            argument >> inner;
            value = inner.variant();
        } else
            break;
    }
    return value;
}

DesktopPortalSettings::DesktopPortalSettings(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus))
{
    if (bus_.isConnected())
        bus_.connect(service, path, interface, QStringLiteral("SettingChanged"), this,
                     SLOT(onSettingChanged(QDBusMessage)));
}

DesktopPortalSettings& DesktopPortalSettings::shared()
{
    static auto* settings = new DesktopPortalSettings(QDBusConnection::sessionBus());
    return *settings;
}

void DesktopPortalSettings::connectAhead()
{
    // Connecting waits for the bus's answer (without a bus, for an attempt to start one).
    static std::once_flag started;
    std::call_once(started, [] { QThreadPool::globalInstance()->start([] { (void)QDBusConnection::sessionBus(); }); });
}

std::optional<QVariant> DesktopPortalSettings::read(const QString& nameSpace, const QString& key) const
{
    if (!bus_.isConnected())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Read"));
    call << nameSpace << key;
    const QDBusMessage reply = bus_.call(call, QDBus::Block, readTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return unwrapPortalValue(reply.arguments().constFirst());
}

void DesktopPortalSettings::onSettingChanged(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() != 3 || arguments[0].typeId() != QMetaType::QString || arguments[1].typeId() != QMetaType::QString)
        return;
    Q_EMIT settingChanged(arguments[0].toString(), arguments[1].toString(), unwrapPortalValue(arguments[2]));
}

} // namespace dozi
