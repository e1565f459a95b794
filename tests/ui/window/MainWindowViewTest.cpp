/*
 * Drives a whole main window over its model and checks that the two stay in step. Most tests open
 * the window on a folder, change the model, call update() until the layout rests, and then read
 * regions, titles, sheets or geometry back from the view. Others go the opposite way, with key
 * presses, clicks and divider moves, and check what reaches the model. Without the update() in
 * between, a check may see the state before the change, so the few places that leave it out do so
 * to show that a change takes effect at once.
 */
#include "WindowFixture.h"

#include "ui/collection/DoziCollectionView.h"
#include "ui/collection/NativeFileCollection.h"
#include "ui/shell/AppSheetView.h"
#include "ui/sheets/OperationReviewView.h"
#include "ui/downloads/SmartDownloadsGroupBar.h"
#include "ui/kit/FitScrollArea.h"
#include "ui/kit/sheet/SheetDialog.h"
#include "ui/sheets/ViewOptionsSheet.h"
#include "ui/workspaces/WorkspaceDetailView.h"
#include "ui/window/CompactSidebarView.h"
#include "ui/window/DoziSidebar.h"
#include "ui/window/FilePaneView.h"
#include "ui/window/InspectorView.h"
#include "ui/window/PathBar.h"
#include "ui/window/StatusBarView.h"
#include "ui/window/TabStripView.h"
#include "ui/window/WindowToolbar.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace dozi::test {
namespace {

struct MainWindowViewTest : WindowFixture {
    // Saves a workspace, then reloads the library and waits for the reload, so a caller can select
    // the returned id straight away. The checks are EXPECT because ASSERT can't be used in a
    // function that returns a value.
    Workspace addWorkspace(const QString& name)
    {
        Workspace workspace(QUuid::createUuid(), name, {folder(QStringLiteral("Projects"))}, QStringLiteral("teal"),
                            Date::now());
        EXPECT_TRUE(app->workspaces().save(workspace).ok());
        QFuture<void> loaded = app->loadLibrary();
        EXPECT_TRUE(waitFor([&] { return loaded.isFinished(); }));
        settleViews();
        return workspace;
    }
    // A result that lands while settling (the groups, a folder's artwork) starts another round of
    // layout passes, each posted by the one before: settle until a round moves nothing.
    void update()
    {
        QList<QRect> before;
        // Ends when two rounds in a row find every child at the same place and size; the first
        // round has nothing to compare with, so there are at least two. The limit of 50 keeps a
        // layout that never rests from hanging the test, and reaching it is not reported as a
        // failure.
        for (int round = 0; round < 50; ++round) {
            settleViews();
            // A null receiver means the pending layout requests of all objects are delivered now,
            // before the positions are read.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QList<QRect> now;
            // Positions are taken in window coordinates, so a child also counts as moved when just
            // its parent moved.
            for (const QWidget* child : window->findChildren<QWidget*>())
                now.append(QRect(child->mapTo(window.get(), QPoint(0, 0)), child->size()));
            if (now == before)
                break;
            before = std::move(now);
        }
        window->flush();
    }
};

TEST_F(MainWindowViewTest, RegionsFollowTabsSplitInspectorAndWorkspace)
{
    openWindow(folder(QStringLiteral("Projects")));
    // Without motion a region is shown or hidden at once, so no check catches a fade midway.
    window->setReduceMotion(true);
    struct Step {
        const char* what;
        std::function<void()> act;
        bool tabStrip;
        bool workspacePage;
        int splitterPanes;
        bool inspector;
    };
    // Declared outside the table because later steps select and remove the workspace that an
    // earlier step made.
    std::optional<Workspace> workspace;
    // Each step starts from the state the one before left behind, so the rows can't be reordered
    // or dropped on their own: "back to one tab" needs the second tab, and the split lasts until
    // "unsplit".
    const std::vector<Step> steps{
        {"one tab", [] {}, false, false, 1, false},
        {"two tabs", [&] { app->addTab(); }, true, false, 1, false},
        {"split", [&] { app->toggleSplit(); }, true, false, 2, false},
        {"inspector", [&] { app->setShowInspector(true); }, true, false, 2, true},
        {"back to one tab, still split", [&] { app->closeTab(app->tabs().front().id); }, false, false, 2, true},
        {"workspace shown", [&] {
             workspace = addWorkspace(QStringLiteral("Launch"));
             app->setSelectedWorkspaceID(workspace->id());
         }, false, true, 2, true},
        {"unknown workspace", [&] { app->setSelectedWorkspaceID(QUuid::createUuid()); }, false, false, 2, true},
        {"workspace removed while shown", [&] {
             // The page is shown first, then its workspace is removed and the library reloaded.
             // The selected id now matches nothing, and the window must fall back to the panes. A
             // failed ASSERT in here leaves just this lambda; the loop goes on to its checks.
             app->setSelectedWorkspaceID(workspace->id());
             update();
             ASSERT_TRUE(app->workspaces().remove(workspace->id()).ok());
             QFuture<void> loaded = app->loadLibrary();
             ASSERT_TRUE(waitFor([&] { return loaded.isFinished(); }));
         }, false, false, 2, true},
        {"unsplit", [&] { app->toggleSplit(); }, false, false, 1, true},
    };
    for (const Step& step : steps) {
        step.act();
        update();
        SCOPED_TRACE(step.what);
        const QList<QWidget*> regions = window->shownRegions();
        QList<QWidget*> expected;
        if (step.tabStrip)
            expected.append(window->tabStrip());
        // The cast gives both branches one pointer type. The lists are compared in order, so this
        // also fixes the sequence: tab strip, then page or splitter, then status bar.
        expected.append(step.workspacePage ? static_cast<QWidget*>(window->workspacePage()) : window->splitter());
        expected.append(window->statusBar());
        EXPECT_EQ(regions, expected);
        // The splitter isn't among the shown regions here, so its panes and the inspector are not
        // checked for this step.
        if (step.workspacePage)
            continue;
        int panes = 0;
        // A pane can be in the splitter and hidden, so the count takes in just those not hidden.
        for (int i = 0; i < window->splitter()->count(); ++i)
            if (qobject_cast<FilePaneView*>(window->splitter()->widget(i))
                && !window->splitter()->widget(i)->isHidden()) {
                ++panes;
                EXPECT_EQ(window->splitter()->widget(i)->minimumWidth(), 280);
            }
        EXPECT_EQ(panes, step.splitterPanes);
        // The inspector keeps the last place in the splitter even while it is hidden.
        EXPECT_EQ(window->splitter()->widget(window->splitter()->count() - 1), window->inspector());
        EXPECT_EQ(!window->inspector()->isHidden(), step.inspector);
        EXPECT_EQ(window->inspector()->minimumWidth(), 264);
        EXPECT_EQ(window->inspector()->maximumWidth(), 360);
        EXPECT_FALSE(window->splitter()->childrenCollapsible());
    }
}

TEST_F(MainWindowViewTest, InspectorFollowsTheColumnPaneElseTheActivePane)
{
    openWindow(folder(QStringLiteral("Projects")));
    app->setShowInspector(true);
    update();
    EXPECT_EQ(window->inspector()->pane(), app->activePane());
    // A pane model that belongs to no tab, as a column has. Once activated, it takes the inspector
    // over from the active pane.
    PaneModel column(folder(QStringLiteral("Projects/Sub")), store, false, context);
    app->activate(&column);
    // The column's own change reaches the window through the model.
    column.setSelection({});
    update();
    EXPECT_EQ(window->inspector()->pane(), &column);
    // The column lives on this test's stack, while the window outlasts the test body, so the
    // inspector has to be back on the active pane before the end.
    app->clearColumnPane();
    update();
    EXPECT_EQ(window->inspector()->pane(), app->activePane());
}

TEST_F(MainWindowViewTest, TitleFollowsFolderTabAndWorkspace)
{
    openWindow(QUrl::fromLocalFile(QStringLiteral("/")));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Computer"));
    app->activePane()->navigate(folder(QStringLiteral("Projects")), true);
    update();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Projects"));
    app->addTab(folder(QStringLiteral("Documents")));
    update();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Documents"));
    app->selectTab(app->tabs().front().id);
    update();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Projects"));
    // One of the two panes goes to Desktop, then the switch activates the other, which still shows
    // Projects. The title has to follow the active pane, not the latest navigation.
    app->toggleSplit();
    app->activePane()->navigate(folder(QStringLiteral("Desktop")), true);
    app->switchPane();
    update();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Projects"));
    // A shown workspace takes the title over from the folder, though the panes keep their
    // locations.
    const Workspace workspace = addWorkspace(QStringLiteral("Launch plan"));
    app->setSelectedWorkspaceID(workspace.id());
    update();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Launch plan"));
}

TEST_F(MainWindowViewTest, EditPathOpensThePathBarForThisModelOnly)
{
    openWindow(folder(QStringLiteral("Projects")));
    // A second model in the same process: its request must not open the path bar of a window that
    // belongs to another model.
    auto other = model(folder(QStringLiteral("Documents")));
    Q_EMIT other->editPathRequested();
    update();
    EXPECT_FALSE(window->editingPath());
    EXPECT_TRUE(window->pathBar()->isHidden());

    // Leftover text, planted so that the checks below prove that opening the bar fills in the
    // current folder anew.
    window->setPathText(QStringLiteral("stale"));
    Q_EMIT app->editPathRequested();
    update();
    EXPECT_TRUE(window->editingPath());
    EXPECT_EQ(window->pathText(), temp.file(QStringLiteral("home/Projects")));
    EXPECT_TRUE(window->pathCompletions().isEmpty());
    EXPECT_EQ(window->completionIndex(), -1);
    EXPECT_FALSE(window->pathBar()->isHidden());
    // The path bar goes above all other regions, and its field takes the focus, so typing can
    // start at once.
    EXPECT_EQ(window->shownRegions().front(), window->pathBar());
    EXPECT_EQ(QApplication::focusWidget(), window->pathBar()->field());
    EXPECT_EQ(window->pathBar()->field()->text(), temp.file(QStringLiteral("home/Projects")));

    Q_EMIT app->searchRequested();
    update();
    EXPECT_TRUE(window->searchFocus());
}

TEST_F(MainWindowViewTest, SheetsShowOneAtATimeAndClosingClearsTheirValues)
{
    openWindow(folder(QStringLiteral("Projects")));
    app->setSheet(AppSheet::connect);
    update();
    ASSERT_NE(window->shownSheet(), nullptr);
    // The key goes to the dialog, and the dialog's closing has to clear the model's value;
    // otherwise the model would still ask for a sheet that is gone.
    QTest::keyClick(window->shownSheet(), Qt::Key_Escape);
    update();
    EXPECT_FALSE(app->sheet().has_value());
    EXPECT_EQ(window->shownSheet(), nullptr);

    app->setSheet(AppSheet::tidy);
    update();
    ASSERT_NE(window->shownSheet(), nullptr);
    // Closing may delete the dialog. The guarded pointer turns null then, so the wait below can
    // ask about it either way.
    QPointer<QDialog> shown = window->shownSheet();
    app->setSheet(std::nullopt);
    update();
    EXPECT_TRUE(waitFor([&] { return shown.isNull() || !shown->isVisible(); }));

    // Both set together: the sheet first, the review when it closes; neither is dropped.
    FileOperationPlan plan;
    // The kind alone is enough here: the title "Review Copy" checked below comes from it.
    plan.kind = OperationKind::copy;
    app->setSheet(AppSheet::commands);
    app->setReviewPlan(plan);
    update();
    ASSERT_NE(window->shownSheet(), nullptr);
    EXPECT_EQ(window->shownSheet()->windowTitle(), QStringLiteral("Quick Actions"));
    QTest::keyClick(window->shownSheet(), Qt::Key_Escape);
    update();
    // The review may open some turns after the first sheet has closed, so its dialog is waited for
    // and not expected right after update().
    ASSERT_TRUE(waitFor([&] { return window->shownSheet() != nullptr; }));
    EXPECT_EQ(window->shownSheet()->windowTitle(), QStringLiteral("Review Copy"));
    EXPECT_FALSE(app->sheet().has_value());
    EXPECT_TRUE(app->reviewPlan().has_value());
    QTest::keyClick(window->shownSheet(), Qt::Key_Escape);
    update();
    EXPECT_FALSE(app->reviewPlan().has_value());
}

TEST_F(MainWindowViewTest, EscapeAndTheCloseButtonPerformTheSheetsOwnCancelAction)
{
    openWindow(folder(QStringLiteral("Projects")));
    PaneModel* pane = app->activePane();
    // The folder's listing before any sheet opens, hidden entries included. It is compared at the
    // end to show that no cancelled sheet made or copied anything.
    const QStringList onDisk = QDir(pane->location().toLocalFile()).entryList(QDir::AllEntries | QDir::Hidden);
    // Two ways out that must end alike. Closing the dialog in code stands for a click on its close
    // button.
    const struct Way {
        const char* what;
        std::function<void(QDialog*)> close;
    } ways[] = {
        {"Escape", [](QDialog* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); }},
        {"close button", [](QDialog* dialog) { dialog->close(); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        // View options: the key is Done, so the changed view is stored for the folder.
        app->setSheet(AppSheet::viewOptions);
        update();
        auto* options = qobject_cast<ViewOptionsSheet*>(window->sheetHost()->dialog()->content());
        ASSERT_NE(options, nullptr);
        // Moves from index 1 to 0, and from any other index to 1, so the choice differs from the
        // current one in both passes and a value that was already stored can't satisfy the check.
        options->viewPicker()->setCurrentIndex(options->viewPicker()->currentIndex() == 1 ? 0 : 1);
        // Read before closing: the pick reaches the pane's preferences at once, and closing must
        // keep it.
        const BrowserViewMode chosen = pane->preferences().view;
        way.close(window->shownSheet());
        update();
        EXPECT_FALSE(app->sheet().has_value());
        EXPECT_EQ(window->shownSheet(), nullptr);
        std::unique_ptr<AppModel> other;
        // The choice may be stored a little later, so each try builds a new model on the same
        // folder and reads the preference from there, not from the model that was changed.
        EXPECT_TRUE(waitFor([&] {
            other = model(pane->location(), false);
            settle(*other);
            return other->activePane()->preferences().view == chosen;
        })) << "the view chosen is stored";

        // A name sheet: Cancel, nothing made.
        app->setSheet(AppSheet::newFolder);
        update();
        way.close(window->shownSheet());
        update();
        EXPECT_FALSE(app->sheet().has_value());
        EXPECT_EQ(window->shownSheet(), nullptr);

        // A review: Cancel drops the plan.
        FileOperationPlan plan;
        plan.kind = OperationKind::copy;
        app->setReviewPlan(plan);
        update();
        // Makes sure that the dialog about to be closed is the review, not a sheet left from the
        // step before.
        ASSERT_NE(window->sheetHost()->review(), nullptr);
        way.close(window->shownSheet());
        update();
        EXPECT_FALSE(app->reviewPlan().has_value());
        EXPECT_EQ(window->shownSheet(), nullptr);
    }
    EXPECT_EQ(QDir(pane->location().toLocalFile()).entryList(QDir::AllEntries | QDir::Hidden), onDisk);
}

TEST_F(MainWindowViewTest, AlertOkAndEscapeClearTheMessageAndANewerMessageReplacesIt)
{
    openWindow(folder(QStringLiteral("Projects")));
    for (const bool escape : {false, true}) {
        app->setErrorMessage(QStringLiteral("first"));
        update();
        ASSERT_NE(window->alert(), nullptr);
        EXPECT_EQ(window->alert()->text(), MainWindowView::alertTitle);
        EXPECT_EQ(window->alert()->windowTitle(), MainWindowView::alertTitle);
        EXPECT_EQ(window->alert()->informativeText(), QStringLiteral("first"));
        app->setErrorMessage(QStringLiteral("second"));
        // No update() in between: the open alert takes the newer text at once, so a reader doesn't
        // dismiss a message that is already out of date.
        EXPECT_EQ(window->alert()->informativeText(), QStringLiteral("second"));
        if (escape)
            QTest::keyClick(window->alert(), Qt::Key_Escape);
        else
            window->alert()->button(QMessageBox::Ok)->click();
        update();
        EXPECT_FALSE(app->errorMessage().has_value());
        EXPECT_EQ(window->alert(), nullptr);
    }
    // Over a shown sheet, the alert opens above it.
    app->setSheet(AppSheet::connect);
    update();
    // The alert has to exist when this call returns. Its parent is the sheet, not the window,
    // which keeps it in front of the sheet.
    app->setErrorMessage(QStringLiteral("failed"));
    ASSERT_NE(window->alert(), nullptr);
    EXPECT_EQ(window->alert()->parentWidget(), window->shownSheet());
}

TEST_F(MainWindowViewTest, SplitterKeepsItsMinimumsAfterADrag)
{
    openWindow(folder(QStringLiteral("Projects")), QSize(1200, 800));
    window->setReduceMotion(true);
    app->toggleSplit();
    app->setShowInspector(true);
    update();
    QSplitter* splitter = window->splitter();
    // Two panes and the inspector. Qt's handle 0 is never shown, so the two dividers are handles 1
    // and 2.
    ASSERT_EQ(splitter->count(), 3);
    EXPECT_FALSE(splitter->handle(1)->accessibleName().isEmpty());
    EXPECT_FALSE(splitter->handle(2)->accessibleName().isEmpty());
    // Drag the first divider far right, then the inspector's divider far left, as a handle's
    // drag does.
    // The protected member is reached through a member pointer named in a subclass: the splitter
    // itself is no such subclass, so it is never cast to one.
    struct Dragged : QSplitter {
        static void move(QSplitter* splitter, int position, int index)
        {
            (splitter->*(&Dragged::moveSplitter))(position, index);
        }
    };
    // Both positions ask for more than the limits allow: the first would leave the second pane no
    // room, the second would give the inspector everything. The splitter has to stop at 280 for
    // each pane and between 264 and 360 for the inspector.
    Dragged::move(splitter, splitter->width(), 1);
    Dragged::move(splitter, 0, 2);
    const QList<int> sizes = splitter->sizes();
    EXPECT_GE(sizes[0], 280);
    EXPECT_GE(sizes[1], 280);
    EXPECT_GE(sizes[2], 264);
    EXPECT_LE(sizes[2], 360);
}

TEST_F(MainWindowViewTest, LaunchesLeaveTheSettingsKeysAsTheyWere)
{
    const QString file = temp.file(QStringLiteral("config/Dozi/Dozi.conf"));
    // Left by an earlier version: a window's sidebar width under that run's own namespace.
    QSettings(file, QSettings::NativeFormat)
        .setValue(SplitLayoutRegistry::sidebarWidthKey(QStringLiteral("window.085C69DD-E50B-4C98-925F-06EDD6BE86AC")),
                  250);
    struct Launch {
        QStringList keys;
        qint64 written;
    };
    // Each pass is a launch: the process's settings and layout registry made anew over one file,
    // the first window (the "primary" layouts) with two tabs and the inspector, and a second one.
    auto launch = [&] {
        // New objects for each pass, so nothing held in memory is carried over and a launch knows
        // just what the file tells it.
        auto settings = std::make_shared<SettingsUserDefaults>(file);
        context->defaults = settings;
        context->splitLayouts = std::make_shared<SplitLayoutRegistry>(context->environment, settings);
        openWindow(folder(QStringLiteral("Projects")));
        app->setShowInspector(true);
        // All in one folder, so the last location stays what it was.
        app->addTab(folder(QStringLiteral("Projects")));
        window->resize(1300, 850);
        settleViews();
        std::unique_ptr<AppModel> other = model(folder(QStringLiteral("Projects")));
        settle(*other);
        auto second = std::make_unique<MainWindowView>(other.get());
        second->resize(1000, 700);
        second->show();
        // The layout must have given the inspector a real width; closing earlier would not show
        // whether such a width gets stored.
        EXPECT_TRUE(waitFor([&] { return window->splitter()->count() == 2 && window->splitter()->sizes().value(1) > 0; }));
        settleViews();
        // Each view goes before the model it was built on, and the second window before the first.
        second.reset();
        other.reset();
        window.reset();
        app.reset();
        settleViews();
        // The context lets go of the registry and takes the fixture's own defaults back. Then the
        // local pointer is dropped, and the file is read only after that, when this launch has no
        // more use for it.
        context->splitLayouts.reset();
        context->defaults = defaults;
        settings.reset();
        QStringList keys = QSettings(file, QSettings::NativeFormat).allKeys();
        // Sorted so that launches can be compared. The expected list below has to be in sorted
        // order as well.
        keys.sort();
        return Launch{keys, QFileInfo(file).lastModified().toMSecsSinceEpoch()};
    };
    const Launch first = launch();
    // Two keys remain: the last location and the first window's sidebar width. The old window's
    // key has to be gone after one launch, and the second window must leave none of its own.
    EXPECT_EQ(first.keys, (QStringList{PaneModel::lastLocationKey, SplitLayoutRegistry::sidebarWidthKey(QStringLiteral("primary"))}))
        << first.keys.join(QLatin1Char(' ')).toStdString();
    for (int run = 2; run <= 3; ++run) {
        SCOPED_TRACE(run);
        const Launch next = launch();
        EXPECT_EQ(next.keys, first.keys);
        // Writing the same values again would still move the file's time, which the comparison of
        // keys alone would miss.
        EXPECT_EQ(next.written, first.written) << "nothing changed, nothing written";
    }
}

TEST_F(MainWindowViewTest, InspectorTogglesEndInTheModelsStateWithOrWithoutMotion)
{
    openWindow(folder(QStringLiteral("Projects")));
    for (const bool reduce : {true, false}) {
        window->setReduceMotion(reduce);
        // An odd number of toggles, so each pass ends in the opposite state from the one it began
        // in.
        for (int i = 0; i < 5; ++i) {
            app->setShowInspector(!app->showInspector());
            update();
            // With motion the inspector may still be fading out here and so not be hidden yet;
            // that pass is checked after the wait below.
            if (reduce) {
                EXPECT_EQ(window->inspector()->isHidden(), !app->showInspector());
            }
        }
        // A fade is over when its effect is gone from the widget. Until then the hidden flag may
        // not match the model.
        ASSERT_TRUE(waitFor([&] {
            QCoreApplication::processEvents();
            return window->inspector()->graphicsEffect() == nullptr;
        }));
        EXPECT_EQ(window->inspector()->isHidden(), !app->showInspector());
    }
}

TEST_F(MainWindowViewTest, ALongTitleDoesNotRaiseTheMinimumWidth)
{
    // One name of 200 letters, which then turns up wherever the window writes the folder's name.
    // The two added tabs make the tab strip part of the measurement.
    makeDir(temp.file(QStringLiteral("home/") + QString(200, QLatin1Char('n'))));
    openWindow(folder(QString(200, QLatin1Char('n'))));
    app->addTab();
    app->addTab();
    update();
    EXPECT_LE(window->minimumSizeHint().width(), MainWindowView::minimumWindowWidth);
    EXPECT_EQ(window->minimumWidth(), MainWindowView::minimumWindowWidth);
    window->resize(MainWindowView::minimumWindowWidth, MainWindowView::minimumWindowHeight);
    update();
    // A child that needed more room would have pushed the window wider than it was asked to be.
    EXPECT_EQ(window->width(), MainWindowView::minimumWindowWidth);
}

// The first window on a 1024 x 700 screen (a title bar off its height) shows Downloads: its
// group cards, their captions and the items below never cover or cut one another, with a
// subfolder's card, with the path field open and on a shorter screen; what does not fit
// scrolls.
TEST_F(MainWindowViewTest, DownloadsGroupsAreNeverCoveredByTheirCaptions)
{
    const QString downloads = temp.file(QStringLiteral("home/Downloads/"));
    makeDir(downloads + QStringLiteral("Installers"));
    // Files of different kinds, so that the folder is sorted into several groups.
    for (const char* name : {"photo.png", "report.pdf", "song.mp3", "setup_tool_1.2.deb", "notes.txt"})
        writeFile(downloads + QString::fromLatin1(name), "data");
    openWindow(folder(QStringLiteral("Downloads")), QSize(1024, 672));
    auto* bar = window->findChild<SmartDownloadsGroupBar*>();
    ASSERT_TRUE(bar);
    // The cards may arrive after the window has opened, so wait for at least five before measuring
    // them.
    ASSERT_TRUE(waitFor([&] { return bar->isVisible() && bar->chips().size() >= 5; }));
    FilePaneView* pane = window->paneView(app->activePane());
    ASSERT_TRUE(pane);

    // The widgets compared below have different parents, so their rectangles are brought into
    // window coordinates first.
    const auto inWindow = [this](const QWidget* widget) {
        return QRect(widget->mapTo(window.get(), QPoint(0, 0)), widget->size());
    };
    // Runs update() before it measures, so it can be called right after any change to the window.
    const auto check = [&](const char* what) {
        SCOPED_TRACE(what);
        update();
        const QRect strip = inWindow(bar->strip());
        const QRect note = inWindow(bar->noteRow());
        // Equal to the hint means that the strip was neither squeezed nor stretched by the layout
        // around it.
        EXPECT_EQ(bar->strip()->height(), bar->strip()->sizeHint().height());
        EXPECT_LE(strip.bottom(), note.top()) << "the caption is drawn over the cards";
        for (const SmartDownloadsChip* chip : bar->chips()) {
            const QRect card = inWindow(chip);
            EXPECT_FALSE(card.intersects(note)) << chip->title().toStdString();
            EXPECT_LE(card.bottom(), strip.bottom()) << chip->title().toStdString() << " is cut";
        }
        // The header is never squeezed: it is whole, or it scrolls above items it leaves room for.
        EXPECT_GE(pane->header()->height(), pane->header()->minimumSizeHint().height());
        const QRect header = inWindow(pane->headerArea());
        const QRect items = inWindow(pane->collection());
        EXPECT_LE(header.bottom(), items.top());
        EXPECT_GE(items.height(), FilePaneView::minimumItemsHeight);
        EXPECT_LE(inWindow(pane).bottom(), inWindow(window->statusBar()).top());
    };
    check("with a subfolder");
    Q_EMIT app->editPathRequested();
    check("with the path field open");
    // Offscreen there is no screen to yield to: the minimum a 1024 x 600 screen leaves.
    window->setMinimumHeight(560);
    // The minimum is lowered first, since a resize stops at the minimum height.
    window->resize(1024, 560);
    check("on a 1024 x 600 screen");
    // At this height the header no longer fits above the room kept for the items, so its area has
    // to scroll.
    EXPECT_TRUE(pane->headerArea()->verticalScrollBar()->isVisible());
    // Closing the path field and adding height gives the header all the room it needs, so the
    // scroll bar must go away again.
    window->setEditingPath(false);
    window->resize(1024, 900);
    check("with room to spare");
    EXPECT_FALSE(pane->headerArea()->verticalScrollBar()->isVisible());
}

// On a screen narrower than the window's minimum (the minimum yields to it), the window shows
// the compact rail instead of the sidebar, without touching the user's choice; wide again, the
// sidebar is back.
TEST_F(MainWindowViewTest, ANarrowWindowShowsTheRailAndKeepsTheChoice)
{
    openWindow(folder(QStringLiteral("Projects")));
    ASSERT_TRUE(app->showSidebar());
    // Asks whether the rail would show if the window did, so hidden parents in between count and
    // the window's own state doesn't.
    const auto railShown = [this] { return window->rail()->isVisibleTo(window.get()); };
    EXPECT_FALSE(railShown());
    // Offscreen there is no screen to yield to: the minimum an 800 x 600 screen leaves.
    window->setMinimumWidth(798);
    window->resize(798, 700);
    update();
    EXPECT_TRUE(railShown());
    EXPECT_FALSE(window->sidebar()->isVisibleTo(window.get()));
    // The model still says that the sidebar is wanted. The rail is the view's answer to the width,
    // and if it were written back, the sidebar would not return below.
    EXPECT_TRUE(app->showSidebar());
    // The toolbar has to fit too, or it would hold the window wider than the screen.
    EXPECT_LE(window->toolbar()->minimumSizeHint().width(), 798);
    window->resize(1200, 800);
    update();
    EXPECT_FALSE(railShown());
    EXPECT_TRUE(window->sidebar()->isVisibleTo(window.get()));
}

TEST_F(MainWindowViewTest, CollectionReportsAUserSelectionInOrderAndAModelSelectionSilently)
{
    openWindow(folder(QStringLiteral("Projects")));
    app->toggleSplit();
    update();
    PaneModel* second = app->tabs().front().second;
    waitListed(second);
    FilePaneView* view = window->paneView(second);
    ASSERT_NE(view, nullptr);
    NativeFileCollection* collection = view->collection();
    // One log for signals and callback alike, so that the order between them can be checked and
    // not just the fact that they ran.
    std::vector<QString> calls;
    QObject::connect(app.get(), &AppModel::secondaryActiveChanged, [&] { calls.push_back(QStringLiteral("activate")); });
    QObject::connect(second, &PaneModel::selectionChanged, [&] { calls.push_back(QStringLiteral("selection")); });
    collection->setOnSelect([&](const std::optional<FileEntry>& entry) {
        calls.push_back(QStringLiteral("select ") + (entry ? entry->name : QStringLiteral("none")));
    });
    // A selection applied from the model runs none of it.
    second->setSelection({second->displayedEntries()[0].id()});
    settleViews();
    // Just the model's own signal: no activation, and no report to the callback as if the user had
    // clicked.
    EXPECT_EQ(calls, std::vector<QString>{QStringLiteral("selection")});
    calls.clear();
    // Empties the selection before the click; the log is cleared after it because this change also
    // emits the signal.
    second->setSelection({});
    calls.clear();
    // A click on the second item: the pane is activated first, then the selection reported.
    DoziCollectionView* grid = collection->collectionView();
    // The item has to be inside the viewport, or the click at its centre would miss it.
    grid->scrollToItem(1);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->viewportRect(1).center());
    // In order: activated (the press may activate again), the selection written, then reported.
    const auto at = [&](const QString& call) { return std::find(calls.begin(), calls.end(), call) - calls.begin(); };
    const auto selected = at(QStringLiteral("select ") + second->displayedEntries()[1].name);
    ASSERT_LT(size_t(selected), calls.size());
    EXPECT_EQ(calls[0], QStringLiteral("activate"));
    EXPECT_LT(at(QStringLiteral("activate")), at(QStringLiteral("selection")));
    EXPECT_LT(at(QStringLiteral("selection")), selected);
    EXPECT_TRUE(app->secondaryActive());
}

TEST_F(MainWindowViewTest, Screenshots)
{
    // The body runs for each appearance, so it begins with one pane and has to leave no alert open
    // at its end.
    inBothAppearances(folder(QStringLiteral("Projects")), QSize(1280, 800), [&] {
        window->setReduceMotion(true);
        update();
        saveShot(window.get(), QStringLiteral("28"), QStringLiteral("one-pane"));
        app->toggleSplit();
        app->setShowInspector(true);
        update();
        waitListed(app->tabs().front().second);
        saveShot(window.get(), QStringLiteral("28"), QStringLiteral("split-inspector"));
        const Workspace workspace = addWorkspace(QStringLiteral("Launch plan"));
        app->setSelectedWorkspaceID(workspace.id());
        update();
        saveShot(window.get(), QStringLiteral("28"), QStringLiteral("workspace"));
        // Leaves the workspace page, so that the alert opens over the split panes.
        app->setSelectedWorkspaceID(std::nullopt);
        app->setErrorMessage(QStringLiteral("The file “report.pdf” couldn’t be moved because the volume is read-only."));
        update();
        ASSERT_NE(window->alert(), nullptr);
        saveShot(window->alert(), QStringLiteral("28"), QStringLiteral("alert"));
        // Ends the alert as its OK button would, so it isn't still open when this window goes
        // away.
        window->alert()->done(QMessageBox::Ok);
        update();
    });
}

} // namespace
} // namespace dozi::test
