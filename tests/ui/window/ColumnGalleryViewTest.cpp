/*
 * Exercises the columns and gallery modes of a pane in a real window, from choosing an entry to
 * the panes, previews and scrolling that follow. A test opens a window on a prepared folder,
 * switches mode through the pane's preferences and then acts on the mode view. Column 0 shows the
 * pane itself, and children()[i] is the pane behind column i + 1. Listings arrive later than the
 * call that starts them, so a child has to be waited for before its entries are read. Released
 * panes are deleted through posted events, which the tests deliver by hand.
 */
#include "WindowFixture.h"

#include "ui/collection/CollectionLayout.h"
#include "ui/collection/DoziCollectionView.h"
#include "ui/collection/NativeFileCollection.h"
#include "ui/collection/NativeFileCollectionCoordinator.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/presentation/FilePreview.h"
#include "ui/window/ColumnFileView.h"
#include "ui/window/FilePaneView.h"
#include "ui/window/GalleryFileView.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>

#include <gtest/gtest.h>

namespace dozi::test {
namespace {

// Copies an entry with its id and other fields unchanged but another URL, which gives the same
// folder under a different spelling of its path.
FileEntry withUrl(const FileEntry& entry, const QUrl& url)
{
    return FileEntry(entry.id(), url, entry.name, entry.isDirectory, entry.isPackage, entry.isSymbolicLink,
                     entry.size, entry.modifiedAt, entry.addedAt, entry.kind, entry.availability, entry.tags,
                     entry.isWritable, entry.isDownloading);
}

struct ModeViewTest : WindowFixture {
    // The preview controller is put into the context before a test opens its window, so tests can
    // read back the URLs that Quick Look was given.
    ModeViewTest() { context->preview = std::make_shared<PreviewController>(); }

    PaneModel* pane() const { return app->activePane(); }
    // Switches mode the way the program stores it, through a changed copy of the pane's
    // preferences. The window is flushed before the pane's view is looked up and flushed in turn.
    // Callers fetch the mode view afterwards, since a pointer taken earlier may belong to the
    // previous mode.
    void setMode(PaneModel* target, BrowserViewMode mode)
    {
        FolderViewPreferences preferences = target->preferences();
        preferences.view = mode;
        target->setPreferences(preferences);
        settleViews();
        window->flush();
        window->paneView(target)->flush();
    }
    ColumnFileView* columns(PaneModel* target = nullptr) const
    {
        // A null target means the active pane. The cast gives null when that pane shows another
        // mode, so callers can test for the mode with the result.
        return qobject_cast<ColumnFileView*>(window->paneView(target ? target : pane())->modeView());
    }
    GalleryFileView* gallery() const { return qobject_cast<GalleryFileView*>(window->paneView(pane())->modeView()); }
    // The entry named `name` in a pane's listing.
    static FileEntry entry(PaneModel* in, const QString& name)
    {
        for (const FileEntry& found : in->entries())
            if (found.name == name)
                return found;
        // This function returns a value, so a fatal assertion cannot be used. The failure is
        // recorded and the first entry is returned to let the test run on, which needs a listing
        // that is not empty.
        ADD_FAILURE() << "no entry " << name.toStdString();
        return in->entries().front();
    }
    // Last path component of each child pane, from left to right; column 0 is not included.
    QStringList childNames(ColumnFileView* view) const
    {
        QStringList names;
        for (PaneModel* child : view->children())
            names.append(child->location().fileName());
        return names;
    }
    // Needed before entry() is called on a child, because entry() searches what has already been
    // listed.
    void waitChildren(ColumnFileView* view)
    {
        for (PaneModel* child : view->children())
            waitListed(child);
    }
    // Writes the pane's selection, which is kept as ids, so names are translated first and a name
    // not in the listing is dropped silently. This does not replace ColumnFileView::select, which
    // is what opens a column.
    void select(PaneModel* in, const QStringList& names)
    {
        QSet<QString> ids;
        for (const FileEntry& found : in->entries())
            if (names.contains(found.name))
                ids.insert(found.id());
        in->setSelection(ids);
        settleViews();
    }
};

TEST_F(ModeViewTest, ColumnSelectOpensKeepsReplacesAndPreviews)
{
    openWindow(folder(QStringLiteral("Projects")), QSize(1000, 760));
    setMode(pane(), BrowserViewMode::columns);
    ColumnFileView* view = columns();
    ASSERT_NE(view, nullptr);
    // In columns mode the pane's ordinary collection is hidden and the mode view's own collections
    // take its place.
    EXPECT_TRUE(window->paneView(pane())->collection()->isHidden());
    EXPECT_EQ(view->collection(0)->layoutMode(), BrowserViewMode::columns);
    EXPECT_EQ(view->columnWidget(0)->width(), ColumnFileView::columnWidth);
    // Every column is as high as the view; a taller window makes them taller.
    EXPECT_EQ(view->columnWidget(0)->height(), view->scrollArea()->viewport()->height());
    window->resize(1000, 860);
    settleViews();
    EXPECT_EQ(view->columnWidget(0)->height(), view->scrollArea()->viewport()->height());
    EXPECT_GT(view->columnWidget(0)->height(), 400);
    const FileEntry deep = entry(pane(), QStringLiteral("deep"));

    // The second argument is the column the choice was made in. A folder chosen in column 0
    // therefore opens in column 1.
    view->select(entry(pane(), QStringLiteral("Sub")), 0);
    EXPECT_EQ(childNames(view), QStringList{"Sub"});
    const int afterFirst = view->scrollCount();
    EXPECT_EQ(afterFirst, 1);
    // Another folder at the same depth replaces it without scrolling.
    view->select(deep, 0);
    EXPECT_EQ(childNames(view), QStringList{"deep"});
    EXPECT_EQ(view->scrollCount(), afterFirst);
    waitChildren(view);
    // Kept so that later checks can tell a reused pane from a new one for the same folder.
    PaneModel* deepPane = view->children()[0];
    view->select(entry(deepPane, QStringLiteral("one")), 1);
    waitChildren(view);
    view->select(entry(view->children()[1], QStringLiteral("two")), 2);
    waitChildren(view);
    EXPECT_EQ(childNames(view), (QStringList{"deep", "one", "two"}));
    // Two new depths were opened since the first count, "one" and "two", and each scrolls once: 1
    // + 2 = 3.
    EXPECT_EQ(view->scrollCount(), afterFirst + 2);
    // The newest column ends at the trailing edge.
    QScrollBar* bar = view->scrollArea()->horizontalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    // QRect::right() is the last pixel inside the rectangle, so 1 is added to get the edge.
    // Subtracting the scroll value turns it into a viewport position. Column 3 is "two", after
    // Projects, "deep" and "one".
    EXPECT_EQ(view->columnWidget(3)->geometry().right() + 1 - bar->value(), view->scrollArea()->viewport()->width());

    // The folder already shown, named with a trailing slash or ".", keeps its column.
    for (const QString& suffix : {QStringLiteral("/"), QStringLiteral("/.")}) {
        view->select(withUrl(deep, QUrl::fromLocalFile(deep.url().toLocalFile() + suffix)), 0);
        // Choosing in column 0 drops the columns beyond column 1, so one child is left. It must be
        // the same pane object, not a fresh one for the same folder.
        EXPECT_EQ(view->children().size(), 1u);
        EXPECT_EQ(view->children()[0], deepPane) << suffix.toStdString();
        // Opens "one" again, so the next pass once more has a deeper column to drop and the check
        // after the loop has a second child.
        view->select(entry(deepPane, QStringLiteral("one")), 1);
    }
    // A file ends the chain with its preview; a released column's pane goes.
    QPointer<PaneModel> released = view->children()[1];
    view->select(entry(deepPane, QStringLiteral("one")), 1);
    view->select(entry(pane(), QStringLiteral("a.png")), 0);
    EXPECT_TRUE(view->children().empty());
    ASSERT_TRUE(view->preview().has_value());
    EXPECT_EQ(view->preview()->name, QStringLiteral("a.png"));
    // isVisibleTo asks whether the column would show if its ancestors up to the view did, so the
    // result does not depend on the window's own state.
    EXPECT_TRUE(view->previewColumn()->isVisibleTo(view));
    EXPECT_EQ(view->previewColumn()->width(), ColumnFileView::previewWidth);
    // deleteLater only posts an event. Delivering the deferred deletes here makes the pane go now,
    // and the QPointer then turns null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(released.isNull());

    view->previewQuickLook()->click();
    EXPECT_EQ(context->preview->urls(), std::vector<QUrl>{folder(QStringLiteral("Projects/a.png"))});

    // Nothing chosen clears every column right of it and the preview.
    view->select(deep, 0);
    view->select(std::nullopt, 0);
    EXPECT_TRUE(view->children().empty());
    EXPECT_FALSE(view->preview().has_value());
    EXPECT_FALSE(view->previewColumn()->isVisibleTo(view));
}

TEST_F(ModeViewTest, ColumnsResetWhenThePaneMovesAndNeverRememberTheirLocation)
{
    openWindow(folder(QStringLiteral("Projects")));
    setMode(pane(), BrowserViewMode::columns);
    ColumnFileView* view = columns();
    // Read before any column opens. Listing child panes must leave the stored last location at
    // this value, whatever it is.
    const QVariant remembered = defaults->value(PaneModel::lastLocationKey);
    view->select(entry(pane(), QStringLiteral("deep")), 0);
    waitChildren(view);
    PaneModel* child = view->children()[0];
    EXPECT_FALSE(child->remembersLocation());
    view->select(entry(child, QStringLiteral("one")), 1);
    waitChildren(view);
    EXPECT_EQ(defaults->value(PaneModel::lastLocationKey), remembered);

    // A column's own pane navigated elsewhere: the columns right of it and the preview go.
    PaneModel* one = view->children()[1];
    view->select(entry(one, QStringLiteral("two")), 2);
    waitChildren(view);
    EXPECT_EQ(view->children().size(), 3u);
    child->navigate(folder(QStringLiteral("Projects/Sub")), true);
    // Checked without waiting: the columns to the right go as soon as the pane is told to
    // navigate, not when the new listing arrives. The child itself survives and its title follows
    // it.
    EXPECT_EQ(view->children(), std::vector<PaneModel*>{child});
    EXPECT_EQ(view->columnTitle(1)->text(), QStringLiteral("Sub"));

    // Navigating the pane itself resets to one column and clears the window's column pane.
    app->activate(child);
    // Activating a child makes it the window's column pane. The steps after this check that the
    // pointer is cleared before the child is deleted.
    EXPECT_EQ(app->columnPane(), child);
    QPointer<PaneModel> watched = child;
    pane()->navigate(folder(QStringLiteral("Documents")), true);
    EXPECT_TRUE(view->children().empty());
    EXPECT_EQ(app->columnPane(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull());
    EXPECT_EQ(view->columnTitle(0)->text(), QStringLiteral("Documents"));

    // Leaving the mode clears it too.
    pane()->navigate(folder(QStringLiteral("Projects")), true);
    waitListed(pane());
    // The folder's own stored view applies after the listing.
    setMode(pane(), BrowserViewMode::columns);
    // Fetched again, because the navigation and the mode change may have replaced the earlier
    // view.
    view = columns();
    view->select(entry(pane(), QStringLiteral("deep")), 0);
    app->activate(view->children()[0]);
    setMode(pane(), BrowserViewMode::list);
    EXPECT_EQ(app->columnPane(), nullptr);
    EXPECT_EQ(window->paneView(pane())->modeView(), nullptr);
    EXPECT_FALSE(window->paneView(pane())->collection()->isHidden());
    EXPECT_EQ(window->paneView(pane())->collection()->pane(), pane());
}

TEST_F(ModeViewTest, ColumnOfTheInactiveSplitPaneMovesTheTabFocusFirst)
{
    openWindow(folder(QStringLiteral("Projects")), QSize(1400, 800));
    app->toggleSplit();
    settleViews();
    window->flush();
    PaneModel* second = app->tabs()[0].second;
    waitListed(second);
    // Puts the focus back on the first pane, so the columns are opened in the inactive half of the
    // split. From here columns() has to be given the second pane, since its default is the active
    // one.
    app->activate(app->tabs()[0].pane);
    setMode(second, BrowserViewMode::columns);
    ColumnFileView* view = columns(second);
    ASSERT_NE(view, nullptr);
    view->select(entry(second, QStringLiteral("deep")), 0);
    waitChildren(view);
    PaneModel* child = view->children()[0];
    // Selecting through the view opens a column without moving the focus; that takes an
    // activation.
    EXPECT_FALSE(app->secondaryActive());
    // What the column's collection does after a click: activate its pane, write the
    // selection, report the first selected entry.
    const FileEntry one = entry(child, QStringLiteral("one"));
    app->activate(child);
    child->setSelection({one.id()});
    // Calls the collection's callback directly with the chosen entry, which opens "one" to the
    // right of "deep".
    view->collection(1)->value().onSelect(one);
    EXPECT_TRUE(app->secondaryActive());
    EXPECT_EQ(app->columnPane(), child);
    EXPECT_EQ(childNames(view), (QStringList{"deep", "one"}));
}

TEST_F(ModeViewTest, ColumnOfAFolderThatCannotBeListedShowsItsHeaderOnly)
{
    openWindow(folder(QStringLiteral("Projects")));
    setMode(pane(), BrowserViewMode::columns);
    ColumnFileView* view = columns();
    const FileEntry sub = entry(pane(), QStringLiteral("Sub"));
    // The entry was copied before the folder is removed, so the view is asked to open a path that
    // no longer exists.
    QDir(sub.url().toLocalFile()).removeRecursively();
    view->select(sub, 0);
    PaneModel* child = view->children()[0];
    // Waits for loading to end, whatever the outcome, since this listing has nothing to deliver.
    ASSERT_TRUE(waitFor([&] { return !child->isLoading(); }));
    settleViews();
    view->collection(1)->updateNow();
    EXPECT_EQ(view->columnTitle(1)->text(), QStringLiteral("Sub"));
    EXPECT_TRUE(view->collection(1)->shownEntries().empty());
    EXPECT_FALSE(view->collection(1)->isHidden());
}

TEST_F(ModeViewTest, GalleryFeaturesTheFirstSelectedElseTheFirstShown)
{
    openWindow(folder(QStringLiteral("Projects")));
    setMode(pane(), BrowserViewMode::gallery);
    GalleryFileView* view = gallery();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->collection()->layoutMode(), BrowserViewMode::grid);
    EXPECT_GE(view->topPart()->height(), GalleryFileView::topMinimum);
    EXPECT_EQ(view->splitter()->orientation(), Qt::Vertical);
    // Flushes pending updates before reading, and gives a null string when nothing is featured.
    auto featured = [&] {
        view->flush();
        return view->shownEntry() ? view->shownEntry()->name : QString();
    };
    EXPECT_EQ(featured(), pane()->displayedEntries().front().name);
    FolderViewPreferences preferences = pane()->preferences();
    // Reversing the order changes which entry comes first. The expectation reads the pane's own
    // displayed order, so no file name is fixed here.
    preferences.ascending = false;
    pane()->setPreferences(preferences);
    EXPECT_EQ(featured(), pane()->displayedEntries().front().name);
    EXPECT_EQ(view->nameLabel()->text(), featured());

    select(pane(), {QStringLiteral("notes.txt"), QStringLiteral("b.jpg"), QStringLiteral("clip.mp4")});
    // The selection is a set of ids and has no order of its own; selectedEntries() decides which
    // of the three is first, not the order of the names above.
    EXPECT_EQ(featured(), pane()->selectedEntries().front().name);
    view->quickLookButton()->click();
    EXPECT_EQ(context->preview->urls(), std::vector<QUrl>{pane()->selectedEntries().front().url()});

    // The grid's icons follow the pane's icon size.
    preferences = pane()->preferences();
    preferences.iconSize = 90;
    pane()->setPreferences(preferences);
    settleViews();
    view->collection()->updateNow();
    EXPECT_EQ(view->collection()->coordinator().iconSize, 90);

    // An empty folder: nothing featured, the top part keeps its height.
    pane()->navigate(folder(QStringLiteral("Desktop")), true);
    waitListed(pane());
    // The mode is set again after the move, because a folder can bring its own view with its
    // listing.
    setMode(pane(), BrowserViewMode::gallery);
    view = gallery();
    EXPECT_EQ(featured(), QString());
    EXPECT_EQ(view->tile(), nullptr);
    EXPECT_TRUE(view->quickLookButton()->isHidden());
    EXPECT_GE(view->topPart()->height(), GalleryFileView::topMinimum);
}

TEST_F(ModeViewTest, GalleryGridShowsAWholeRowOfTiles)
{
    // The sizes a first window opens at, then larger icons once the gallery shows: once the
    // window has laid itself out, the grid's first row is not cut at its bottom edge, or, where
    // the part cannot hold the featured item's least height and a whole row, the grid has all
    // the room the featured item leaves.
    auto holdsARow = [&](GalleryFileView* view, double iconSize) {
        DoziCollectionView* grid = view->collection()->collectionView();
        const double tile = CollectionLayout::metrics(BrowserViewMode::grid, iconSize, 0).item.height();
        auto* splitter = view->findChild<QSplitter*>();
        // A fatal assertion leaves just this lambda; the calling test goes on.
        ASSERT_NE(splitter, nullptr);
        // Gives the viewport height the grid should have: the bottom of the first tile plus the
        // inset, capped by the room left once the top part's minimum and the handle are taken off.
        // If a row needs 200 and 150 is left, 150 is wanted. It also pushes pending updates
        // through, so each poll moves the layout on.
        const auto wanted = [&] {
            settleViews();
            view->flush();
            view->collection()->updateNow();
            const double row = grid->collectionLayout().itemRect({0, 0}).bottom() + CollectionLayout::inset;
            const int room = splitter->height() - GalleryFileView::topMinimum - splitter->handleWidth();
            return std::min(row, double(room));
        };
        // The icon size reaches the grid's layout through the pane's next update.
        waitFor([&] {
            const double row = wanted();
            return grid->collectionLayout().itemRect({0, 0}).height() == tile && grid->viewport()->height() >= row;
        });
        // The wait's result is not used. These two checks repeat its conditions, so a timeout is
        // reported with the actual heights.
        EXPECT_EQ(grid->collectionLayout().itemRect({0, 0}).height(), tile);
        EXPECT_GE(grid->viewport()->height(), wanted());
    };
    for (const QSize size : {QSize(1280, 840), QSize(1440, 960), QSize(1200, 800)}) {
        SCOPED_TRACE(size.width());
        // The previous window goes before the next one opens, so each size starts from a newly
        // built window.
        window.reset();
        openWindow(folder(QStringLiteral("Projects")), size);
        setMode(pane(), BrowserViewMode::gallery);
        ASSERT_NE(gallery(), nullptr);
        holdsARow(gallery(), pane()->preferences().iconSize);
        FolderViewPreferences preferences = pane()->preferences();
        preferences.iconSize = 160;
        pane()->setPreferences(preferences);
        holdsARow(gallery(), 160);
    }
}

TEST(ColumnFileViewText, PreviewNameTakesAtMostThreeLines)
{
    const QFont font = QApplication::font();
    // The name is 25 * 12 + 4 = 304 characters without a space, so it can wrap only inside a word.
    const QString longName = QString(QStringLiteral("averyveryverylongfilename")).repeated(12) + QStringLiteral(".txt");
    const QString shown = ColumnFileView::wrappedLines(longName, font, 220, 3);
    EXPECT_EQ(shown.count(QLatin1Char('\n')), 2);
    // Cut in the middle of the last line: the extension stays.
    EXPECT_TRUE(shown.section(QLatin1Char('\n'), 2).contains(QChar(0x2026)));
    EXPECT_TRUE(shown.endsWith(QStringLiteral(".txt")));
    EXPECT_EQ(ColumnFileView::wrappedLines(QStringLiteral("short.txt"), font, 220, 3), QStringLiteral("short.txt"));
}

TEST_F(ModeViewTest, Screenshots)
{
    inBothAppearances(folder(QStringLiteral("Projects")), QSize(1280, 800), [&] {
        window->setReduceMotion(true);
        setMode(pane(), BrowserViewMode::columns);
        ColumnFileView* view = columns();
        view->select(entry(pane(), QStringLiteral("deep")), 0);
        // Opening the column and selecting the row are separate steps: the view opens "deep", and
        // the pane's selection marks its row as a click would.
        select(pane(), {QStringLiteral("deep")});
        waitChildren(view);
        PaneModel* deep = view->children()[0];
        view->select(entry(deep, QStringLiteral("one")), 1);
        select(deep, {QStringLiteral("one")});
        waitChildren(view);
        writeFile(folder(QStringLiteral("Projects/deep/one/a long report name for the preview column.pdf")).toLocalFile(),
                  "pdf");
        PaneModel* one = view->children()[1];
        // The file was written after "one" had been listed, so the pane must list again before
        // entry() can find it.
        one->refresh();
        waitListed(one);
        const FileEntry file = entry(one, QStringLiteral("a long report name for the preview column.pdf"));
        view->select(file, 2);
        select(one, {file.name});
        settleViews();
        // Scrolls to the far right, so that the preview at the end of the columns is in the shot.
        view->scrollArea()->horizontalScrollBar()->setValue(view->scrollArea()->horizontalScrollBar()->maximum());
        spin(std::chrono::milliseconds(400));
        saveShot(window.get(), QStringLiteral("33"), QStringLiteral("columns-preview"));

        setMode(pane(), BrowserViewMode::gallery);
        select(pane(), {QStringLiteral("a.png")});
        gallery()->flush();
        // The view fades in.
        spin(std::chrono::milliseconds(400));
        saveShot(window.get(), QStringLiteral("33"), QStringLiteral("gallery-selected-image"));
    });
}

} // namespace
} // namespace dozi::test
