#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

namespace dozi {

// The desktop portal's settings (org.freedesktop.portal.Settings) on the session bus: one
// value read on request, and every change the portal announces.
class DesktopPortalSettings : public QObject {
    Q_OBJECT

public:
    static inline const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString interface = QStringLiteral("org.freedesktop.portal.Settings");

    explicit DesktopPortalSettings(QDBusConnection bus, QObject* parent = nullptr);
    // The process's reader on the session bus.
    static DesktopPortalSettings& shared();
    // Starts connecting to the session bus on a worker, so the first reader finds it ready.
    static void connectAhead();

    // The value, or nothing when no portal answers (or it has no such setting).
    std::optional<QVariant> read(const QString& nameSpace, const QString& key) const;

Q_SIGNALS:
    void settingChanged(const QString& nameSpace, const QString& key, const QVariant& value);

private Q_SLOTS:
    void onSettingChanged(const QDBusMessage& message);

private:
    QDBusConnection bus_;
};

// A portal value unwrapped from the variants around it.
QVariant unwrapPortalValue(QVariant value);

} // namespace dozi
