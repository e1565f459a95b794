// A stand-in for the desktop portal's settings on a private session bus: Read answers from a
// table given on the command line ("namespace/key=uint:N" or "namespace/key=bool:true"), and
// the test's own Set call changes a value and emits SettingChanged as the portal does.
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QHash>
#include <QTextStream>

namespace {

QVariant parseValue(const QString& text)
{
    const QString type = text.section(QLatin1Char(':'), 0, 0);
    const QString value = text.section(QLatin1Char(':'), 1);
    if (type == QLatin1String("bool"))
        return value == QLatin1String("true");
    return value.toUInt();
}

class Settings : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    QHash<QString, QVariant> values;

public Q_SLOTS:
    // The portal's old call wraps the value in one more variant.
    QDBusVariant Read(const QString& nameSpace, const QString& key, const QDBusMessage& message)
    {
        const QString name = nameSpace + QLatin1Char('/') + key;
        if (!values.contains(name)) {
            QDBusConnection::sessionBus().send(message.createErrorReply(
                QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("Requested setting not found")));
            return {};
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(values.value(name))));
    }
    // Not the portal's: the test's way of changing a setting.
    void Set(const QString& nameSpace, const QString& key, const QString& value)
    {
        const QVariant parsed = parseValue(value);
        values.insert(nameSpace + QLatin1Char('/') + key, parsed);
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.Settings"),
                                                         QStringLiteral("SettingChanged"));
        signal << nameSpace << key << QVariant::fromValue(QDBusVariant(parsed));
        QDBusConnection::sessionBus().send(signal);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Settings settings;
    for (const QString& argument : app.arguments().mid(1)) {
        const QString name = argument.section(QLatin1Char('='), 0, 0);
        settings.values.insert(name, parseValue(argument.section(QLatin1Char('='), 1)));
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &settings,
                            QDBusConnection::ExportAllSlots)
        || !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        QTextStream(stderr) << "fake portal: " << bus.lastError().message() << Qt::endl;
        return 1;
    }
    return app.exec();
}

#include "FakePortal.moc"
