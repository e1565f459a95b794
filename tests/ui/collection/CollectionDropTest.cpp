/*
 * Sends drag events to the collection's viewport and checks what is asked of the operation engine:
 * copy or move, which sources, which destination. The drag() helper plays a desktop drag from
 * entry to drop and reports what was accepted at each stage; the scripted gateway records the plan
 * requests that follow. Keys and volumes are swapped in by openWithPackage(), which a test must
 * call before dragging. One test goes the other way and starts a drag from the view.
 */
#include "CollectionFixture.h"

#include "common/FileUrl.h"
#include "state/window/PaneModel.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QSemaphore>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <numeric>

namespace dozi::test {
namespace {

// Drops as a desktop's drag would deliver them, on the real collection of a real window
// model whose engine is scripted: each plan request is recorded, none runs. The keys held
// and the volumes are read through the coordinator's seams.
struct CollectionDropTest : CollectionFixture {
    std::shared_ptr<ScriptedGateway> gateway = std::make_shared<ScriptedGateway>();
    // Read through a lambda at the moment of asking, so a change in mid-drag takes effect. The
    // drag events themselves carry no modifiers.
    Qt::KeyboardModifiers held = Qt::NoModifier;
    // Volumes by folder; a path under none of them cannot be read.
    std::map<QString, quint64> volumes;
    QString source;

    // Opens a folder that displays Inbox, notes.txt and a package Tool.app, with two source files
    // in a folder of their own. The gateway goes into the context before open(); the coordinator's
    // hooks are set after it, once the view has settled. Pass false to keep the context's own
    // engine.
    void openWithPackage(bool scripted = true)
    {
        if (scripted)
            context->gateway = gateway;
        source = temp.file(QStringLiteral("Source"));
        makeDir(source);
        writeFile(source + QStringLiteral("/one.txt"), "1");
        writeFile(source + QStringLiteral("/two.txt"), "2");
        open({QStringLiteral("Inbox/"), QStringLiteral("notes.txt")});
        // Packages do not exist on this system; one is shown beside the real entries.
        std::vector<FileEntry> shown = pane()->displayedEntries().toVector();
        const QUrl bundle = QUrl::fromLocalFile(root + QStringLiteral("/Tool.app"));
        // Nothing is written to disk for it, so the pane's own listing has two entries where the
        // view shows three.
        shown.push_back(FileEntry(QStringLiteral("9:Tool.app"), bundle, QStringLiteral("Tool.app"), true, true, false, 0,
                                  std::nullopt, std::nullopt, FileKind::classify(u"Tool.app", true, true),
                                  FileAvailability::local, {}, true, false));
        std::vector<size_t> order(shown.size());
        std::iota(order.begin(), order.end(), size_t(0));
        collection->setOverrideEntries(EntryList(std::make_shared<const FolderEntries>(shown), order));
        settleView();
        coordinator().modifiers = [this] { return held; };
        coordinator().volumeOf = [this](const QUrl& url) -> std::optional<quint64> {
            const QString path = url.toLocalFile();
            // The added slash keeps a folder named Source2 from matching Source. Folders are tried
            // in key order, so a parent would answer before a folder nested in it.
            for (const auto& [folder, volume] : volumes)
                if (path == folder || path.startsWith(folder + QLatin1Char('/')))
                    return volume;
            return std::nullopt;
        };
    }
    // Keeps the order of the paths. The caller must hold on to the result while drags use it, as
    // Qt's drag events only point to the data.
    std::unique_ptr<QMimeData> files(const QStringList& paths) const
    {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls.append(QUrl::fromLocalFile(path));
        data->setUrls(urls);
        return data;
    }
    QPoint emptySpace() const { return QPoint(view()->viewport()->width() - 10, view()->viewport()->height() - 10); }

    // What each stage of a drag accepted. If the entry is refused, the later fields keep these
    // defaults.
    struct Answer {
        bool entered = false;
        bool moved = false;
        Qt::DropAction action = Qt::IgnoreAction;
        bool dropped = false;
    };
    // Enters, moves to the point, then drops there; `atDrop` runs between move and drop. The
    // volumes asked at the entry answer first unless `volumesFirst` is false.
    Answer drag(const QMimeData* data, QPoint at, const std::function<void()>& atDrop = {}, bool volumesFirst = true)
    {
        QWidget* port = view()->viewport();
        Answer answer;
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(port, &enter);
        answer.entered = enter.isAccepted();
        if (!answer.entered)
            return answer;
        // The volumes answer off the main thread.
        if (volumesFirst) {
            EXPECT_TRUE(waitFor([&] { return !coordinator().volumesPending(); }));
        }
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(port, &move);
        answer.moved = move.isAccepted();
        answer.action = move.isAccepted() ? move.dropAction() : Qt::IgnoreAction;
        if (atDrop)
            atDrop();
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        // Sent even if the move was refused, where a desktop would not deliver it, so the drop has
        // to refuse on its own.
        QCoreApplication::sendEvent(port, &drop);
        answer.dropped = drop.isAccepted();
        return answer;
    }
};

TEST_F(CollectionDropTest, KeysVolumesAndTargetsDecideTheRequest)
{
    openWithPackage();
    const QStringList dropped{source + QStringLiteral("/two.txt"), source + QStringLiteral("/one.txt")};
    const auto data = files(dropped);
    enum class Volume { same, other, unreadable };
    const struct {
        const char* target; // an item's name, or empty space
        bool intoItem;
    } targets[] = {{"Inbox", true}, {"notes.txt", false}, {"Tool.app", false}, {nullptr, false}};
    const Qt::KeyboardModifiers keys[] = {Qt::ControlModifier, Qt::ShiftModifier,
                                          Qt::ControlModifier | Qt::ShiftModifier, Qt::NoModifier};
    // Three volume cases, four key states and four targets make 48 drops, each of which must yield
    // exactly one plan.
    for (const Volume volume : {Volume::same, Volume::other, Volume::unreadable}) {
        volumes.clear();
        if (volume != Volume::unreadable) {
            volumes[root] = 1;
            volumes[source] = volume == Volume::same ? 1 : 2;
        }
        for (const Qt::KeyboardModifiers key : keys) {
            for (const auto& target : targets) {
                held = key;
                const QPoint at = target.target ? centreOf(QString::fromUtf8(target.target)) : emptySpace();
                const size_t before = gateway->plans.size();
                const Answer answer = drag(data.get(), at);
                // Ctrl copies, even together with Shift; Shift alone moves. Without keys only
                // volumes known to differ copy: 1 and 2 give a copy, while 1 and 1, or two that
                // cannot be read, give a move.
                const bool copy = (key & Qt::ControlModifier) || (!(key & Qt::ShiftModifier) && volume == Volume::other);
                const QString row = QStringLiteral("volume %1, keys %2, onto %3")
                                        .arg(int(volume))
                                        .arg(int(key))
                                        .arg(target.target ? target.target : "empty space");
                EXPECT_TRUE(answer.moved) << qPrintable(row);
                EXPECT_EQ(answer.action, copy ? Qt::CopyAction : Qt::MoveAction) << qPrintable(row);
                EXPECT_TRUE(answer.dropped) << qPrintable(row);
                ASSERT_EQ(gateway->plans.size(), before + 1) << qPrintable(row);
                const ScriptedGateway::PlanCall& call = gateway->plans.back();
                EXPECT_EQ(call.kind, copy ? OperationKind::copy : OperationKind::move) << qPrintable(row);
                EXPECT_EQ(call.sources, (QList<QUrl>{QUrl::fromLocalFile(dropped[0]), QUrl::fromLocalFile(dropped[1])}))
                    << qPrintable(row);
                // Only a plain folder takes the drop into itself. On a file, a package or empty
                // space it goes to the folder being shown.
                const QString into = target.intoItem ? root + QStringLiteral("/Inbox") : root;
                EXPECT_EQ(call.destination, QUrl::fromLocalFile(into)) << qPrintable(row);
                EXPECT_EQ(call.newName, std::nullopt);
                EXPECT_TRUE(call.tags.isEmpty());
                EXPECT_EQ(call.collision, CollisionPolicy::keepBoth);
            }
        }
    }
}

// A volume that does not answer, as on a mount that stopped answering (the seam stands in for
// it: the pane's own folder must still list): the drag never waits, and the drop copies.
TEST_F(CollectionDropTest, AVolumeThatDoesNotAnswerNeverHoldsTheDragAndTheDropCopies)
{
    openWithPackage();
    auto answers = std::make_shared<QSemaphore>();
    struct AnswersAtEnd {
        std::shared_ptr<QSemaphore> answers;
        // Frees reads still blocked in the semaphore however the test ends, a failed ASSERT
        // included, since that returns early.
        ~AnswersAtEnd() { answers->release(100); }
    } answersAtEnd{answers};
    // Holds the semaphore by value, because a read on another thread may outlast this test's
    // locals.
    coordinator().volumeOf = [answers](const QUrl&) -> std::optional<quint64> {
        // Takes a permit and gives it back, so a single release() lets every waiting read through,
        // one after another.
        answers->acquire();
        answers->release();
        return 1;
    };
    held = Qt::NoModifier;
    const auto data = files({source + QStringLiteral("/one.txt")});
    const size_t before = gateway->plans.size();
    const auto began = std::chrono::steady_clock::now();
    // No waiting for volumes here: the drop comes while the reads are still blocked.
    const Answer answer = drag(data.get(), emptySpace(), {}, false);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(1));
    // No answer yet differs from an answer of unreadable: without keys the first copies, the
    // second moves.
    EXPECT_EQ(answer.action, Qt::CopyAction);
    ASSERT_TRUE(answer.dropped);
    ASSERT_EQ(gateway->plans.size(), before + 1);
    EXPECT_EQ(gateway->plans.back().kind, OperationKind::copy);

    // Answered (one volume for both): the next drag moves.
    answers->release();
    // This time the drag waits for the pending reads; both folders then answer 1, so the default
    // is a move.
    EXPECT_EQ(drag(data.get(), emptySpace()).action, Qt::MoveAction);
}

TEST_F(CollectionDropTest, OnlyFolderItemsAreHighlightedAndTheModelPlansWithoutReview)
{
    openWithPackage();
    volumes[root] = 1;
    volumes[source] = 1;
    const auto data = files({source + QStringLiteral("/one.txt")});
    QWidget* port = view()->viewport();
    for (const QString& name : {QStringLiteral("Inbox"), QStringLiteral("notes.txt"), QStringLiteral("Tool.app")}) {
        // Moves reach the widget that took the drag's entry.
        QDragEnterEvent enter(centreOf(name), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, {});
        QCoreApplication::sendEvent(port, &enter);
        QDragMoveEvent move(centreOf(name), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, {});
        QCoreApplication::sendEvent(port, &move);
        // The target is a flat index, and -1 means none. Inbox comes first, so the next item also
        // shows that an earlier highlight is dropped.
        EXPECT_EQ(view()->dropTarget(), name == QStringLiteral("Inbox") ? flatOf(name) : -1) << qPrintable(name);
    }
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(port, &leave);
    EXPECT_EQ(view()->dropTarget(), -1);

    // The pane becomes active; a plan without warnings runs at once, not in review.
    ASSERT_TRUE(drag(data.get(), centreOf(QStringLiteral("Inbox"))).dropped);
    FileOperationPlan plan;
    plan.kind = OperationKind::move;
    ScriptedGateway::resolve(gateway->plans.back().promise, Result<FileOperationPlan>(plan));
    ASSERT_TRUE(waitFor([&] { return !gateway->executed.empty(); }));
    EXPECT_FALSE(app->reviewPlan().has_value());
}

TEST_F(CollectionDropTest, WhatIsNotAFileOrGoesNowhereIsRefused)
{
    openWithPackage();
    volumes[root] = 1;
    volumes[source] = 1;
    QMimeData text;
    text.setText(QStringLiteral("just words"));
    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://example.com/a.txt"))});
    for (const QMimeData* data : {static_cast<const QMimeData*>(&text), static_cast<const QMimeData*>(&web)}) {
        const Answer answer = drag(data, emptySpace());
        EXPECT_FALSE(answer.entered);
        // drag() stops at the refused entry, so the drop is sent by itself to check that it is
        // refused too.
        QDropEvent drop(emptySpace(), Qt::CopyAction, data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(view()->viewport(), &drop);
        EXPECT_FALSE(drop.isAccepted());
    }
    // Mixed data keeps only its files.
    QMimeData mixed;
    mixed.setUrls({QUrl(QStringLiteral("https://example.com/a")), QUrl::fromLocalFile(source + QStringLiteral("/one.txt"))});
    EXPECT_TRUE(drag(&mixed, emptySpace()).dropped);
    ASSERT_EQ(gateway->plans.size(), 1u);
    EXPECT_EQ(gateway->plans.back().sources, QList<QUrl>{QUrl::fromLocalFile(source + QStringLiteral("/one.txt"))});

    // Items dropped back where they lie: a move is no drop at all, a copy duplicates.
    const auto here = files({root + QStringLiteral("/notes.txt")});
    // No keys and one volume would make this a move, and notes.txt already lies in the shown
    // folder, so there is nothing to do.
    const Answer inPlace = drag(here.get(), emptySpace());
    EXPECT_FALSE(inPlace.moved);
    EXPECT_FALSE(inPlace.dropped);
    EXPECT_EQ(gateway->plans.size(), 1u);
    held = Qt::ControlModifier;
    const Answer copied = drag(here.get(), emptySpace());
    EXPECT_EQ(copied.action, Qt::CopyAction);
    EXPECT_TRUE(copied.dropped);
    ASSERT_EQ(gateway->plans.size(), 2u);
    EXPECT_EQ(gateway->plans.back().kind, OperationKind::copy);
    EXPECT_EQ(gateway->plans.back().destination, QUrl::fromLocalFile(root));
    // A folder dropped onto itself, or the shown folder into a folder inside it, is refused at
    // the drop: no highlight, no plan, whatever the keys.
    const auto folder = files({root + QStringLiteral("/Inbox")});
    // One bad item spoils the whole drop: one.txt alone could go into Inbox, but together with the
    // shown folder, which contains Inbox, nothing is planned.
    const auto shown = files({root, source + QStringLiteral("/one.txt")});
    for (Qt::KeyboardModifiers keys : {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
        held = keys;
        for (const QMimeData* data : {static_cast<const QMimeData*>(folder.get()), static_cast<const QMimeData*>(shown.get())}) {
            const Answer refused = drag(data, centreOf(QStringLiteral("Inbox")));
            EXPECT_FALSE(refused.moved);
            EXPECT_FALSE(refused.dropped);
            EXPECT_EQ(view()->dropTarget(), -1);
        }
    }
    EXPECT_EQ(gateway->plans.size(), 2u);
    // Refusals are silent: no message reaches the window.
    EXPECT_EQ(app->errorMessage(), std::nullopt);
}

TEST_F(CollectionDropTest, TheKeysAtTheDropDecide)
{
    openWithPackage();
    volumes[root] = 1;
    volumes[source] = 1;
    const auto data = files({source + QStringLiteral("/one.txt")});
    held = Qt::ControlModifier;
    // Ctrl is held during the move, which shows a copy, and let go before the drop. The keys are
    // read again there, so a move is planned although the last action shown was a copy.
    const Answer answer = drag(data.get(), emptySpace(), [&] { held = Qt::NoModifier; });
    EXPECT_EQ(answer.action, Qt::CopyAction);
    ASSERT_EQ(gateway->plans.size(), 1u);
    EXPECT_EQ(gateway->plans.back().kind, OperationKind::move);
}

TEST_F(CollectionDropTest, ThePlannerRefusalBecomesTheWindowsError)
{
    // Uses the context's own engine, because the scripted one only records requests.
    openWithPackage(false);
    volumes[root] = 1;
    volumes[source] = 1;
    const auto gone = files({source + QStringLiteral("/missing.txt")});
    // The drop is accepted although missing.txt was never written: existence is not checked at the
    // drop, and the failure arrives later as the window's error.
    EXPECT_TRUE(drag(gone.get(), emptySpace()).dropped);
    ASSERT_TRUE(waitFor([&] { return app->errorMessage().has_value(); }));
    EXPECT_FALSE(app->errorMessage()->isEmpty());
}

TEST_F(CollectionDropTest, ADragCarriesTheSelectionAndTheSourceKeepsEverything)
{
    openWithPackage();
    std::vector<QList<QUrl>> carried;
    // Stands in for running the real drag, which would block until the mouse is released. Its
    // answer claims a move, so the checks below show that the source deletes nothing even then.
    view()->runDrag = [&](QDrag& drag) {
        carried.push_back(drag.mimeData()->urls());
        EXPECT_FALSE(drag.pixmap().isNull());
        return Qt::MoveAction;
    };
    QSet<QString> ids;
    // The ids come from the pane, whose listing lacks Tool.app, so two items are selected out of
    // the three shown.
    for (const FileEntry& entry : pane()->displayedEntries())
        ids.insert(entry.id());
    pane()->setSelection(ids);
    settleView();
    QWidget* port = view()->viewport();
    const QPoint from = centreOf(QStringLiteral("notes.txt"));
    QMouseEvent press(QEvent::MouseButtonPress, from, port->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(port, &press);
    EXPECT_EQ(pane()->selection().size(), 2u) << "a press on a selected item keeps the selection for a drag";
    // Four pixels beyond the platform's threshold, so the movement counts as a drag and not as a
    // shaky click.
    const QPoint to = from + QPoint(QApplication::startDragDistance() + 4, 0);
    QMouseEvent move(QEvent::MouseMove, to, port->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(port, &move);
    ASSERT_EQ(carried.size(), 1u);
    QList<QUrl> shown;
    // Goes through all three items in flat order and leaves out Tool.app, which is not selected;
    // the carried URLs must come in this order.
    for (int flat = 0; flat < view()->collectionLayout().totalItems(); ++flat) {
        const FileEntry* entry = coordinator().entry(view()->collectionLayout().pathOf(flat));
        if (entry && ids.contains(entry->id()))
            shown.append(entry->url());
    }
    EXPECT_EQ(carried.front(), shown);
    // This release ends a drag, so both items stay selected; the later release, with no movement
    // before it, narrows to one.
    QMouseEvent release(QEvent::MouseButtonRelease, to, port->mapToGlobal(to), Qt::LeftButton, Qt::NoButton, {});
    QCoreApplication::sendEvent(port, &release);
    settleView();
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("/notes.txt")));
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/Inbox")).isDir());
    EXPECT_EQ(view()->collectionLayout().totalItems(), 3);
    EXPECT_EQ(pane()->selection().size(), 2u);
    EXPECT_TRUE(gateway->plans.empty());

    // A plain click on one of them narrows the selection at release.
    QMouseEvent click(QEvent::MouseButtonPress, from, port->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(port, &click);
    QMouseEvent up(QEvent::MouseButtonRelease, from, port->mapToGlobal(from), Qt::LeftButton, Qt::NoButton, {});
    QCoreApplication::sendEvent(port, &up);
    EXPECT_EQ(selectedNames(), QStringList{"notes.txt"});
}

} // namespace
} // namespace dozi::test
