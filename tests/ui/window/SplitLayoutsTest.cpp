/*
 * Exercises how the divider positions of real QSplitter widgets are restored, saved and cached
 * through a SplitLayoutRegistry. Positions are kept as cumulative fractions of the width, so a
 * splitter with three panes has two of them, such as 1/3 and 2/3. The fixture and the registry
 * share one in-memory defaults object, which lets a test plant fractions beforehand and count the
 * writes that registering and dragging cause. Tests show a splitter, register it under a pair of
 * keys, and let queued events run before they look at restored sizes.
 */
#include "ui/window/SplitLayouts.h"
#include "UiTestSupport.h"

#include <QLabel>

#include <gtest/gtest.h>

using namespace dozi;
using namespace dozi::test;

namespace {

// User defaults that count their writes.
class CountingDefaults : public MemoryUserDefaults {
public:
    void setValue(const QString& key, const QVariant& value) override
    {
        ++writes;
        MemoryUserDefaults::setValue(key, value);
    }
    int writes = 0;
};

// QSplitter::moveSplitter is protected; the using-declaration makes it nameable from the tests,
// which then apply it to plain QSplitter objects.
class SplitterAccess : public QSplitter {
public:
    using QSplitter::moveSplitter;
};

struct SplitLayoutsTest : ::testing::Test {
    // The order of these members matters: the registry is built from the defaults, and the layouts
    // from the registry.
    std::shared_ptr<CountingDefaults> defaults = std::make_shared<CountingDefaults>();
    std::shared_ptr<SplitLayoutRegistry> registry = std::make_shared<SplitLayoutRegistry>(AppEnvironment{}, defaults);
    SplitLayouts layouts{registry};
    const QString name = SplitLayoutRegistry::name("primary", "files.A");

    std::unique_ptr<QSplitter> splitter(int children, int width = 900)
    {
        auto made = std::make_unique<QSplitter>(Qt::Horizontal);
        // With handles one pixel wide, three panes in 900 pixels share 898, so pixel positions and
        // fractions stay close enough for the tolerances used here.
        made->setHandleWidth(1);
        made->setChildrenCollapsible(false);
        for (int i = 0; i < children; ++i)
            made->addWidget(new QLabel(QStringLiteral("pane")));
        made->resize(width, 200);
        made->show();
        settleEvents();
        return made;
    }
    static void drag(QSplitter& target, int position, int handle = 1)
    {
        (target.*(&SplitterAccess::moveSplitter))(position, handle);
    }
    // The qualified call skips the counting override, so planted fractions do not show up in
    // writes.
    void store(const QVariantList& fractions) { defaults->MemoryUserDefaults::setValue(name + ".fractions", fractions); }
};

void expectFractions(const QSplitter& splitter, const QList<double>& expected)
{
    const QList<double> actual = SplitLayouts::ratios(splitter);
    // Stops before the loop could index past the shorter list; it leaves only this helper, not the
    // calling test.
    ASSERT_EQ(actual.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 0.01) << i;
}

} // namespace

TEST_F(SplitLayoutsTest, StoredFractionsComeBackIntoAWiderSplitter)
{
    auto first = splitter(3, 900);
    layouts.registerSplitter(first.get(), "primary", "files.A", std::nullopt, 0);
    drag(*first, 300, 1);
    drag(*first, 600, 2);
    expectFractions(*first, {1.0 / 3, 2.0 / 3});
    // The first splitter is gone and a new SplitLayouts takes over, so only the shared registry
    // and defaults can carry the fractions across.
    first.reset();

    SplitLayouts again(registry);
    auto wider = splitter(3, 1200);
    again.registerSplitter(wider.get(), "primary", "files.A", std::nullopt, 0);
    settleEvents();
    EXPECT_NEAR(wider->sizes()[0], 400, 2);
    // The added 1 is the handle between the panes: the second divider belongs at 2/3 of 1200,
    // which is 800.
    EXPECT_NEAR(wider->sizes()[0] + wider->sizes()[1] + 1, 800, 2);
}

TEST_F(SplitLayoutsTest, SidebarIsNeverRegistered)
{
    auto made = splitter(2);
    layouts.registerSplitter(made.get(), "primary", "sidebar", std::nullopt, 0);
    EXPECT_TRUE(layouts.records().empty());
}

TEST_F(SplitLayoutsTest, MisfitFractionsAreMarkedAndNotReadAgain)
{
    // Two fractions need three panes, but this splitter has two. Revision 0 is still recorded as
    // handled, which is why the fitting 0.8 stored later moves nothing.
    store({0.3, 0.6});
    auto made = splitter(2);
    const QList<int> before = made->sizes();
    layouts.registerSplitter(made.get(), "primary", "files.A", std::nullopt, 0);
    settleEvents();
    EXPECT_EQ(made->sizes(), before);
    EXPECT_EQ(layouts.records().at(name).restoreRevision, 0u);
    store({0.8});
    layouts.registerSplitter(made.get(), "primary", "files.A", std::nullopt, 0);
    settleEvents();
    EXPECT_EQ(made->sizes(), before) << "the handled revision is not restored again";
}

TEST_F(SplitLayoutsTest, RestoredFractionsWaitForTheThirdPane)
{
    auto made = splitter(2);
    layouts.registerSplitter(made.get(), "primary", "files.A", QList<double>{1.0 / 3, 2.0 / 3}, 1);
    settleEvents();
    // No revision is recorded while a pane is missing, so the restore stays open until the third
    // one arrives.
    EXPECT_FALSE(layouts.records().at(name).restoreRevision.has_value());
    made->addWidget(new QLabel(QStringLiteral("third")));
    ASSERT_TRUE(waitUntil([&] { return layouts.records().at(name).restoreRevision == 1u; }));
    expectFractions(*made, {1.0 / 3, 2.0 / 3});
}

TEST_F(SplitLayoutsTest, DragsSaveAndRestoringDoesNot)
{
    store({0.5});
    auto made = splitter(2);
    const int writesBefore = defaults->writes;
    layouts.registerSplitter(made.get(), "primary", "files.A", std::nullopt, 0);
    settleEvents();
    expectFractions(*made, {0.5});
    EXPECT_EQ(defaults->writes, writesBefore) << "applying saves nothing";

    drag(*made, 270);
    EXPECT_EQ(defaults->writes, writesBefore + 1) << "a drag saves at once";
    EXPECT_EQ(registry->storedFractions(name)->size(), 1);
    // 270 of 900 pixels is 0.3.
    EXPECT_NEAR(registry->storedFractions(name)->at(0), 0.3, 0.01);

    // Registered again with the handled revision: nothing written, nothing moved.
    const QList<int> sizes = made->sizes();
    const int writes = defaults->writes;
    layouts.registerSplitter(made.get(), "primary", "files.A", std::nullopt, 0);
    settleEvents();
    EXPECT_EQ(defaults->writes, writes);
    EXPECT_EQ(made->sizes(), sizes);
}

TEST_F(SplitLayoutsTest, SnapshotsKeepWhatSplittersLeftBehind)
{
    auto made = splitter(2);
    layouts.registerSplitter(made.get(), "primary", "files.A", std::nullopt, 0);
    settleEvents();
    drag(*made, 450);
    registry->cache("primary", "files.Old", {0.1});
    SplitRatios snapshot = registry->snapshots("primary");
    EXPECT_EQ(snapshot.value("files.Old"), QList<double>{0.1});
    EXPECT_NEAR(snapshot.value("files.A").value(0), 0.5, 0.01);

    // Live values lie over the cache.
    drag(*made, 630);
    EXPECT_NEAR(registry->snapshots("primary").value("files.A").value(0), 0.7, 0.01);

    // Re-bound to another key: the old key keeps its fractions.
    layouts.registerSplitter(made.get(), "primary", "files.B", std::nullopt, 0);
    settleEvents();
    // The drag to 180 of 900 now counts for files.B as 0.2, while files.A stays at the 0.7 it had
    // when the splitter was bound anew.
    drag(*made, 180);
    snapshot = registry->snapshots("primary");
    EXPECT_NEAR(snapshot.value("files.A").value(0), 0.7, 0.01);
    EXPECT_NEAR(snapshot.value("files.B").value(0), 0.2, 0.01);

    // A destroyed splitter's last fractions remain.
    made.reset();
    EXPECT_NEAR(registry->snapshots("primary").value("files.B").value(0), 0.2, 0.01);
}
