/*
 * Checks a window's toolbar, status bar, tab strip and actions menu against the models behind
 * them, and the function that chooses the status bar's content. The window tests open a folder,
 * change a model or operate a widget, call update() to bring the views up to date, and then
 * compare the two sides. Listings, record saves, library loads, session restores and file
 * operations finish later, so tests wait for them before relying on their results. Panes created
 * locally are handed to the app by pointer and have to be detached before they go out of scope.
 * The last test takes pictures in both appearances.
 */
#include "WindowFixture.h"

#include "ui/kit/ElidedLabel.h"
#include "ui/collection/NativeFileCollection.h"
#include "ui/window/FileActionsMenu.h"
#include "ui/window/FilePaneView.h"
#include "ui/window/StatusBarView.h"
#include "ui/window/TabStripView.h"
#include "ui/window/WindowToolbar.h"
#include "ui/theme/DoziTheme.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace dozi::test {
namespace {

// Builds a receipt with one result per given item status. Each receipt and each item gets a fresh
// id, so several receipts can sit in one ledger without being taken for one another.
OperationReceipt receipt(OperationKind kind, OperationStatus status, std::vector<OperationItemStatus> items)
{
    OperationReceipt made;
    made.id = QUuid::createUuid();
    made.kind = kind;
    made.status = status;
    for (OperationItemStatus item : items) {
        OperationItemResult result;
        result.id = QUuid::createUuid();
        result.status = item;
        made.items.push_back(result);
    }
    return made;
}

// Runs a table of inputs through StatusContent::of. The receipts pass through a real ledger first,
// so the choice of the active receipt is tested together with the text made from it.
TEST(StatusContent, CasesAndTexts)
{
    using S = OperationItemStatus;
    using Case = StatusContent::Case;
    // Succeeded and failed items both count as finished and pending ones do not, so this receipt
    // reads "2 of 3 items".
    const OperationReceipt running = receipt(OperationKind::copy, OperationStatus::running, {S::succeeded, S::pending, S::failed});
    // One item is already finished here, so the value is 1 of 3, yet the text of a queued
    // operation names just the total of 3 items.
    const OperationReceipt queued = receipt(OperationKind::move, OperationStatus::queued, {S::pending, S::succeeded, S::pending});
    const OperationReceipt empty = receipt(OperationKind::copy, OperationStatus::running, {});
    const OperationReceipt onePending = receipt(OperationKind::trash, OperationStatus::running, {S::pending});
    const OperationReceipt oneFailed = receipt(OperationKind::trash, OperationStatus::running, {S::failed});
    const OperationReceipt done = receipt(OperationKind::copy, OperationStatus::completed, {S::succeeded});
    // Rows are filled in field order. The defaults at the end let rows without counts or progress
    // stop early.
    struct Row {
        const char* what;
        std::deque<OperationReceipt> receipts;
        StatusContent::Input input;
        Case shown;
        QString text;
        QStringList counts = {};
        int value = 0;
        int maximum = 1;
    };
    auto operating = [](std::optional<QString> status = std::nullopt) {
        StatusContent::Input input;
        input.isOperating = true;
        input.status = status;
        return input;
    };
    // Starts from 42 displayed entries and lets the row change the rest. A message or a reference
    // text therefore has to win over counts that could also be shown.
    auto idle = [](auto change) {
        StatusContent::Input input;
        input.displayedCount = 42;
        change(input);
        return input;
    };
    // The first two rows hold the same receipts in opposite order, so a running operation must win
    // by its status and not by its place. A receipt without items reads "0 of 0" but has a maximum
    // of 1, not 0. A completed receipt is not active: while the app is operating, it leads to the
    // preparing text, or to the status if one is set. When the app is not operating, even a
    // running receipt gives way to the counts.
    std::vector<Row> rows{
        {"running before queued", {running, queued}, operating(), Case::progress, QStringLiteral("Copy · 2 of 3 items"), {}, 2, 3},
        {"queued before running", {queued, running}, operating(), Case::progress, QStringLiteral("Copy · 2 of 3 items"), {}, 2, 3},
        {"only queued counts all items", {queued, done}, operating(), Case::progress, QStringLiteral("Move queued · 3 items"), {}, 1, 3},
        {"no items", {empty}, operating(), Case::progress, QStringLiteral("Copy · 0 of 0 items"), {}, 0, 1},
        {"one pending", {onePending}, operating(), Case::progress, QStringLiteral("Move to Trash · 0 of 1 item"), {}, 0, 1},
        {"one failed", {oneFailed}, operating(), Case::progress, QStringLiteral("Move to Trash · 1 of 1 item"), {}, 1, 1},
        {"no receipt", {done}, operating(), Case::preparing, QStringLiteral("Preparing file operation…")},
        {"no receipt with a status", {}, operating(QStringLiteral("Planning…")), Case::preparing, QStringLiteral("Planning…")},
        {"not operating while running", {running}, idle([](auto&) {}), Case::counts, QString(), {QStringLiteral("42 items")}},
        {"message", {}, idle([](auto& i) { i.status = QStringLiteral("Copied 3 items"); }), Case::message,
         QStringLiteral("Copied 3 items")},
        {"one reference", {}, idle([](auto& i) { i.workspaceReferences = 1; }), Case::references,
         QStringLiteral("1 reference · originals stay in place")},
        {"one item", {}, idle([](auto& i) { i.displayedCount = 1; }), Case::counts, QString(), {QStringLiteral("1 item")}},
        {"selected and hidden shown", {}, idle([](auto& i) { i.selectedCount = 3; i.showsHidden = true; }), Case::counts,
         QString(), {QStringLiteral("42 items"), QStringLiteral("· 3 selected"), QStringLiteral("· Hidden files shown")}},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The receipts as a window holds them, in this order.
        ReceiptLedger ledger;
        // Goes from back to front, so the first receipt of the row is the last one merged.
        for (auto it = row.receipts.rbegin(); it != row.receipts.rend(); ++it)
            ledger.mergeStreamed(ReceiptUpdate{std::make_shared<const OperationReceipt>(*it), OperationProgress::of(*it)});
        row.input.active = ledger.activeReceipt();
        // There may be no active receipt, as with an empty ledger or one that holds only completed
        // work; the progress then keeps its default.
        if (row.input.active)
            row.input.progress = ledger.progress(*row.input.active);
        const StatusContent content = StatusContent::of(row.input);
        EXPECT_EQ(content.shown, row.shown);
        EXPECT_EQ(content.text, row.text);
        EXPECT_EQ(content.counts, row.counts);
        // Value and maximum are compared for progress rows only; the other rows leave them at
        // their defaults and say nothing about them.
        if (row.shown == Case::progress) {
            EXPECT_EQ(content.value, row.value);
            EXPECT_EQ(content.maximum, row.maximum);
        }
    }
}

struct ToolbarStatusTabsTest : WindowFixture {
    // Brings the widgets in line with the models. Call it between a model change and the reading
    // of a widget that should reflect it.
    void update()
    {
        settleViews();
        window->flush();
    }
    WindowToolbar* toolbar() { return window->toolbar(); }
    StatusBarView* statusBar() { return window->statusBar(); }
    // Waits for the pane's outstanding saves and then reads the record of the folder the pane
    // shows now, so after a navigation it looks under another key. The result is empty both when
    // nothing is stored and when the read fails. The wait uses EXPECT_TRUE because ASSERT_TRUE
    // cannot be used in a function that returns a value.
    std::optional<QJsonObject> viewRecord(PaneModel* pane)
    {
        QFuture<void> saves = pane->viewSaves();
        EXPECT_TRUE(waitFor([&] { return saves.isFinished(); }));
        auto read = store->loadBytes(PaneModel::viewRecordKey(pane->location()));
        if (!read.ok() || !read->has_value())
            return std::nullopt;
        // The first star unwraps the result of the load, the second the optional inside it; both
        // were checked above.
        return QJsonDocument::fromJson(**read).object();
    }
};

TEST_F(ToolbarStatusTabsTest, StatusBarCountsTheColumnPaneSelectionAndSkipsHiddenSelections)
{
    openWindow(folder(QStringLiteral("Projects")));
    PaneModel* pane = app->activePane();
    const EntryList& shown = pane->displayedEntries();
    ASSERT_GE(shown.size(), 3u);
    pane->setSelection({shown[0].id(), shown[1].id()});
    update();
    // Entry 0 of the counts is the number of items and entry 1 the selection. value(1) gives an
    // empty string when there is no second entry, so a missing part fails the comparison instead
    // of indexing out of range.
    EXPECT_EQ(statusBar()->content().counts.value(1), QStringLiteral("· 2 selected"));
    // A selection hidden by a kind filter is not counted.
    QString imageId;
    for (const FileEntry& entry : shown)
        if (entry.kind == FileKind::image)
            imageId = entry.id();
    // Selects an image and the first entry. The folder filter then hides the image, so the
    // expected count of 1 relies on the first displayed entry being a folder.
    pane->setSelection({imageId, shown[0].id()});
    pane->setKindFilter(FileKind::folder);
    update();
    EXPECT_EQ(statusBar()->content().counts.value(1), QStringLiteral("· 1 selected"));
    pane->setKindFilter(std::nullopt);
    // A column pane's selection counts; the item count stays the active pane's.
    PaneModel column(folder(QStringLiteral("Projects/deep")), store, false, context);
    waitListed(&column);
    app->activate(&column);
    column.setSelection({column.displayedEntries()[0].id()});
    update();
    // The two parts come from different panes: the items from the active pane in Projects, the
    // selection from the column pane in Projects/deep.
    EXPECT_EQ(statusBar()->content().counts,
              (QStringList{QString::number(pane->displayedEntries().size()) + QStringLiteral(" items"),
                           QStringLiteral("· 1 selected")}));
    // The app was given a pointer to the local column pane, so it has to let go before that pane
    // is destroyed at the end of the test.
    app->clearColumnPane();
}

TEST_F(ToolbarStatusTabsTest, SliderOnlyForGridOutsideWorkspacesAndItsLastValueIsStored)
{
    openWindow(folder(QStringLiteral("Projects")));
    PaneModel* pane = app->activePane();
    EXPECT_FALSE(statusBar()->slider()->isHidden());
    // Several values in quick succession, as in a drag. The slider counts in hundredths of the
    // icon size, so the last one, 15000, becomes 150.0 in the model and in the stored record.
    for (int value : {9000, 9100, 12345, 15000})
        statusBar()->slider()->setValue(value);
    EXPECT_DOUBLE_EQ(pane->preferences().iconSize, 150.0);
    const std::optional<QJsonObject> record = viewRecord(pane);
    ASSERT_TRUE(record.has_value());
    EXPECT_DOUBLE_EQ(record->value(QStringLiteral("iconSize")).toDouble(), 150.0);
    // A model value is shown without writing back.
    FolderViewPreferences preferences = pane->preferences();
    preferences.iconSize = 100;
    pane->setPreferences(preferences);
    update();
    // The way back uses the same scale: an icon size of 100 puts the slider at 10000. Reading the
    // model again shows that moving the slider from code did not change the size.
    EXPECT_EQ(statusBar()->slider()->value(), 10000);
    EXPECT_DOUBLE_EQ(pane->preferences().iconSize, 100.0);
    preferences.view = BrowserViewMode::list;
    pane->setPreferences(preferences);
    update();
    EXPECT_TRUE(statusBar()->slider()->isHidden());
    EXPECT_TRUE(statusBar()->gridSymbol()->isHidden());
}

TEST_F(ToolbarStatusTabsTest, BackForwardAndThePickerActOnTheActivePane)
{
    openWindow(folder(QStringLiteral("Projects")));
    PaneModel* pane = app->activePane();
    update();
    EXPECT_FALSE(toolbar()->backButton()->isEnabled());
    EXPECT_FALSE(toolbar()->forwardButton()->isEnabled());
    pane->navigate(folder(QStringLiteral("Projects/Sub")), true);
    // The listing has to arrive before the buttons are judged, here and after each step through
    // the history.
    waitListed(pane);
    update();
    EXPECT_TRUE(toolbar()->backButton()->isEnabled());
    toolbar()->backButton()->click();
    waitListed(pane);
    update();
    EXPECT_FALSE(toolbar()->backButton()->isEnabled());
    EXPECT_TRUE(toolbar()->forwardButton()->isEnabled());
    toolbar()->forwardButton()->click();
    waitListed(pane);
    update();
    EXPECT_FALSE(toolbar()->forwardButton()->isEnabled());
    EXPECT_EQ(toolbar()->backButton()->toolTip(), QStringLiteral("Back (Ctrl+[)"));

    // Re-picking the selected segment still stores; only the active pane of a split tab.
    EXPECT_FALSE(viewRecord(pane).has_value());
    toolbar()->segment(BrowserViewMode::grid)->click();
    ASSERT_TRUE(viewRecord(pane).has_value());
    app->toggleSplit();
    update();
    PaneModel* second = app->tabs().front().second;
    waitListed(second);
    // The picker acts on the active pane only, so the second pane is activated before the list
    // segment is clicked. The first pane must then still be in grid view.
    app->activate(second);
    update();
    toolbar()->segment(BrowserViewMode::list)->click();
    EXPECT_EQ(second->preferences().view, BrowserViewMode::list);
    EXPECT_EQ(pane->preferences().view, BrowserViewMode::grid);
    EXPECT_EQ(viewRecord(second)->value(QStringLiteral("view")).toString(), QStringLiteral("list"));

    // An assistive tool's Toggle picks as a click does; switching panes only shows.
    toolbar()->segment(BrowserViewMode::columns)->toggle();
    EXPECT_EQ(second->preferences().view, BrowserViewMode::columns);
    EXPECT_EQ(viewRecord(second)->value(QStringLiteral("view")).toString(), QStringLiteral("columns"));
    EXPECT_FALSE(toolbar()->segment(BrowserViewMode::list)->isChecked());
    // Activating the other pane checks the grid segment from code, which also changes a checked
    // state. The two view modes below prove that this is not taken for a pick and written to
    // either pane.
    app->activate(pane);
    update();
    EXPECT_TRUE(toolbar()->segment(BrowserViewMode::grid)->isChecked());
    EXPECT_EQ(pane->preferences().view, BrowserViewMode::grid);
    EXPECT_EQ(second->preferences().view, BrowserViewMode::columns);
}

TEST_F(ToolbarStatusTabsTest, SearchFieldEditsThePaneOrTheWorkspaceAndModelTextIsNoEdit)
{
    openWindow(folder(QStringLiteral("Projects")));
    PaneModel* pane = app->activePane();
    update();
    QLineEdit* field = toolbar()->searchField();
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Search Projects"));
    EXPECT_EQ(field->accessibleName(), QStringLiteral("Search Projects"));
    EXPECT_TRUE(toolbar()->clearButton()->isHidden());
    int edits = 0;
    // QLineEdit emits textEdited for typing but not for setText(), so the counter stays at 0 as
    // long as the text comes from the model.
    QObject::connect(field, &QLineEdit::textEdited, [&] { ++edits; });
    pane->setQuery(QStringLiteral("from the model"));
    update();
    EXPECT_EQ(field->text(), QStringLiteral("from the model"));
    EXPECT_EQ(edits, 0);
    EXPECT_FALSE(toolbar()->clearButton()->isHidden());
    toolbar()->clearButton()->click();
    update();
    EXPECT_TRUE(pane->query().isEmpty());
    EXPECT_TRUE(toolbar()->clearButton()->isHidden());

    field->setFocus();
    // No update() follows: typed text must reach the pane's query at once, while the scheduler
    // still holds work that has not run.
    QTest::keyClicks(field, QStringLiteral("no"));
    EXPECT_EQ(pane->query(), QStringLiteral("no"));
    EXPECT_EQ(field->cursorPosition(), 2);
    EXPECT_GE(scheduler->pendingCount(), 1u);

    // Workspace mode: only the workspace query; no search, no refresh.
    Workspace workspace(QUuid::createUuid(), QStringLiteral("Launch"), {}, QStringLiteral("teal"), Date::now());
    ASSERT_TRUE(app->workspaces().save(workspace).ok());
    // The workspace was saved directly to the store; the library is loaded, and the load awaited,
    // before the workspace is selected by its id.
    QFuture<void> loaded = app->loadLibrary();
    ASSERT_TRUE(waitFor([&] { return loaded.isFinished(); }));
    app->setSelectedWorkspaceID(workspace.id());
    update();
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Search Launch"));
    EXPECT_FALSE(toolbar()->picker()->isEnabled());
    // Remembers the pane's request generation. If it is still the same after typing and clearing,
    // the workspace search has not made the pane start a request.
    const quint64 generation = pane->requestGeneration();
    // With everything selected, the typed x replaces whatever the field holds, so the workspace
    // query must be exactly "x" while the pane keeps its own "no".
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("x"));
    EXPECT_EQ(app->workspaceQuery(), QStringLiteral("x"));
    EXPECT_EQ(pane->query(), QStringLiteral("no"));
    toolbar()->clearButton()->click();
    EXPECT_TRUE(app->workspaceQuery().isEmpty());
    EXPECT_EQ(pane->requestGeneration(), generation);

    // At the root the placeholder names "/".
    app->setSelectedWorkspaceID(std::nullopt);
    // The URL of the root has no last path component to take a name from, hence the separate case.
    pane->navigate(QUrl::fromLocalFile(QStringLiteral("/")), true);
    update();
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Search /"));
}

TEST_F(ToolbarStatusTabsTest, SidebarTooltipFollowsTheModel)
{
    openWindow(folder(QStringLiteral("Projects")));
    update();
    EXPECT_EQ(toolbar()->sidebarButton()->accessibleName(), QStringLiteral("Compact sidebar"));
    EXPECT_EQ(toolbar()->sidebarButton()->toolTip(), QStringLiteral("Compact sidebar (Ctrl+Alt+S)"));
    app->setShowSidebar(false);
    update();
    EXPECT_EQ(toolbar()->sidebarButton()->accessibleName(), QStringLiteral("Expand sidebar"));
    // Unlike the sidebar button, the inspector button keeps one tooltip whether its panel is shown
    // or not.
    const QString inspector = toolbar()->inspectorButton()->toolTip();
    app->setShowInspector(true);
    update();
    EXPECT_EQ(toolbar()->inspectorButton()->toolTip(), inspector);
}

// The colour of the most opaque pixel of a picture: a tinted symbol's ink.
QColor inkOf(const QImage& picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    // Starts fully transparent and is replaced only by a strictly more opaque pixel. Among equals
    // the first one found wins, and an empty picture gives back transparent.
    QColor best(Qt::transparent);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const QColor pixel = image.pixelColor(x, y); pixel.alpha() > best.alpha())
                best = pixel;
    return best;
}

// The ink of what a widget draws itself, without any background.
QColor drawnInk(QWidget* widget)
{
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Passing only DrawChildren leaves out DrawWindowBackground, so the widget's background does
    // not cover the transparent image and hide the ink.
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return inkOf(image);
}

// Allows a difference of 3 per channel for rounding in the drawing: 100 matches 103 but not 104.
// Alpha is not compared.
bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 && std::abs(a.blue() - b.blue()) <= 3;
}

TEST_F(ToolbarStatusTabsTest, SwitchingAppearanceWhileOpenRetintsSymbolsAndTexts)
{
    openWindow(folder(QStringLiteral("Projects")), QSize(1200, 800));
    // The strip is hidden while there is a single tab, so a second one is needed to test its
    // symbols and the title of the active tab.
    app->addTab(folder(QStringLiteral("Documents")));
    update();
    // Some tool button serves as a starting value. The loop puts a visible one named Organise in
    // its place, and the assertion below catches the case where none was found.
    auto* organise = window->findChild<QToolButton*>(QString(), Qt::FindChildrenRecursively);
    for (QToolButton* button : window->findChildren<QToolButton*>())
        if (button->accessibleName() == QStringLiteral("Organise") && button->isVisible())
            organise = button;
    ASSERT_EQ(organise->accessibleName(), QStringLiteral("Organise"));
    TabItem* active = nullptr;
    for (TabItem* item : window->tabStrip()->items())
        if (item->isActive())
            active = item;
    ASSERT_NE(active, nullptr);
    auto* title = active->findChild<ElidedLabel*>();
    ASSERT_NE(title, nullptr);

    // The same window goes to dark, to light and back to dark, so symbols and texts must be tinted
    // anew in both directions and not just when they are created.
    for (const bool dark : {true, false, true}) {
        useAppearance(dark);
        settleViews();
        const QColor ink = DoziTheme::ink().resolved(dark);
        const QColor secondary = DoziTheme::secondaryInk().resolved(dark);
        // Pairs each button with the ink it should have: the main toolbar buttons use the full
        // ink; the clear, plus and close buttons use the secondary one.
        struct Symbol { QToolButton* button; QColor expected; };
        const std::vector<Symbol> symbols = {
            {toolbar()->sidebarButton(), ink},      {toolbar()->backButton(), ink},
            {toolbar()->segment(BrowserViewMode::list), ink}, {toolbar()->inspectorButton(), ink},
            {toolbar()->clearButton(), secondary},  {organise, ink},
            {window->tabStrip()->plusButton(), secondary}, {active->closeButton(), secondary},
        };
        for (const Symbol& symbol : symbols) {
            // The edges of a symbol are partly transparent, so the most opaque pixel is the one
            // that shows the tint itself.
            const QColor shown = inkOf(symbol.button->icon().pixmap(QSize(16, 16)).toImage());
            EXPECT_TRUE(near(shown, symbol.expected))
                << symbol.button->accessibleName().toStdString() << (dark ? " dark " : " light ")
                << shown.name().toStdString();
        }
        EXPECT_TRUE(near(drawnInk(title), ink)) << (dark ? "dark " : "light ") << drawnInk(title).name().toStdString();
    }
    // The loop ends in dark, so the light appearance is set again before leaving.
    useAppearance(false);
}

TEST_F(ToolbarStatusTabsTest, ActionsMenuEnabledStates)
{
    openWindow(folder(QStringLiteral("Projects")));
    FileActionsMenu* menu = window->actionMenu();
    // Looks an item up by its exact title. Several titles contain the single character "…", which
    // is not ASCII, so the text is read as UTF-8.
    auto enabled = [&](const char* title) { return menu->item(QString::fromUtf8(title))->isEnabled(); };
    // The menu is not opened here, so its states are refreshed by hand. Each later change needs
    // another call before the items are read.
    menu->refreshStates();
    EXPECT_TRUE(enabled("New Folder…"));
    EXPECT_FALSE(enabled("Open Selected"));
    EXPECT_FALSE(enabled("Preview"));
    EXPECT_FALSE(enabled("Copy"));
    EXPECT_FALSE(enabled("Rename…"));
    // Pasting and moving copied items here do not depend on a selection, so they stay enabled
    // while Copy and Rename are not.
    EXPECT_TRUE(enabled("Paste"));
    EXPECT_TRUE(enabled("Move Copied Items Here"));
    EXPECT_TRUE(enabled("Connect to Server…"));
    EXPECT_TRUE(enabled("Quick Actions…"));
    // A selection only in a column pane.
    PaneModel column(folder(QStringLiteral("Projects/deep")), store, false, context);
    waitListed(&column);
    column.setSelection({column.displayedEntries()[0].id()});
    app->activate(&column);
    menu->refreshStates();
    EXPECT_TRUE(enabled("Open Selected"));
    EXPECT_TRUE(enabled("Rename…"));
    app->clearColumnPane();
    // A workspace page.
    Workspace workspace(QUuid::createUuid(), QStringLiteral("W"), {}, QStringLiteral("teal"), Date::now());
    ASSERT_TRUE(app->workspaces().save(workspace).ok());
    QFuture<void> loaded = app->loadLibrary();
    ASSERT_TRUE(waitFor([&] { return loaded.isFinished(); }));
    // Gives the active pane a selection first. Copy would be disabled without one anyway, so only
    // this way does the check below show the effect of the workspace page.
    app->activePane()->setSelection({app->activePane()->displayedEntries()[0].id()});
    app->setSelectedWorkspaceID(workspace.id());
    menu->refreshStates();
    EXPECT_FALSE(enabled("New Folder…"));
    EXPECT_FALSE(enabled("Copy"));
    EXPECT_TRUE(enabled("Paste"));
    menu->item(QStringLiteral("Quick Actions…"))->trigger();
    EXPECT_EQ(app->sheet(), AppSheet::commands);
}

TEST_F(ToolbarStatusTabsTest, TabStripItemsWidthsSelectionAndClosing)
{
    openWindow(folder(QStringLiteral("Projects")), QSize(1200, 800));
    update();
    EXPECT_TRUE(window->tabStrip()->isHidden());
    // A name of 120 letters, to show that a long title does not make its tab wider than the
    // others.
    makeDir(temp.file(QStringLiteral("home/") + QString(120, QLatin1Char('L'))));
    app->addTab(folder(QStringLiteral("Documents")));
    app->addTab(folder(QString(120, QLatin1Char('L'))));
    update();
    TabStripView* strip = window->tabStrip();
    ASSERT_FALSE(strip->isHidden());
    ASSERT_EQ(strip->items().size(), 3);
    // Three tabs leave room to spare in a window 1200 wide, so each takes the greatest width,
    // whatever the length of its title.
    for (TabItem* item : strip->items())
        EXPECT_EQ(item->width(), TabStripView::widestItem);
    EXPECT_EQ(strip->items()[1]->accessibleName(), QStringLiteral("Tab, Documents"));
    EXPECT_TRUE(strip->items()[2]->isActive());
    EXPECT_EQ(strip->plusButton()->toolTip(), QStringLiteral("New tab (Ctrl+T)"));

    // Clicking the active tab brings the focus back to its primary pane.
    app->toggleSplit();
    // Makes the secondary pane active, and a column pane comes on top of it, so the click on the
    // tab has two things to undo.
    app->switchPane();
    PaneModel column(folder(QStringLiteral("Projects/deep")), store, false, context);
    app->activate(&column);
    update();
    QTest::mouseClick(strip->items()[2], Qt::LeftButton, {}, QPoint(60, 10));
    EXPECT_FALSE(app->secondaryActive());
    // Because the click detached the column pane, no clearColumnPane() is needed before the local
    // object goes away.
    EXPECT_EQ(app->columnPane(), nullptr);

    // Narrowing: equal widths down to 90, then the strip scrolls; the window's minimum stays.
    for (int i = 0; i < 27; ++i)
        app->addTab();
    update();
    ASSERT_EQ(strip->items().size(), 30);
    for (TabItem* item : strip->items())
        EXPECT_EQ(item->width(), TabStripView::narrowestItem);
    // The strip asks for no width of its own; otherwise thirty tabs would push up the minimum
    // width of the whole window.
    EXPECT_EQ(strip->minimumSizeHint().width(), 0);
    EXPECT_EQ(strip->minimumWidth(), 0);
    EXPECT_LE(window->minimumSizeHint().width(), MainWindowView::minimumWindowWidth);
    // Goes from 30 tabs down to 5, which have to grow again from the narrowest width and still be
    // equal.
    for (int i = 0; i < 25; ++i)
        app->closeTab(app->tabs().back().id);
    update();
    const int five = strip->items().first()->width();
    EXPECT_GT(five, TabStripView::narrowestItem);
    EXPECT_LE(five, TabStripView::widestItem);
    for (TabItem* item : strip->items())
        EXPECT_EQ(item->width(), five);

    // Closing the active tab of three selects the last.
    while (app->tabs().size() > 3)
        app->closeTab(app->tabs().back().id);
    update();
    // The middle tab is active and then closed with its own button, so two neighbours remain and
    // the choice between them is visible: the last one is taken.
    app->selectTab(app->tabs()[1].id);
    update();
    strip->items()[1]->closeButton()->click();
    update();
    ASSERT_EQ(app->tabs().size(), 2u);
    EXPECT_EQ(app->activeTabID(), app->tabs().back().id);
    app->closeTab(app->tabs().back().id);
    update();
    EXPECT_TRUE(window->tabStrip()->isHidden());
}

TEST_F(ToolbarStatusTabsTest, ATabIsNamedAfterItsPrimaryPaneAfterSwapAndRestore)
{
    openWindow(folder(QStringLiteral("Projects")), QSize(1200, 800));
    app->addTab(folder(QStringLiteral("Documents")));
    update();
    TabStripView* strip = window->tabStrip();
    const auto names = [&] {
        QStringList shown;
        for (TabItem* item : strip->items())
            shown << item->accessibleName();
        return shown;
    };
    ASSERT_EQ(names(), (QStringList{"Tab, Projects", "Tab, Documents"}));

    // Split: the second pane shows Downloads; swapped, the tab names the new primary pane.
    app->toggleSplit();
    PaneModel* second = app->tabs()[1].second;
    ASSERT_NE(second, nullptr);
    // The second pane changes folder while the first is still the primary one, so the names must
    // not change yet.
    second->navigate(folder(QStringLiteral("Downloads")), true);
    ASSERT_TRUE(waitFor([&] { return second->loadedLocation() == folder(QStringLiteral("Downloads")); }));
    update();
    EXPECT_EQ(names(), (QStringList{"Tab, Projects", "Tab, Documents"}));
    // The pane objects change places but stay the same, so second now points to the primary pane.
    // Its next navigation, to Desktop, must therefore rename the tab.
    app->swapPanes();
    update();
    EXPECT_EQ(names(), (QStringList{"Tab, Projects", "Tab, Downloads"}));
    second->navigate(folder(QStringLiteral("Desktop")), true);
    ASSERT_TRUE(waitFor([&] { return second->location() == folder(QStringLiteral("Desktop")); }));
    update();
    EXPECT_EQ(names(), (QStringList{"Tab, Projects", "Tab, Desktop"})) << "the new primary pane is followed";

    // Saved, changed and restored in the same window: every tab is named again.
    QFuture<void> saved = app->saveSession(QStringLiteral("window"));
    ASSERT_TRUE(waitFor([&] { return saved.isFinished(); }));
    // Adds a third tab after saving, so the restored session has to remove it as well as name the
    // two saved ones.
    app->addTab(folder(QStringLiteral("Projects/deep")));
    update();
    QFuture<void> restored = app->restoreSession(QStringLiteral("window"));
    ASSERT_TRUE(waitFor([&] { return restored.isFinished(); }));
    // The names are polled, with an update() on each try, because the finished restore does not by
    // itself mean that the tab items already show them.
    ASSERT_TRUE(waitFor([&] {
        update();
        return names() == QStringList{"Tab, Projects", "Tab, Desktop"};
    })) << names().join(QStringLiteral(" | ")).toStdString();
}

TEST_F(ToolbarStatusTabsTest, StatusBarFollowsARealRunningAndQueuedCopy)
{
    // A large file keeps the first copy running while the second waits its turn.
    const QString big = temp.file(QStringLiteral("home/Projects/big.bin"));
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 24 chunks of 16 MiB make a file of 384 MiB. The enclosing block ends before the window
        // opens, which closes the file and flushes it to disk.
        const QByteArray chunk(16 << 20, 'z');
        for (int i = 0; i < 24; ++i)
            file.write(chunk);
    }
    openWindow(folder(QStringLiteral("Projects")));
    for (const bool dark : {false, true}) {
        useAppearance(dark);
        // Each appearance copies to a folder of its own, so the second round does not meet the
        // files of the first.
        const QString target = dark ? QStringLiteral("Documents") : QStringLiteral("Desktop");
        // Both copies are planned without a wait between them, so that the small one lines up
        // behind the large one.
        app->plan(OperationKind::copy, {QUrl::fromLocalFile(big)}, folder(target), std::nullopt, {}, false);
        app->plan(OperationKind::copy, {folder(QStringLiteral("Projects/notes.txt"))}, folder(target), std::nullopt, {},
                  false);
        bool sawRunning = false;
        bool sawQueued = false;
        // The condition does the observing too: each try updates the views, reads the status bar
        // and takes a picture at the first sight of each state.
        ASSERT_TRUE(waitFor([&] {
            update();
            const StatusContent& content = statusBar()->content();
            if (content.shown == StatusContent::Case::progress && content.text.startsWith(QStringLiteral("Copy · "))
                && !sawRunning) {
                sawRunning = true;
                saveShot(statusBar(), QStringLiteral("30"), QStringLiteral("status-running"));
            }
            bool queuedNow = false;
            for (const OperationReceipt& r : app->receipts())
                queuedNow = queuedNow || r.status == OperationStatus::queued;
            if (queuedNow && !sawQueued && content.shown == StatusContent::Case::progress) {
                sawQueued = true;
                saveShot(statusBar(), QStringLiteral("30"), QStringLiteral("status-running-with-queued"));
            }
            // Waiting for the end of the operation alone could succeed before the copy has even
            // begun, so a running state must have been seen as well.
            return !app->isOperating() && sawRunning;
        }, std::chrono::seconds(60)));
        EXPECT_TRUE(sawRunning);
        // The small file was planned second, so its arrival shows that the queued copy was carried
        // out too.
        ASSERT_TRUE(waitFor([&] { return QFile::exists(temp.file(QStringLiteral("home/") + target + QStringLiteral("/notes.txt"))); }));
        update();
        EXPECT_NE(statusBar()->content().shown, StatusContent::Case::progress);
    }
    useAppearance(false);
}

TEST_F(ToolbarStatusTabsTest, Screenshots)
{
    makeDir(temp.file(QStringLiteral("home/A folder with a rather long name that will not fit the tab")));
    // The body runs for both appearances, so it creates its own workspace each time and clears
    // query, workspace and status between the pictures.
    inBothAppearances(folder(QStringLiteral("Projects")), QSize(1280, 800), [&] {
        window->setReduceMotion(true);
        update();
        saveShot(window->toolbar(), QStringLiteral("30"), QStringLiteral("toolbar-folder"));
        window->toolbar()->focusSearch();
        app->activePane()->setQuery(QStringLiteral("notes"));
        update();
        saveShot(window->toolbar(), QStringLiteral("30"), QStringLiteral("toolbar-search-focused"));
        app->activePane()->setQuery(QString());
        Workspace workspace(QUuid::createUuid(), QStringLiteral("Launch plan"), {folder(QStringLiteral("Projects"))},
                            QStringLiteral("teal"), Date::now());
        // A failed assertion in here returns from the lambda only, which ends this round of
        // pictures early.
        ASSERT_TRUE(app->workspaces().save(workspace).ok());
        QFuture<void> loaded = app->loadLibrary();
        ASSERT_TRUE(waitFor([&] { return loaded.isFinished(); }));
        app->setSelectedWorkspaceID(workspace.id());
        update();
        saveShot(window->toolbar(), QStringLiteral("30"), QStringLiteral("toolbar-workspace"));
        saveShot(window->statusBar(), QStringLiteral("30"), QStringLiteral("status-references"));
        app->setSelectedWorkspaceID(std::nullopt);
        app->activePane()->setSelection({app->activePane()->displayedEntries()[0].id()});
        update();
        saveShot(window->statusBar(), QStringLiteral("30"), QStringLiteral("status-counts"));
        // The selection is still there, but a status message takes the place of the counts. It is
        // cleared afterwards so that the picture of the three tabs does not show it.
        app->setStatus(QStringLiteral("Copied 3 items to Documents"));
        update();
        saveShot(window->statusBar(), QStringLiteral("30"), QStringLiteral("status-message"));
        app->setStatus(std::nullopt);
        app->addTab(folder(QStringLiteral("Documents")));
        app->addTab(folder(QStringLiteral("A folder with a rather long name that will not fit the tab")));
        update();
        saveShot(window.get(), QStringLiteral("30"), QStringLiteral("three-tabs"));
        window->actionMenu()->refreshStates();
        // popup() returns at once, whereas exec() would block until the menu closes and no picture
        // could be taken.
        window->actionMenu()->popup(window->mapToGlobal(QPoint(900, 40)));
        settleViews();
        saveShot(window->actionMenu(), QStringLiteral("30"), QStringLiteral("actions-menu"));
        window->actionMenu()->hide();
    });
}

} // namespace
} // namespace dozi::test
