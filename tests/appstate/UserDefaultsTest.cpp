#include "state/UserDefaults.h"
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
