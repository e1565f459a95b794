/*
 * Tests the inspector panel at three levels: the static functions that turn entries into rows, the
 * live view on a pane's selection, and the path label that cuts long text. In the view tests the
 * fixture swaps the suggestion memory for a scripted one before the model is made. Each lookup
 * then blocks a pool thread on a promise until the test answers it by index, which lets a test
 * choose the order in which lookups finish. Tests that don't care about suggestions turn holding
 * off before they open the view. Changes to the selection are followed by a flush, so that the
 * labels can be read straight away.
 */
#include "WindowFixture.h"

#include "state/services/MainThread.h"
#include "ui/kit/DateText.h"
#include "ui/kit/SelectableText.h"
#include "ui/kit/Typography.h"
#include "ui/window/InspectorView.h"

#include <QFileInfo>
#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QThreadPool>
#include <QToolButton>

#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <mutex>

namespace dozi::test {
namespace {

using Suggestions = std::vector<LearnedSuggestion>;

// The suggestion memory's answers, released by the test (the real memory comes with the
// downloads organisation; here each call waits until the test answers it).
struct SuggestionScript {
    struct Call {
        FileEntry entry;
        std::promise<Result<Suggestions>> answer;
        // Lets releaseAll() skip finished calls, since setting a promise a second time throws.
        bool answered = false;
    };
    // Calls are added from pool threads, so even the size is read under the lock.
    size_t count()
    {
        std::lock_guard lock(mutex);
        return calls.size();
    }
    QString nameOf(size_t index)
    {
        std::lock_guard lock(mutex);
        return calls[index]->entry.name;
    }
    // Answers one call by the order in which it arrived, counted from 0. The index is not checked,
    // so wait until count() is above it, and answer each call just once.
    void answer(size_t index, Result<Suggestions> result)
    {
        std::shared_ptr<Call> call;
        {
            std::lock_guard lock(mutex);
            // The shared pointer keeps the call alive after the lock is released.
            call = calls[index];
            call->answered = true;
        }
        // Done outside the lock, so the pool thread that wakes up does not find the mutex still
        // taken by this one.
        call->answer.set_value(std::move(result));
    }
    // Gives an empty list to the recorded calls that are still waiting, so that their pool threads
    // can finish. Calls that arrive later are not covered.
    void releaseAll()
    {
        std::lock_guard lock(mutex);
        for (auto& call : calls)
            if (!call->answered) {
                call->answered = true;
                call->answer.set_value(Suggestions());
            }
    }
    std::mutex mutex;
    std::deque<std::shared_ptr<Call>> calls;
    // Off: every call answers at once with nothing. A held call keeps a pool thread, and on two
    // processors two held calls leave none for the listing.
    bool hold = true;
};

// Puts the script in place of the stored suggestions; the view calls it through the ordinary
// interface and can't tell the difference.
struct ScriptedMemory : SuggestionMemoryStore {
    ScriptedMemory(SQLiteStore& store, std::shared_ptr<SuggestionScript> script)
        : SuggestionMemoryStore(store), script(std::move(script))
    {
    }
    Result<Suggestions> suggestions(const FileEntry& entry) override
    {
        // Read without the mutex, so a test sets it before open() can start the first lookup.
        if (!script->hold)
            return Suggestions();
        auto call = std::make_shared<SuggestionScript::Call>(SuggestionScript::Call{entry, {}, false});
        // The future is taken before the call is published, because from then on the test thread
        // may fulfil the promise at any time.
        std::future<Result<Suggestions>> answer = call->answer.get_future();
        {
            std::lock_guard lock(script->mutex);
            script->calls.push_back(call);
        }
        // The pool may start another thread while this one waits for the test's answer.
        blockingPool()->releaseThread();
        // Blocks until answer() or releaseAll() sets the value; an error result passes through in
        // the same way as a list.
        Result<Suggestions> result = answer.get();
        // Balances releaseThread() above; without it the pool would count one active thread too
        // few once this task ends.
        blockingPool()->reserveThread();
        return result;
    }
    std::shared_ptr<SuggestionScript> script;
};

// Makes an entry without touching the disk, so the detail tests need no files. Each one has 2048
// bytes, is available locally and carries no tags; a test then changes the single property it is
// about.
FileEntry madeEntry(const QString& name, bool directory, bool package, FileKind kind)
{
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/data/") + name);
    return FileEntry(QStringLiteral("1:2:/data/") + name, url, name, directory, package, false, 2048,
                     Date::fromUnixSeconds(QDateTime(QDate(2024, 1, 5), QTime(12, 4)).toSecsSinceEpoch()),
                     std::nullopt, kind, FileAvailability::local, {}, true, false);
}

// Holds a stand-alone inspector on the active pane of a model. A test calls open() once, then
// select() for each change, and reads the widgets after that.
struct InspectorViewTest : WindowFixture {
    InspectorViewTest()
    {
        script = std::make_shared<SuggestionScript>();
        // The factory has to be in the context before open() makes the model. The lambda holds its
        // own share of the script, so every memory it makes reports to the same one.
        context->makeSuggestionMemory = [script = script](SQLiteStore& s) {
            return std::make_unique<ScriptedMemory>(s, script);
        };
        context->preview = std::make_shared<PreviewController>();
    }
    ~InspectorViewTest() override
    {
        // The view goes first, since it was built on the model and pane that belong to the base
        // fixture. Then the waiting lookups are released; a pool thread left in answer.get() would
        // never finish.
        inspector.reset();
        script->releaseAll();
    }
    PaneModel* open(const QString& relative)
    {
        app = model(folder(relative));
        settle(*app);
        // The selection is made from the displayed entries, so the listing must be complete before
        // a test selects anything.
        waitListed(app->activePane());
        inspector = std::make_unique<InspectorView>(app->activePane(), app.get());
        inspector->resize(300, 900);
        inspector->show();
        inspector->flush();
        return app->activePane();
    }
    // Selects by file name through the entry ids that the pane works with. A name that isn't
    // displayed is skipped without an error, so a misspelt one gives a smaller selection.
    void select(PaneModel* pane, const QStringList& names)
    {
        QSet<QString> ids;
        for (const FileEntry& entry : pane->displayedEntries())
            if (names.contains(entry.name))
                ids.insert(entry.id());
        pane->setSelection(ids);
        settleViews();
        inspector->flush();
    }
    // Only the destination folder differs between suggestions, which makes the order of the blocks
    // easy to check.
    LearnedSuggestion suggestion(const QString& name)
    {
        return LearnedSuggestion{FileKind::image, folder(name), 3, Date::now(), QStringLiteral("Filed here 3 times")};
    }
    QStringList blockNames() const
    {
        QStringList names;
        // The tooltip ends with the destination path, so its last component names the block: a
        // destination of Projects/Sub would give "Sub".
        for (QPushButton* button : inspector->reviewMoveButtons())
            names.append(button->toolTip().section(QLatin1Char('/'), -1));
        return names;
    }

    std::shared_ptr<SuggestionScript> script;
    std::unique_ptr<InspectorView> inspector;
};

TEST(InspectorDetails, RowsTitleAndTagsFollowTheFirstEntry)
{
    // A fixed locale keeps the expected dates the same on every machine.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    FileEntry folder = madeEntry(QStringLiteral("Photos"), true, false, FileKind::folder);
    FileEntry package = madeEntry(QStringLiteral("Tool.app"), true, true, FileKind::folder);
    FileEntry link = madeEntry(QStringLiteral("shortcut"), false, false, FileKind::other);
    link.isSymbolicLink = true;
    FileEntry cloud = madeEntry(QStringLiteral("remote.pdf"), false, false, FileKind::document);
    cloud.availability = FileAvailability::notDownloaded;
    FileEntry locked = madeEntry(QStringLiteral("locked.txt"), false, false, FileKind::document);
    locked.isWritable = false;
    locked.availability = FileAvailability::unavailable;
    FileEntry undated = madeEntry(QStringLiteral("undated.mp3"), false, false, FileKind::audio);
    undated.modifiedAt.reset();
    // The expected text comes from the same formatter as the rows, so its form is checked
    // separately below: minutes are present and seconds are not. Only the start is compared, which
    // leaves the day period open.
    const QString modified = DateText::abbreviatedDateTime(*folder.modifiedAt, english);
    EXPECT_TRUE(modified.startsWith(QStringLiteral("Jan 5, 2024, 12:04"))) << modified.toStdString();
    EXPECT_FALSE(modified.contains(QStringLiteral("12:04:00")));
    // All entries have the same size, so one string serves every case.
    const QString size = package.formattedSize();
    using Rows = std::vector<InspectorDetailRow>;
    const QString rw = QStringLiteral("Read & write");
    const QString here = QStringLiteral("On this computer");
    // A plain folder reads "Folder" and has no size, while a package, though also a directory,
    // gets a size and the plural "Folders". The undated file loses its Modified row instead of
    // showing an empty one, and the link gains a row at the end.
    struct Case {
        FileEntry entry;
        Rows rows;
    } cases[] = {
        {folder, Rows{{"Kind", "Folder"}, {"Modified", modified}, {"Availability", here}, {"Access", rw}}},
        {package,
         Rows{{"Kind", "Folders"}, {"Size", size}, {"Modified", modified}, {"Availability", here}, {"Access", rw}}},
        {link, Rows{{"Kind", "Other"}, {"Size", size}, {"Modified", modified}, {"Availability", here}, {"Access", rw},
                    {"Link", "Symbolic link"}}},
        {cloud, Rows{{"Kind", "Documents"}, {"Size", size}, {"Modified", modified}, {"Availability", "Not downloaded"},
                     {"Access", rw}}},
        {locked, Rows{{"Kind", "Documents"}, {"Size", size}, {"Modified", modified}, {"Availability", "Unavailable"},
                      {"Access", "Read only"}}},
        {undated, Rows{{"Kind", "Audio"}, {"Size", size}, {"Availability", here}, {"Access", rw}}},
    };
    for (const Case& c : cases) {
        const InspectorDetails details = InspectorView::details({c.entry}, english);
        EXPECT_EQ(details.rows, c.rows) << c.entry.name.toStdString();
        EXPECT_EQ(details.title, c.entry.name);
        EXPECT_EQ(details.path, QStringLiteral("/data/") + c.entry.name);
        EXPECT_TRUE(details.tags.isEmpty());
    }
    EXPECT_TRUE(InspectorView::details({folder}, english).navigable);
    // A package is a directory on disk but is not something to enter.
    EXPECT_FALSE(InspectorView::details({package}, english).navigable);

    // Several selected: the title counts them, everything else is the first one's.
    FileEntry tagged = cloud;
    tagged.tags = {QStringLiteral("a"), QStringLiteral("b")};
    // The tagged file comes first and the folder second, so tags and kind must be the file's:
    // "Documents", not "Folder".
    const InspectorDetails two = InspectorView::details({tagged, folder}, english);
    EXPECT_EQ(two.title, QStringLiteral("2 items selected"));
    EXPECT_EQ(two.tags, QStringLiteral("a, b"));
    EXPECT_EQ(two.rows[0].value, QStringLiteral("Documents"));
    // An empty selection has no first entry to read and must give no rows.
    EXPECT_TRUE(InspectorView::details({}, english).rows.empty());
}

TEST(InspectorDetails, DownloadsBreakdownOnlyWithoutSearchOrTag)
{
    // The first case meets all three conditions; each of the others breaks exactly one, so a
    // condition that was dropped would fail its own row.
    struct Case {
        bool downloads;
        const char* query;
        std::optional<QString> tag;
        bool breakdown;
    } cases[] = {
        {true, "", std::nullopt, true},
        {true, "pdf", std::nullopt, false},
        {true, "", QStringLiteral("Red"), false},
        {false, "", std::nullopt, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InspectorView::showsDownloadsBreakdown(c.downloads, QString::fromUtf8(c.query), c.tag), c.breakdown)
            << c.downloads << " " << c.query;
}

TEST_F(InspectorViewTest, SelectionDetailsAndFolderSummaryFollowThePane)
{
    // Suggestions are not the subject here, so lookups return at once and don't occupy the pool.
    script->hold = false;
    PaneModel* pane = open(QStringLiteral("Projects"));
    // Nothing selected: the folder's summary with the hint.
    EXPECT_FALSE(inspector->folderSummary()->isHidden());
    EXPECT_TRUE(inspector->selectionDetails()->isHidden());
    EXPECT_EQ(inspector->summaryName()->text(), QStringLiteral("Projects"));
    EXPECT_EQ(inspector->summaryPath()->text(), folder(QStringLiteral("Projects")).toLocalFile());
    EXPECT_FALSE(inspector->hintLabel()->isHidden());
    EXPECT_EQ(inspector->hintLabel()->text(), InspectorView::hint);
    EXPECT_EQ(inspector->downloadsBreakdown(), nullptr);

    select(pane, {QStringLiteral("a.png")});
    EXPECT_TRUE(inspector->folderSummary()->isHidden());
    EXPECT_EQ(inspector->titleText()->text(), QStringLiteral("a.png"));
    EXPECT_EQ(inspector->wherePath()->text(), folder(QStringLiteral("Projects/a.png")).toLocalFile());
    QStringList labels;
    for (QLabel* label : inspector->detailLabels()) {
        labels.append(label->text());
        // One width for every label keeps the values aligned in a column.
        EXPECT_EQ(label->width(), 68);
    }
    EXPECT_EQ(labels, (QStringList{"Kind", "Size", "Modified", "Availability", "Access"}));
    EXPECT_EQ(inspector->detailValues()[0]->text(), QStringLiteral("Images"));
    EXPECT_TRUE(inspector->tagsLabel()->isHidden());
    EXPECT_TRUE(inspector->appearanceButton()->isHidden() || !inspector->appearanceButton()->isVisibleTo(inspector.get()));
    // isVisibleTo() also notices a hidden section in between, where isHidden() looks at the
    // widget's own flag alone.
    EXPECT_FALSE(inspector->folderContents()->isVisibleTo(inspector.get()));

    select(pane, {QStringLiteral("tagged.txt")});
    EXPECT_TRUE(inspector->tagsLabel()->isVisibleTo(inspector.get()));
    EXPECT_EQ(inspector->tagsLabel()->text(), QStringLiteral("Red"));

    select(pane, {QStringLiteral("Sub")});
    EXPECT_EQ(inspector->detailValues()[0]->text(), QStringLiteral("Folder"));
    EXPECT_TRUE(inspector->appearanceButton()->isVisibleTo(inspector.get()));
    EXPECT_TRUE(inspector->folderContents()->isVisibleTo(inspector.get()));

    // The order of this list has no effect: select() collects ids into a set, and the pane's
    // display order decides which entry is described.
    select(pane, {QStringLiteral("link-to-notes"), QStringLiteral("a.png")});
    EXPECT_EQ(inspector->titleText()->text(), QStringLiteral("2 items selected"));
    // The first in display order is described.
    EXPECT_EQ(inspector->wherePath()->text(), pane->selectedEntries().front().url().toLocalFile());

    // Downloads with nothing selected: the breakdown in place of the hint, until a search.
    pane->navigate(folder(QStringLiteral("Downloads")), true);
    // The inspector can only describe the new folder properly once its listing has arrived.
    waitListed(pane);
    inspector->flush();
    EXPECT_NE(inspector->downloadsBreakdown(), nullptr);
    EXPECT_TRUE(inspector->hintLabel()->isHidden());
    // A query that matches nothing is enough, because the breakdown depends on there being a
    // search and not on its results.
    pane->setQuery(QStringLiteral("x"));
    inspector->flush();
    EXPECT_EQ(inspector->downloadsBreakdown(), nullptr);
    EXPECT_FALSE(inspector->hintLabel()->isHidden());
}

// Hidden, the inspector makes nothing for each selection change; shown, it describes the
// selection as it is then.
TEST_F(InspectorViewTest, AHiddenInspectorCatchesUpWhenShown)
{
    script->hold = false;
    PaneModel* pane = open(QStringLiteral("Projects"));
    select(pane, {QStringLiteral("a.png")});
    inspector->hide();
    QSet<QString> ids;
    for (const FileEntry& entry : pane->displayedEntries())
        if (entry.name == QStringLiteral("notes.txt"))
            ids.insert(entry.id());
    // Set directly and not through select(), which would flush the inspector and so hide whether
    // it updates while hidden.
    pane->setSelection(ids);
    settleViews();
    EXPECT_EQ(inspector->titleText()->text(), QStringLiteral("a.png"));
    inspector->show();
    // No flush comes between showing and reading, so show() itself has to bring the view up to
    // date.
    EXPECT_EQ(inspector->titleText()->text(), QStringLiteral("notes.txt"));
    EXPECT_EQ(inspector->wherePath()->text(), folder(QStringLiteral("Projects/notes.txt")).toLocalFile());
}

TEST_F(InspectorViewTest, ButtonsActOnTheInspectedPane)
{
    script->hold = false;
    PaneModel* pane = open(QStringLiteral("Projects"));
    select(pane, {QStringLiteral("a.png"), QStringLiteral("b.jpg")});
    // Quick Look receives the whole selection, not just the entry that the details describe.
    inspector->quickLookButton()->click();
    EXPECT_EQ(context->preview->urls(), (std::vector<QUrl>{folder(QStringLiteral("Projects/a.png")),
                                                          folder(QStringLiteral("Projects/b.jpg"))}));

    // A file opens in its application; a folder is entered and recorded.
    select(pane, {QStringLiteral("notes.txt")});
    inspector->openButton()->click();
    // Opening a file finishes later through the event loop, so the opener's list is polled.
    ASSERT_TRUE(waitFor([&] { return !opener->opened.empty(); }));
    EXPECT_EQ(opener->opened, (std::vector<QUrl>{folder(QStringLiteral("Projects/notes.txt"))}));
    select(pane, {QStringLiteral("Sub")});
    inspector->appearanceButton()->click();
    EXPECT_EQ(app->sheet(), std::optional<AppSheet>(AppSheet::appearance));
    // Closes the sheet again so that it can't get in the way of the next click.
    app->setSheet(std::nullopt);
    const qint64 position = pane->position();
    inspector->openButton()->click();
    EXPECT_EQ(pane->location(), folder(QStringLiteral("Projects/Sub")));
    // Exactly one step forward in the pane's history, so going back returns to Projects.
    EXPECT_EQ(pane->position(), position + 1);

    int settingsOpened = 0;
    inspector->manageMemoryButton()->click();
    // The counter is installed after the first click, so two clicks give a count of 1. The first
    // one shows that the button can be pressed before this handler exists.
    app->onOpenSettings = [&settingsOpened] { ++settingsOpened; };
    inspector->manageMemoryButton()->click();
    EXPECT_EQ(settingsOpened, 1);

    inspector->closeButton()->click();
    EXPECT_FALSE(app->showInspector());
    EXPECT_EQ(inspector->closeButton()->toolTip(), QStringLiteral("Close inspector"));
}

TEST_F(InspectorViewTest, SuggestionsShowAtMostThreeForOneItemAndOnlyTheNewestRun)
{
    PaneModel* pane = open(QStringLiteral("Projects"));
    select(pane, {QStringLiteral("a.png")});
    ASSERT_TRUE(waitFor([&] { return script->count() == 1; }));
    EXPECT_EQ(script->nameOf(0), QStringLiteral("a.png"));
    // Five suggestions go in and the first three come out in the order given; the view must not
    // sort them again.
    script->answer(0, Suggestions{suggestion("Documents"), suggestion("Desktop"), suggestion("Downloads"),
                                  suggestion("Projects"), suggestion("Projects/Sub")});
    ASSERT_TRUE(waitFor([&] { return inspector->reviewMoveButtons().size() == 3; }));
    EXPECT_EQ(blockNames(), (QStringList{"Documents", "Desktop", "Downloads"}));
    EXPECT_TRUE(inspector->suggestionsSection()->isVisibleTo(inspector.get()));

    // Two selected: no section and no call; back to one with the same first item: still no
    // call, and the list shows again at once.
    select(pane, {QStringLiteral("a.png"), QStringLiteral("b.jpg")});
    EXPECT_FALSE(inspector->suggestionsSection()->isVisibleTo(inspector.get()));
    // Time for an unwanted lookup to arrive; without the wait the unchanged count would prove
    // nothing.
    spin(std::chrono::milliseconds(50));
    EXPECT_EQ(script->count(), 1u);
    select(pane, {QStringLiteral("a.png")});
    EXPECT_TRUE(inspector->suggestionsSection()->isVisibleTo(inspector.get()));
    EXPECT_EQ(blockNames(), (QStringList{"Documents", "Desktop", "Downloads"}));
    spin(std::chrono::milliseconds(50));
    EXPECT_EQ(script->count(), 1u);

    // An older run that finishes after a newer one is dropped.
    select(pane, {QStringLiteral("b.jpg")});
    // Each lookup is waited for before the selection moves on, which fixes the indices: 0 is
    // a.png, 1 b.jpg, 2 notes.txt, 3 song.mp3.
    ASSERT_TRUE(waitFor([&] { return script->count() == 2; }));
    select(pane, {QStringLiteral("notes.txt")});
    ASSERT_TRUE(waitFor([&] { return script->count() == 3; }));
    script->answer(2, Suggestions{suggestion("Desktop")});
    ASSERT_TRUE(waitFor([&] { return inspector->suggestions().size() == 1; }));
    // The lookup for b.jpg finishes last but belongs to an earlier selection. If its two
    // suggestions were accepted, the blocks would read Documents and Downloads instead of Desktop.
    script->answer(1, Suggestions{suggestion("Documents"), suggestion("Downloads")});
    spin(std::chrono::milliseconds(100));
    EXPECT_EQ(blockNames(), (QStringList{"Desktop"}));

    // A failure shows nothing.
    select(pane, {QStringLiteral("song.mp3")});
    ASSERT_TRUE(waitFor([&] { return script->count() == 4; }));
    // The failure must also clear the Desktop suggestion left over from notes.txt.
    script->answer(3, Error::persistence(QStringLiteral("locked")));
    spin(std::chrono::milliseconds(100));
    EXPECT_TRUE(inspector->suggestions().empty());
    EXPECT_FALSE(inspector->suggestionsSection()->isVisibleTo(inspector.get()));

    // Hidden and shown again: asked once more for the same item.
    inspector->hide();
    inspector->show();
    // This fifth lookup is never answered by the test; the fixture's destructor releases it.
    ASSERT_TRUE(waitFor([&] { return script->count() == 5; }));
}

TEST_F(InspectorViewTest, ReviewMovePlansOneItemIntoTheSuggestionWithoutMovingIt)
{
    PaneModel* pane = open(QStringLiteral("Projects"));
    select(pane, {QStringLiteral("a.png")});
    ASSERT_TRUE(waitFor([&] { return script->count() == 1; }));
    script->answer(0, Suggestions{suggestion("Documents")});
    ASSERT_TRUE(waitFor([&] { return inspector->reviewMoveButtons().size() == 1; }));
    inspector->reviewMoveButtons().front()->click();
    // The plan is prepared in the background, so the click alone does not make it available.
    ASSERT_TRUE(waitFor([&] { return app->reviewPlan().has_value(); }));
    const FileOperationPlan plan = *app->reviewPlan();
    EXPECT_EQ(plan.kind, OperationKind::move);
    // Fatal on purpose, because the lines below read the first item.
    ASSERT_EQ(plan.items.size(), 1u);
    EXPECT_EQ(plan.items.front().source, std::optional<QUrl>(folder(QStringLiteral("Projects/a.png"))));
    ASSERT_TRUE(plan.items.front().destination.has_value());
    // Only the folder of the destination is compared, since the suggestion names a folder and not
    // a file.
    EXPECT_EQ(QFileInfo(plan.items.front().destination->toLocalFile()).path(),
              folder(QStringLiteral("Documents")).toLocalFile());
    // Leaves time for a move that should not happen, so that the checks on the disk mean
    // something.
    spin(std::chrono::milliseconds(100));
    EXPECT_TRUE(QFileInfo::exists(folder(QStringLiteral("Projects/a.png")).toLocalFile()));
    EXPECT_FALSE(QFileInfo::exists(folder(QStringLiteral("Documents/a.png")).toLocalFile()));
}

// The Where path at most five lines: cut after a separator or before a word, with an
// ellipsis, whatever the width; whole when it fits.
TEST(InspectorWherePath, CutAtFiveLinesBetweenComponentsOrWords)
{
    // Contains both slashes and spaces and is too long for five lines at each of the widths tried,
    // so every pass has a cut to examine.
    const QString path = QStringLiteral("/home/someone/Documents/Projects/client work/the very long folder name "
                                        "for the review/drafts and notes/2026/december/second round/notes for the "
                                        "review.txt");
    SelectableText where(path);
    where.setFont(Typography::monospaced(11));
    where.setLineLimit(5);
    where.show();
    const QFontMetricsF metrics(where.font());
    for (const int width : {90, 140, 180}) {
        where.resize(width, where.heightForWidth(width));
        const QString shown = where.shownText();
        // The label keeps the full path even while it shows a shortened one.
        EXPECT_EQ(where.text(), path);
        EXPECT_TRUE(shown.endsWith(QStringLiteral("…"))) << width << ": " << shown.toStdString();
        // Without the ellipsis, the rest must be an unchanged beginning of the path.
        const QString kept = shown.chopped(1);
        EXPECT_TRUE(path.startsWith(kept)) << shown.toStdString();
        // The cut falls after a "/" or before a space of the path (or inside a word longer
        // than a line, which has no break).
        const QChar next = path.at(kept.size());
        const bool atBreak = kept.endsWith(QLatin1Char('/')) || next == QLatin1Char(' ');
        // What follows the last slash or space in the kept text, that is, the piece of a word the
        // cut may have left.
        const QString lastWord = kept.section(QRegularExpression(QStringLiteral("[/ ]")), -1);
        // A cut inside a word passes only if that piece with its ellipsis fills the line. At width
        // 90 it would have to measure more than 89 pixels.
        EXPECT_TRUE(atBreak || metrics.horizontalAdvance(lastWord + QStringLiteral("…")) > width - 1)
            << width << ": " << shown.toStdString();
        // Five lines at most, each of them seen whole.
        where.document()->setTextWidth(where.viewport()->width());
        const QTextLayout* laid = where.document()->begin().layout();
        ASSERT_TRUE(laid);
        EXPECT_LE(laid->lineCount(), 5) << width;
        // The bottom of the last line must lie inside the viewport, otherwise the label would show
        // a line cut in half.
        EXPECT_GE(where.viewport()->height(), laid->lineAt(laid->lineCount() - 1).rect().bottom()) << width;
    }
    where.resize(2000, 40);
    // With room for the whole path on one line, the earlier cut must be undone and no ellipsis may
    // remain.
    EXPECT_EQ(where.shownText(), path);
}

TEST_F(InspectorViewTest, Screenshots)
{
    for (const bool dark : {false, true}) {
        useAppearance(dark);
        // The pictures use the inspector inside a full window, not the fixture's stand-alone one.
        openWindow(folder(QStringLiteral("Projects")), QSize(1280, 860));
        // Without animations a picture can't catch the panel halfway through opening.
        window->setReduceMotion(true);
        app->setShowInspector(true);
        settleViews();
        window->flush();
        InspectorView* shown = window->inspector();
        PaneModel* pane = app->activePane();
        // Like select(), but it flushes the window as well as its inspector, since both appear in
        // the pictures.
        auto choose = [&](const QStringList& names) {
            QSet<QString> ids;
            for (const FileEntry& entry : pane->displayedEntries())
                if (names.contains(entry.name))
                    ids.insert(entry.id());
            pane->setSelection(ids);
            settleViews();
            window->flush();
            shown->flush();
            settleViews();
        };
        // An empty selection brings up the folder's summary.
        choose({});
        saveShot(window.get(), QStringLiteral("33"), QStringLiteral("inspector-nothing-selected"));
        choose({QStringLiteral("a.png")});
        ASSERT_TRUE(waitFor([&] { return script->count() >= 1; }));
        script->answer(script->count() - 1, Suggestions{suggestion("Documents"), suggestion("Desktop"),
                                                        suggestion("Projects/deep/one/two/three/four")});
        // The blocks must exist before the picture is taken; the deeply nested destination shows
        // how a long path is laid out.
        ASSERT_TRUE(waitFor([&] { return shown->reviewMoveButtons().size() == 3; }));
        settleViews();
        saveShot(window.get(), QStringLiteral("33"), QStringLiteral("inspector-image-suggestions"));
        // Scrolled to the end so that the suggestions at the bottom are in the picture.
        shown->scrollArea()->verticalScrollBar()->setValue(shown->scrollArea()->verticalScrollBar()->maximum());
        settleViews();
        saveShot(shown, QStringLiteral("33"), QStringLiteral("inspector-suggestions-scrolled"));
        choose({QStringLiteral("Sub")});
        saveShot(window.get(), QStringLiteral("33"), QStringLiteral("inspector-folder-selected"));
        choose({QStringLiteral("a.png"), QStringLiteral("report.pdf")});
        saveShot(window.get(), QStringLiteral("33"), QStringLiteral("inspector-two-selected"));
        // The window goes before the model it displays.
        window.reset();
        app.reset();
        // Lookups started by the later selections are still waiting; they are released here so
        // that they don't hold pool threads during the next pass.
        script->releaseAll();
        settleViews();
    }
    // Puts the light appearance back for the tests that follow.
    useAppearance(false);
}

} // namespace
} // namespace dozi::test
