#include "state/window/SplitLayoutRegistry.h"
#include "state/window/SplitMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace dozi;

TEST(SplitMath, FractionsFromSizesAndHandles)
{
    // 900 px, three children ending at 300 and 600 with 1 px handles between them.
    const QList<double> fractions = SplitMath::fractions({300, 299, 299}, {0, 1, 1}, 900);
    ASSERT_EQ(fractions.size(), 2);
    EXPECT_NEAR(fractions[0], 1.0 / 3, 1e-9);
    EXPECT_NEAR(fractions[1], 2.0 / 3, 1e-9);
    EXPECT_TRUE(SplitMath::fractions({300}, {0}, 300).isEmpty());
    EXPECT_TRUE(SplitMath::fractions({0, 0}, {0, 1}, 0).isEmpty());
    EXPECT_TRUE(SplitMath::fractions({0, 0}, {0, 1}, 900).isEmpty()) << "not laid out yet";
}

TEST(SplitMath, PositionsWithinTheRange)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double fraction;
        int minimum;
        int maximum;
        int expected;
    };
    const std::vector<Case> cases = {
        {"a third of 1200", 1.0 / 3, 0, 1200, 400},
        {"two thirds of 1200", 2.0 / 3, 0, 1200, 800},
        {"below 0 goes to the minimum", -0.2, 150, 1000, 150},
        {"1 or more goes to the maximum", 1.4, 150, 1000, 1000},
        {"not a number goes to the minimum", nan, 150, 1000, 150},
        {"a child minimum in conflict: the maximum wins", 0.5, 700, 500, 500},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitMath::position(c.fraction, 1200, c.minimum, c.maximum), c.expected) << c.name;
}

TEST(SplitMath, SidebarWidthIsLearned)
{
    struct Case {
        const char* name;
        std::optional<bool> previous;
        bool expanded;
        double stored;
        double current;
        double remembered;
        double expected;
    };
    const std::vector<Case> cases = {
        {"first pass, nothing stored, keeps its width", std::nullopt, true, 0, 240, 224, 240},
        {"first pass, nothing stored, capped", std::nullopt, true, 0, 300, 224, 280},
        {"stored 300 comes back as 280", std::nullopt, true, 300, 240, 224, 280},
        {"stored 150 is ignored", std::nullopt, true, 150, 250, 224, 250},
        {"first pass while compact keeps the default", std::nullopt, false, 0, 0, 224, 224},
        {"expanded follows the divider", true, true, 250, 260, 250, 260},
        {"squeezed under 184 keeps the remembered width", true, true, 250, 150, 250, 250},
        {"back from compact keeps the remembered width", false, true, 250, 0, 250, 250},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitMath::learnedSidebarWidth(c.previous, c.expanded, c.stored, c.current, c.remembered), c.expected)
            << c.name;
}

TEST(SplitLayoutRegistry, RestoreByRevision)
{
    auto defaults = std::make_shared<MemoryUserDefaults>();
    SplitLayoutRegistry registry(AppEnvironment{}, defaults);
    const QString name = SplitLayoutRegistry::name("primary", "files.A");
    EXPECT_EQ(name, "viz.arovevi.razaro.primary.files.A");
    defaults->setValue(name + ".fractions", QVariantList{0.25, 0.5});

    // Stored fractions, revision 0: applied when they fit, else marked and not read again.
    auto fit = registry.restoreFor(name, false, std::nullopt, 0, std::nullopt, 3);
    EXPECT_EQ(fit.apply, (QList<double>{0.25, 0.5}));
    EXPECT_TRUE(fit.mark);
    auto misfit = registry.restoreFor(name, false, std::nullopt, 0, std::nullopt, 2);
    EXPECT_FALSE(misfit.apply);
    EXPECT_TRUE(misfit.mark);
    // Already bound with the revision handled: nothing at all.
    auto handled = registry.restoreFor(name, true, 0, 0, std::nullopt, 3);
    EXPECT_FALSE(handled.apply);
    EXPECT_FALSE(handled.mark);
    // A session's fractions wait, unmarked, for the missing pane.
    auto waiting = registry.restoreFor(name, true, 0, 1, QList<double>{0.3, 0.6}, 2);
    EXPECT_FALSE(waiting.apply);
    EXPECT_FALSE(waiting.mark);
    auto arrived = registry.restoreFor(name, true, 0, 1, QList<double>{0.3, 0.6}, 3);
    EXPECT_EQ(arrived.apply, (QList<double>{0.3, 0.6}));
    // A revision without fractions for this key: marked, the layout kept.
    auto none = registry.restoreFor(name, true, 0, 2, std::nullopt, 3);
    EXPECT_FALSE(none.apply);
    EXPECT_TRUE(none.mark);
}

TEST(SplitLayoutRegistry, StoredValuesMustBeListsOfNumbers)
{
    auto defaults = std::make_shared<MemoryUserDefaults>();
    SplitLayoutRegistry registry(AppEnvironment{}, defaults);
    const std::vector<std::pair<QVariant, std::optional<QList<double>>>> cases = {
        {QVariantList{0.5}, QList<double>{0.5}},
        {QStringList{"0.25", "0.75"}, QList<double>{0.25, 0.75}},  // as QSettings reads them back
        {QVariantList{0.5, "wide"}, std::nullopt},
        {QVariant("wide"), std::nullopt},
        {QVariantList{true}, std::nullopt},
        {QVariant(), std::nullopt},
    };
    const QString name = SplitLayoutRegistry::name("primary", "files.A");
    for (const auto& [value, expected] : cases) {
        if (value.isValid())
            defaults->setValue(name + ".fractions", value);
        else
            defaults->remove(name + ".fractions");
        EXPECT_EQ(registry.storedFractions(name), expected) << value.toString().toStdString();
    }
}

TEST(SplitLayoutRegistry, SnapshotsLayLiveValuesOverTheCache)
{
    SplitLayoutRegistry registry(AppEnvironment{});
    registry.cache("primary", "files.A", {0.2});
    registry.cache("primary", "files.B", {0.4});
    registry.cache("window.X", "files.C", {0.6});
    registry.liveFractions = [](const QString& nameSpace) {
        return nameSpace == "primary" ? SplitRatios{{"files.B", {0.9}}} : SplitRatios{};
    };
    const SplitRatios snapshot = registry.snapshots("primary");
    EXPECT_EQ(snapshot.size(), 2);
    EXPECT_EQ(snapshot.value("files.A"), QList<double>{0.2});
    EXPECT_EQ(snapshot.value("files.B"), QList<double>{0.9});
}

TEST(SplitLayoutRegistry, OnlyWhatALaterLaunchReadsGoesToTheUserDefaults)
{
    const QString tab = QStringLiteral("085C69DD-E50B-4C98-925F-06EDD6BE86AC");
    const std::vector<std::pair<QString, bool>> names = {
        {SplitLayoutRegistry::name("primary", "files.A") + ".fractions", true},
        {SplitLayoutRegistry::sidebarWidthKey("primary"), true},
        {SplitLayoutRegistry::name("primary", "files." + tab) + ".fractions", false},
        {SplitLayoutRegistry::sidebarWidthKey("window." + tab), false},
        {SplitLayoutRegistry::sidebarWidthKey("qa." + tab), false},
        {SplitLayoutRegistry::name("desktop." + tab, "files.A") + ".fractions", false},
        {SplitLayoutRegistry::sidebarWidthKey("primaryish"), false},
    };
    for (const auto& [name, outlives] : names)
        EXPECT_EQ(SplitLayoutRegistry::outlivesRun(name), outlives) << name.toStdString();

    // What earlier runs left under their own ids goes when the registry is made; the rest stays.
    auto defaults = std::make_shared<MemoryUserDefaults>();
    for (const auto& [name, outlives] : names)
        defaults->setValue(name, 250);
    defaults->setValue("lastLocation", "/tmp");
    SplitLayoutRegistry registry(AppEnvironment{}, defaults);
    for (const auto& [name, outlives] : names)
        EXPECT_EQ(defaults->contains(name), outlives) << name.toStdString();
    EXPECT_TRUE(defaults->contains("lastLocation"));

    int writes = 0;
    QObject::connect(defaults.get(), &UserDefaults::changed, [&writes] { ++writes; });
    // A tab's fractions are kept for the run only.
    const QString perRun = SplitLayoutRegistry::name("primary", "files." + tab);
    registry.save(perRun, std::nullopt, {0.4});
    EXPECT_EQ(registry.storedFractions(perRun), QList<double>{0.4});
    EXPECT_EQ(writes, 0);
    // A lasting name is written once, not again for the same fractions.
    const QString lasting = SplitLayoutRegistry::name("primary", "files.A");
    registry.save(lasting, std::nullopt, {0.4});
    registry.save(lasting, std::nullopt, {0.4});
    EXPECT_EQ(writes, 1);
    registry.save(lasting, std::nullopt, {0.6});
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(registry.storedFractions(lasting), QList<double>{0.6});
}
