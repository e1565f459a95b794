// The quick actions palette: filtering, Return, and what each action does to the window.
#include "SheetsFixture.h"

#include "ui/shell/AppSheetView.h"
#include "ui/sheets/QuickActionsSheet.h"
#include "ui/kit/sheet/SheetDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

namespace dozi::test {
namespace {

using QuickActionsTest = SheetsFixture;

QStringList titles(const std::vector<QuickAction>& actions)
{
    QStringList out;
    for (const QuickAction& action : actions)
        out << action.title;
    return out;
}

TEST_F(QuickActionsTest, FilterKeepsTitlesContainingTheQueryIgnoringCase)
{
    AppModel& model = openWindow();
    const auto all = QuickActionsSheet::actions(&model);
    ASSERT_EQ(all.size(), 11u);
    struct Case {
        QString query;
        QStringList expected;
    };
    const Case cases[] = {
        {QStringLiteral("view"), {"Toggle Split View", "Review Tidy Plan", "Space Review"}},
        {QStringLiteral("VIEW"), {"Toggle Split View", "Review Tidy Plan", "Space Review"}},
        {QStringLiteral("SESSION"), {"Save Window Session", "Restore Window Session"}},
        // Symbol names are not searched.
        {QStringLiteral("sparkles"), {}},
        {QStringLiteral(""), titles(all)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(titles(QuickActionsSheet::filtered(all, c.query)), c.expected) << c.query.toStdString();
    EXPECT_EQ(titles(all).first(), QStringLiteral("New Folder"));
    EXPECT_EQ(titles(all).last(), QStringLiteral("Restore Window Session"));
}

TEST_F(QuickActionsTest, SheetShowsRowsOrTheEmptyText)
{
    AppModel& model = openWindow();
    QuickActionsSheet sheet(&model, window.get());
    sheet.show();
    EXPECT_EQ(sheet.rows().size(), 11u);
    EXPECT_FALSE(sheet.emptyText()->isVisible());
    EXPECT_EQ(sheet.field()->placeholderText(), QStringLiteral("Find an action…"));
    EXPECT_EQ(sheet.field()->font().pixelSize(), 18);
    EXPECT_EQ(sheet.width(), 460);

    QTest::keyClicks(sheet.field(), QStringLiteral("sparkles"));
    EXPECT_TRUE(sheet.rows().empty());
    EXPECT_TRUE(sheet.emptyText()->isVisible());
    EXPECT_EQ(sheet.emptyText()->text(), QStringLiteral("No matching actions"));
    model.setSheet(AppSheet::commands);
    QTest::keyClick(sheet.field(), Qt::Key_Return);
    EXPECT_EQ(model.sheet(), AppSheet::commands);
    EXPECT_EQ(sheet.query(), QStringLiteral("sparkles"));
}

TEST_F(QuickActionsTest, ReturnRunsTheFirstShownAction)
{
    AppModel& model = openWindow();
    AppSheetView router(&model, window.get());

    model.setSheet(AppSheet::commands);
    auto* palette = qobject_cast<QuickActionsSheet*>(router.dialog()->content());
    ASSERT_NE(palette, nullptr);
    QTest::keyClick(palette->field(), Qt::Key_Return);
    EXPECT_EQ(model.sheet(), AppSheet::newFolder);

    model.setSheet(AppSheet::commands);
    palette = qobject_cast<QuickActionsSheet*>(router.dialog()->content());
    ASSERT_NE(palette, nullptr);
    QTest::keyClicks(palette->field(), QStringLiteral("tidy"));
    QTest::keyClick(palette->field(), Qt::Key_Return);
    EXPECT_EQ(model.sheet(), AppSheet::tidy);
}

TEST_F(QuickActionsTest, ToggleSplitSplitsAndClosesAndTogglesBack)
{
    AppModel& model = openWindow();
    AppSheetView router(&model, window.get());
    for (bool split : {true, false}) {
        model.setSheet(AppSheet::commands);
        auto* palette = qobject_cast<QuickActionsSheet*>(router.dialog()->content());
        ASSERT_NE(palette, nullptr);
        QTest::keyClicks(palette->field(), QStringLiteral("split"));
        ASSERT_EQ(palette->rows().size(), 1u);
        palette->rows().front()->click();
        EXPECT_EQ(model.sheet(), std::nullopt);
        EXPECT_EQ(bool(model.tabs()[size_t(model.tabIndex())].second), split);
    }
}

TEST_F(QuickActionsTest, SessionActionsSaveAndRestoreTheWindowSession)
{
    AppModel& model = openWindow();
    AppSheetView router(&model, window.get());
    const auto choose = [&](const QString& title) {
        model.setSheet(AppSheet::commands);
        auto* palette = qobject_cast<QuickActionsSheet*>(router.dialog()->content());
        ASSERT_NE(palette, nullptr);
        QTest::keyClicks(palette->field(), title);
        ASSERT_EQ(palette->rows().size(), 1u);
        palette->rows().front()->click();
        EXPECT_EQ(model.sheet(), std::nullopt);
    };
    choose(QStringLiteral("Restore Window Session"));
    EXPECT_TRUE(waitFor([&] { return model.status() == AppModel::noSavedSessionStatus; }));
    choose(QStringLiteral("Save Window Session"));
    EXPECT_TRUE(waitFor([&] { return model.status() == AppModel::sessionSavedStatus; }));
    const size_t tabs = model.tabs().size();
    model.addTab();
    ASSERT_EQ(model.tabs().size(), tabs + 1);
    choose(QStringLiteral("Restore Window Session"));
    EXPECT_TRUE(waitFor([&] { return model.tabs().size() == tabs; })) << "the saved tabs come back";
}

TEST_F(QuickActionsTest, GoToFolderClosesThenStartsPathEditing)
{
    AppModel& model = openWindow();
    std::vector<std::optional<AppSheet>> sheetWhenEditing;
    QObject::connect(&model, &AppModel::editPathRequested, &model,
                     [&] { sheetWhenEditing.push_back(model.sheet()); });
    model.setSheet(AppSheet::commands);
    QuickActionsSheet palette(&model, window.get());
    QTest::keyClicks(palette.field(), QStringLiteral("go to"));
    QTest::keyClick(palette.field(), Qt::Key_Return);
    ASSERT_EQ(sheetWhenEditing.size(), 1u);
    EXPECT_EQ(sheetWhenEditing.front(), std::nullopt);
}

TEST_F(QuickActionsTest, OtherActionsReplaceOrClose)
{
    AppModel& model = openWindow();
    struct Case {
        QString title;
        std::optional<AppSheet> after;
    };
    const Case cases[] = {
        {QStringLiteral("Connect to Server"), AppSheet::connect},
        {QStringLiteral("Smart Clean"), AppSheet::smartClean},
        {QStringLiteral("Space Review"), AppSheet::duplicates},
        {QStringLiteral("Activity and Recovery"), AppSheet::activity},
        {QStringLiteral("Show Inspector"), std::nullopt},
        {QStringLiteral("Save Window Session"), std::nullopt},
        {QStringLiteral("Restore Window Session"), std::nullopt},
    };
    for (const Case& c : cases) {
        model.setSheet(AppSheet::commands);
        for (QuickAction& action : QuickActionsSheet::actions(&model))
            if (action.title == c.title)
                action.run();
        EXPECT_EQ(model.sheet(), c.after) << c.title.toStdString();
    }
    EXPECT_TRUE(model.showInspector());
}

} // namespace
} // namespace dozi::test
