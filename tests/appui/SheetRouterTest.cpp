// The sheet router: which view each sheet value builds and with what, how a shown sheet is
// kept, replaced and closed, and the common heading's layout.
#include "SheetsFixture.h"

#include "presentation/FolderAppearanceStore.h"
#include "smartreview/FinderTrashController.h"
#include "ui/sheets/ActivitySheet.h"
#include "ui/shell/AppSheetView.h"
#include "ui/sheets/NameActionSheet.h"
#include "ui/sheets/QuickActionsSheet.h"
#include "ui/kit/sheet/SheetDialog.h"
#include "ui/kit/sheet/SheetHeading.h"
#include "ui/sheets/ConnectSheet.h"
#include "ui/presentation/FolderAppearanceSheet.h"
#include "ui/space/SpaceReviewView.h"
#include "ui/sheets/TagsSheet.h"
#include "ui/sheets/ViewOptionsSheet.h"
#include "ui/workspaces/WorkspaceSheet.h"
#include "ui/downloads/TidySheet.h"
#include "ui/creative/CreativeToolsView.h"
#include "ui/smartclean/SmartCleanView.h"

#include <QLabel>
#include <QTest>

namespace dozi::test {
namespace {

using SheetRouterTest = SheetsFixture;

// Runs the deletions the event loop would run.
bool gone(const QPointer<QObject>& object)
{
    return waitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !object;
    });
}

template <typename View>
View* shownAs(const AppSheetView& router)
{
    return router.dialog() ? qobject_cast<View*>(router.dialog()->content()) : nullptr;
}

TEST_F(SheetRouterTest, EachValueBuildsItsViewWithItsArguments)
{
    AppModel& model = openWindow();
    AppSheetView router(&model, window.get());

    model.setSheet(AppSheet::activity);
    ASSERT_NE(shownAs<ActivitySheet>(router), nullptr);
    EXPECT_EQ(shownAs<ActivitySheet>(router)->finderTrash(), &FinderTrashController::shared());

    model.setSheet(AppSheet::rename);
    ASSERT_NE(shownAs<NameActionSheet>(router), nullptr);
    EXPECT_TRUE(shownAs<NameActionSheet>(router)->rename());
    model.setSheet(AppSheet::newFolder);
    ASSERT_NE(shownAs<NameActionSheet>(router), nullptr);
    EXPECT_FALSE(shownAs<NameActionSheet>(router)->rename());

    model.setSheet(AppSheet::tags);
    EXPECT_NE(shownAs<TagsSheet>(router), nullptr);
    model.setSheet(AppSheet::connect);
    EXPECT_NE(shownAs<ConnectSheet>(router), nullptr);
    model.setSheet(AppSheet::tidy);
    EXPECT_NE(shownAs<TidySheet>(router), nullptr);
    model.setSheet(AppSheet::smartClean);
    EXPECT_NE(shownAs<SmartCleanView>(router), nullptr);
    model.setSheet(AppSheet::duplicates);
    EXPECT_NE(shownAs<SpaceReviewView>(router), nullptr);
    model.setSheet(AppSheet::creativeTools);
    EXPECT_NE(shownAs<CreativeToolsView>(router), nullptr);
    model.setSheet(AppSheet::commands);
    EXPECT_NE(shownAs<QuickActionsSheet>(router), nullptr);

    model.setSheet(AppSheet::appearance);
    ASSERT_NE(shownAs<FolderAppearanceSheet>(router), nullptr);
    EXPECT_EQ(shownAs<FolderAppearanceSheet>(router)->appearances(), appearances.get());

    model.setSheet(AppSheet::viewOptions);
    ASSERT_NE(shownAs<ViewOptionsSheet>(router), nullptr);
    EXPECT_EQ(shownAs<ViewOptionsSheet>(router)->pane(), model.activePane());
    EXPECT_EQ(shownAs<ViewOptionsSheet>(router)->app(), &model);

    // Create mode for `workspace`, and for `editWorkspace` without a workspace being edited.
    model.setSheet(AppSheet::workspace);
    ASSERT_NE(shownAs<WorkspaceSheet>(router), nullptr);
    EXPECT_FALSE(shownAs<WorkspaceSheet>(router)->workspace());
    model.setSheet(AppSheet::editWorkspace);
    ASSERT_NE(shownAs<WorkspaceSheet>(router), nullptr);
    EXPECT_FALSE(shownAs<WorkspaceSheet>(router)->workspace());

    Workspace edited(QUuid::createUuid(), QStringLiteral("Project"), {}, QStringLiteral("teal"), Date());
    model.setSheet(std::nullopt);
    model.setEditingWorkspace(edited);
    model.setSheet(AppSheet::editWorkspace);
    ASSERT_NE(shownAs<WorkspaceSheet>(router), nullptr);
    ASSERT_TRUE(shownAs<WorkspaceSheet>(router)->workspace());
    EXPECT_EQ(shownAs<WorkspaceSheet>(router)->workspace()->id(), edited.id());
}

TEST_F(SheetRouterTest, ReplacesOnAnotherValueKeepsOnTheSameAndClosesOnNone)
{
    AppModel& model = openWindow();
    AppSheetView router(&model, window.get());
    EXPECT_EQ(router.dialog(), nullptr);

    model.setSheet(AppSheet::commands);
    QPointer<SheetDialog> dialog = router.dialog();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    QPointer<QWidget> palette = dialog->content();

    model.setSheet(AppSheet::commands);
    EXPECT_EQ(router.dialog(), dialog.data());
    EXPECT_EQ(dialog->content(), palette.data());

    model.setSheet(AppSheet::tidy);
    EXPECT_NE(shownAs<TidySheet>(router), nullptr);
    EXPECT_TRUE(gone(palette.data()));

    model.setSheet(std::nullopt);
    EXPECT_TRUE(gone(dialog.data()));
    EXPECT_EQ(router.dialog(), nullptr);
}

TEST_F(SheetRouterTest, EscapeSetsTheSheetToNone)
{
    AppModel& model = openWindow();
    AppSheetView router(&model, window.get());
    model.setSheet(AppSheet::tags);
    QPointer<SheetDialog> dialog = router.dialog();
    ASSERT_TRUE(dialog);
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_EQ(model.sheet(), std::nullopt);
    EXPECT_TRUE(gone(dialog.data()));
}

TEST_F(SheetRouterTest, HeadingWrapsALongSubtitleWithTheSymbolLevelWithTheTitle)
{
    QStringList words;
    for (int i = 0; i < 300; ++i)
        words << QStringLiteral("word%1").arg(i);
    QWidget host;
    SheetHeading heading(QStringLiteral("Title"), words.join(QLatin1Char(' ')), QStringLiteral("trash"), &host);
    heading.setFixedWidth(400);
    heading.adjustSize();
    host.show();
    heading.resize(400, heading.heightForWidth(400));
    QCoreApplication::processEvents();

    const int line = heading.subtitleLabel()->fontMetrics().lineSpacing();
    EXPECT_GT(heading.subtitleLabel()->height(), 5 * line);
    EXPECT_LE(heading.subtitleLabel()->geometry().right(), 400);
    EXPECT_EQ(heading.symbolLabel()->geometry().top(), heading.titleLabel()->geometry().top());
    EXPECT_EQ(heading.symbolLabel()->size(), QSize(34, 34));
    EXPECT_EQ(heading.titleLabel()->font().pixelSize(), 21);
    EXPECT_EQ(heading.subtitleLabel()->font().pixelSize(), 12);
}

} // namespace
} // namespace dozi::test
