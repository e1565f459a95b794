#include "state/application/DoziAppearanceController.h"
#include "appstate/AppStateFixture.h"
#include "support/TempDir.h"

#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

using namespace dozi;
using namespace dozi::test;

namespace {

// The application and its windows as plain records; counts every change.
class RecordingSurface : public AppearanceSurface {
public:
    std::optional<QString> applicationAppearance() const override { return application; }
    void setApplicationAppearance(const std::optional<QString>& appearance) override
    {
        application = appearance;
        ++applicationSets;
    }
    QList<QObject*> windows() const override
    {
        ++applies;
        QList<QObject*> result;
        for (const auto& window : windowObjects)
            result.append(window.get());
        return result;
    }
    std::optional<QString> windowAppearance(QObject* window) const override { return appearances.value(window); }
    void setWindowAppearance(QObject* window, const std::optional<QString>& appearance) override
    {
        appearances[window] = appearance;
        ++windowSets;
    }

    std::optional<QString> application;
    QHash<QObject*, std::optional<QString>> appearances;
    std::vector<std::unique_ptr<QObject>> windowObjects;
    mutable int applies = 0;
    int applicationSets = 0;
    int windowSets = 0;
};

struct AppearanceFixture : ::testing::Test {
    TempDir temp;
    QString file = temp.path() + QStringLiteral("/config/Dozi/Dozi.conf");
    RecordingSurface surface;

    void store(const QString& key, const QString& value)
    {
        QSettings settings(file, QSettings::NativeFormat);
        settings.setValue(key, value);
        settings.sync();
    }
    QVariant stored(const QString& key) const { return QSettings(file, QSettings::NativeFormat).value(key); }
    std::unique_ptr<DoziAppearanceController> make(std::optional<QString> startup = std::nullopt)
    {
        auto defaults = std::make_shared<SettingsUserDefaults>(file);
        return std::make_unique<DoziAppearanceController>(defaults, file, startup, &surface);
    }
};

const QString v2 = DoziAppearanceController::preferenceKey;
const QString legacy = DoziAppearanceController::legacyKey;

} // namespace

TEST_F(AppearanceFixture, StartsFromTheStoredChoice)
{
    struct Case {
        const char* name;
        std::optional<QString> current;
        std::optional<QString> older;
        QString preference;
        QString storedAfter;
    };
    const std::vector<Case> cases = {
        {"nothing stored", std::nullopt, std::nullopt, "system", "system"},
        {"older key only", std::nullopt, QStringLiteral("Dark"), "dark", "dark"},
        {"invalid current, older light", QStringLiteral("blue"), QStringLiteral("light"), "light", "blue"},
        {"current wins", QStringLiteral("DARK"), QStringLiteral("light"), "dark", "DARK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(file);
        if (c.current)
            store(v2, *c.current);
        if (c.older)
            store(legacy, *c.older);
        auto controller = make();
        EXPECT_EQ(controller->preference(), c.preference);
        EXPECT_EQ(stored(v2).toString(), c.storedAfter);
        // The older key is never written or removed.
        EXPECT_EQ(stored(legacy).toString(), c.older.value_or(QString()));
    }
}

TEST_F(AppearanceFixture, EnvironmentWinsForTheRunAndExternalWritesFollow)
{
    store(v2, QStringLiteral("light"));
    auto controller = make(QStringLiteral("DARK"));
    EXPECT_EQ(controller->preference(), "dark");
    EXPECT_EQ(controller->colorScheme(), QStringLiteral("dark"));
    EXPECT_EQ(stored(v2).toString(), "light");

    int changes = 0;
    QObject::connect(controller.get(), &DoziAppearanceController::preferenceChanged, [&changes] { ++changes; });
    // The value already known, then an unrelated key: neither changes the run.
    store(v2, QStringLiteral("light"));
    store(QStringLiteral("lastLocation"), QStringLiteral("/tmp"));
    // An invalid word is ignored as well.
    store(v2, QStringLiteral("purple"));
    spin(std::chrono::milliseconds(300));
    EXPECT_EQ(controller->preference(), "dark");
    EXPECT_EQ(changes, 0);

    const int appliesBefore = surface.applies;
    store(v2, QStringLiteral("system"));
    ASSERT_TRUE(waitFor([&] { return controller->preference() == "system"; }));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(controller->colorScheme(), std::nullopt);
    EXPECT_GT(surface.applies, appliesBefore);
    EXPECT_EQ(controller->lastPersistedPreference(), "system");
}

TEST_F(AppearanceFixture, SetPreferenceStoresAndAlwaysApplies)
{
    auto controller = make();
    int changes = 0;
    QObject::connect(controller.get(), &DoziAppearanceController::preferenceChanged, [&changes] { ++changes; });

    controller->setPreference(QStringLiteral("Light"));
    EXPECT_EQ(controller->preference(), "light");
    EXPECT_EQ(stored(v2).toString(), "light");
    EXPECT_EQ(surface.application, QStringLiteral("light"));
    EXPECT_EQ(surface.applies, 1);
    EXPECT_EQ(changes, 1);

    controller->setPreference(QStringLiteral("bogus"));
    EXPECT_EQ(stored(v2).toString(), "light");
    EXPECT_EQ(surface.applies, 1);

    // The value in force: not published again, applied again.
    controller->setPreference(QStringLiteral("light"));
    EXPECT_EQ(surface.applies, 2);
    EXPECT_EQ(changes, 1);

    // Through the picker's property.
    controller->setProperty("binding", QStringLiteral("dark"));
    EXPECT_EQ(controller->property("binding").toString(), "dark");
    EXPECT_EQ(stored(v2).toString(), "dark");

    // Its own write is not taken over a second time.
    spin(std::chrono::milliseconds(200));
    EXPECT_EQ(changes, 2);
}

TEST_F(AppearanceFixture, WindowsAreTouchedOnlyWhenTheyDiffer)
{
    surface.windowObjects.push_back(std::make_unique<QObject>());
    surface.windowObjects.push_back(std::make_unique<QObject>());
    QObject* first = surface.windowObjects[0].get();
    auto controller = make();
    controller->setPreference(QStringLiteral("dark"));
    EXPECT_EQ(surface.windowSets, 2);
    EXPECT_EQ(surface.appearances.value(first), QStringLiteral("dark"));
    controller->apply();
    controller->apply(first);
    EXPECT_EQ(surface.windowSets, 2) << "matching windows are not redrawn";
    EXPECT_EQ(surface.applicationSets, 1);

    // Back to the system: every explicit appearance is cleared.
    controller->setPreference(QStringLiteral("system"));
    EXPECT_EQ(surface.application, std::nullopt);
    EXPECT_EQ(surface.appearances.value(first), std::nullopt);
    EXPECT_EQ(surface.windowSets, 4);

    // A window that becomes active is brought in line.
    surface.appearances[first] = QStringLiteral("light");
    Q_EMIT surface.windowActivated(first);
    ASSERT_TRUE(waitFor([&] { return surface.appearances.value(first) == std::nullopt; }));
}
