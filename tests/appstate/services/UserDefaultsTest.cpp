#include "state/services/UserDefaults.h"
#include "support/TempDir.h"
#include "AppStateFixture.h"

#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

using namespace dozi;
using namespace dozi::test;

namespace {

QByteArray onDisk(const QString& file)
{
    QFile read(file);
    return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
}

} // namespace

TEST(SettingsUserDefaults, ChangesReachTheFileWithoutBeingAskedAndOutliveTheObject)
{
    TempDir temp;
    const QString file = temp.path() + QStringLiteral("/config/Dozi/Dozi.conf");
    {
        SettingsUserDefaults defaults(file);
        defaults.setValue(QStringLiteral("sidebar.compact"), true);
        defaults.setValue(QStringLiteral("lastLocation"), QStringLiteral("/tmp"));
        EXPECT_TRUE(defaults.boolValue(QStringLiteral("sidebar.compact"))) << "read back before it is written";
        // Written by the settings' own writer, with no synchronize() and the object alive.
        EXPECT_TRUE(waitFor([&] { return onDisk(file).contains("lastLocation=/tmp"); }));
        defaults.remove(QStringLiteral("lastLocation"));
        defaults.setValue(QStringLiteral("onboarding.completed.v1"), true);
    }
    const QByteArray text = onDisk(file);
    EXPECT_TRUE(text.contains("sidebar.compact=true"));
    EXPECT_TRUE(text.contains("onboarding.completed.v1=true"));
    EXPECT_FALSE(text.contains("lastLocation"));

    SettingsUserDefaults again(file);
    EXPECT_TRUE(again.boolValue(QStringLiteral("sidebar.compact")));
    EXPECT_EQ(again.keys().size(), 2);
}

// A settings file that cannot be read is moved aside, byte for byte, before anything is
// written where it was; a readable one stays where it is.
TEST(SettingsUserDefaults, ADamagedSettingsFileIsSetAsideBeforeDefaultsAreWritten)
{
    TempDir temp;
    const QString file = temp.path() + QStringLiteral("/Dozi.conf");
    const QByteArray damaged = "[General\nsidebar.compact=true\n\xff\xfe";
    {
        QFile write(file);
        ASSERT_TRUE(write.open(QIODevice::WriteOnly));
        write.write(damaged);
    }
    {
        SettingsUserDefaults defaults(file);
        ASSERT_TRUE(SettingsUserDefaults::setAsideFile().has_value());
        EXPECT_TRUE(SettingsUserDefaults::setAsideFile()->startsWith(file + QStringLiteral(".damaged-")));
        EXPECT_EQ(onDisk(*SettingsUserDefaults::setAsideFile()), damaged);
        EXPECT_FALSE(defaults.contains(QStringLiteral("sidebar.compact")));
        defaults.setValue(QStringLiteral("lastLocation"), QStringLiteral("/tmp"));
    }
    EXPECT_TRUE(onDisk(file).contains("lastLocation=/tmp"));
    const QString aside = *SettingsUserDefaults::setAsideFile();
    SettingsUserDefaults again(file);
    EXPECT_EQ(SettingsUserDefaults::setAsideFile(), aside);
    EXPECT_EQ(again.stringValue(QStringLiteral("lastLocation")), QStringLiteral("/tmp"));
}
