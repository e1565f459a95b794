// Runs on a private session bus (dbus-run-session) with the fake portal of FakePortal.cpp.
#include "platform/DesktopPortalSettings.h"
#include "platform/ReduceMotion.h"
#include "platform/SystemColorScheme.h"
#include "state/application/DoziAppearanceController.h"
#include "ui/theme/DoziTheme.h"
#include "ui/theme/QtAppearanceSurface.h"

#include "UiTestSupport.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QWidget>

#include <gtest/gtest.h>

using namespace dozi;
using dozi::test::waitUntil;

namespace {

struct FakePortal {
    explicit FakePortal(const QStringList& values)
    {
        process.start(QStringLiteral(DOZI_FAKE_PORTAL), values);
        started = waitUntil([] {
            return QDBusConnection::sessionBus().interface()->isServiceRegistered(DesktopPortalSettings::service).value();
        });
    }
    ~FakePortal()
    {
        process.kill();
        process.waitForFinished(5000);
    }
    void set(const QString& nameSpace, const QString& key, const QString& value)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(DesktopPortalSettings::service, DesktopPortalSettings::path,
                                                           DesktopPortalSettings::interface, QStringLiteral("Set"));
        call << nameSpace << key << value;
        QDBusConnection::sessionBus().call(call);
    }
    QProcess process;
    bool started = false;
};

std::unique_ptr<DoziAppearanceController> systemController(AppearanceSurface& surface)
{
    return std::make_unique<DoziAppearanceController>(std::make_shared<MemoryUserDefaults>(), std::nullopt,
                                                      QStringLiteral("system"), &surface);
}

QColor windowColor() { return QApplication::palette().color(QPalette::Window); }

} // namespace

TEST(PortalAppearance, NoPortalIsLight)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "needs a session bus (dbus-run-session)";
    DesktopPortalSettings portal(QDBusConnection::sessionBus());
    SystemColorScheme scheme(portal);
    QtAppearanceSurface surface(&scheme);
    auto controller = systemController(surface);
    controller->apply();
    EXPECT_EQ(windowColor(), QColor(0xF9F9F7));
    EXPECT_FALSE(DoziTheme::effectiveDark());
    ReduceMotion motion(portal);
    EXPECT_FALSE(motion.isOn());
}

TEST(PortalAppearance, SystemFollowsTheColorScheme)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "needs a session bus (dbus-run-session)";
    FakePortal fake({QStringLiteral("org.freedesktop.appearance/color-scheme=uint:1"),
                     QStringLiteral("org.gnome.desktop.interface/enable-animations=bool:false")});
    ASSERT_TRUE(fake.started);
    DesktopPortalSettings portal(QDBusConnection::sessionBus());
    SystemColorScheme scheme(portal);
    QtAppearanceSurface surface(&scheme);
    auto controller = systemController(surface);
    controller->apply();
    EXPECT_EQ(windowColor(), QColor(0x2D2D2B));
    EXPECT_TRUE(DoziTheme::effectiveDark());

    QWidget window;
    controller->apply(&window);
    fake.set(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), QStringLiteral("uint:0"));
    ASSERT_TRUE(waitUntil([] { return windowColor() == QColor(0xF9F9F7); }));
    EXPECT_FALSE(DoziTheme::effectiveDark());

    // An explicit choice ignores the system.
    controller->setPreference(QStringLiteral("dark"));
    fake.set(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), QStringLiteral("uint:1"));
    fake.set(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), QStringLiteral("uint:2"));
    ASSERT_TRUE(waitUntil([&] { return !scheme.isDark(); }));
    EXPECT_EQ(windowColor(), QColor(0x2D2D2B));

    ReduceMotion motion(portal);
    EXPECT_TRUE(motion.isOn());
    fake.set(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"), QStringLiteral("bool:true"));
    EXPECT_TRUE(waitUntil([&] { return !motion.isOn(); }));
}
