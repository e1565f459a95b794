// The activity sheet: its tables, the cards as receipts stream in, what its buttons call,
// and the system hand-off history with replies held back and released one by one.
#include "SheetsFixture.h"

#include "support/StoredReceipt.h"

#include "smartreview/FinderTrashController.h"
#include "ui/sheets/ActivitySheet.h"
#include "ui/shell/AppSheetView.h"
#include "ui/smartclean/FinderTrashHistorySection.h"
#include "ui/kit/LazyRowList.h"
#include "ui/kit/sheet/SheetDialog.h"

#include <QSignalSpy>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include <unistd.h>

namespace dozi::test {
namespace {

using S = OperationItemStatus;

// An empty path leaves the item without a source, which is how the table test reaches the fallback
// name "Item".
OperationItemResult itemAt(const QString& source, S status)
{
    OperationItemResult item;
    item.id = QUuid::createUuid();
    if (!source.isEmpty())
        item.source = QUrl::fromLocalFile(source);
    item.status = status;
    return item;
}

OperationReceipt receiptOf(OperationKind kind, OperationStatus status, std::vector<S> items, double startedAt = 1.8e9)
{
    OperationReceipt made;
    made.id = QUuid::createUuid();
    made.kind = kind;
    made.status = status;
    made.startedAt = Date::fromUnixSeconds(startedAt);
    int n = 0;
    for (S item : items)
        made.items.push_back(itemAt(QStringLiteral("/f/item%1.txt").arg(++n), item));
    return made;
}

// Collects label texts at any depth. isVisibleTo asks whether a label would show if the given
// widget did, so it works on a widget that is not on screen yet still leaves out labels hidden
// inside it.
QStringList texts(QWidget* widget)
{
    QStringList out;
    for (QLabel* label : widget->findChildren<QLabel*>())
        if (label->isVisibleTo(widget) && !label->text().isEmpty())
            out << label->text();
    return out;
}

// A hidden button counts as absent, so a null result is how tests state that an action is not
// offered. With several matches the first one found is returned.
QPushButton* buttonNamed(QWidget* widget, const QString& text)
{
    for (QPushButton* button : widget->findChildren<QPushButton*>())
        if (button->text() == text && button->isVisibleTo(widget))
            return button;
    return nullptr;
}

// A controller whose questions are never asked here; its state is driven through
// restorePendingMaintenance.
std::unique_ptr<FinderTrashController> quietController()
{
    // Every callback hands back a finished future, so no step of the controller can be left
    // waiting on an answer the test never gives.
    auto no = [] { return QtFuture::makeReadyFuture(false); };
    return std::make_unique<FinderTrashController>(
        no, no, [] { return QtFuture::makeReadyFuture(std::optional<FinderTrashFailure>()); },
        [] { return QtFuture::makeReadyFuture(Status()); });
}

// Ends a maintenance by reporting a default Status at once, without touching any engine.
FinderTrashController::EndMaintenance noEnd()
{
    return [](const QUuid&, const QString&) { return QtFuture::makeReadyFuture(Status()); };
}

// Runs the app model against a scripted gateway that records requests and leaves the replies to
// the test, so the order of replies is the test's choice. The two tests that need real engine
// behaviour put an EngineGateway in its place.
struct ActivitySheetTest : SheetsFixture {
    // The gateway has to be in the context before a window or model is made from it. The member's
    // initializer has already run when this body does, so the pointer is set.
    ActivitySheetTest() { context->gateway = scripted; }
    // Opens the window and answers its history request with an empty list, so each test starts
    // with no receipts and no history read pending. It relies on openWindow having made that
    // request, since back() needs a non-empty list.
    AppModel& ready()
    {
        AppModel& model = openWindow();
        ScriptedGateway::resolve(scripted->histories.back(),
                                 Result<std::vector<OperationReceipt>>(std::vector<OperationReceipt>{}));
        settle(model);
        return model;
    }
    // Makes the sheet a child of the fixture's window. Tests delete it themselves at their end,
    // before the locals it was given go away.
    ActivitySheet* show(AppModel& model, FinderTrashController* controller)
    {
        auto* sheet = new ActivitySheet(&model, controller, window.get());
        // With a parent the sheet would be embedded in the window; this flag makes it a window of
        // its own. It is set before show() because changing window flags hides a widget.
        sheet->setWindowFlag(Qt::Window);
        sheet->show();
        // Runs the event loop briefly so that showing and layout take place before a test looks at
        // cards.
        spin(std::chrono::milliseconds(20));
        return sheet;
    }
    std::shared_ptr<ScriptedGateway> scripted = std::make_shared<ScriptedGateway>();
};

// Checks the sheet's static functions alone, so no window is opened here.
TEST_F(ActivitySheetTest, StatusAndProgressTables)
{
    using St = OperationStatus;
    // Only completed and failed have a symbol of their own; the other six statuses share the
    // clock.
    const std::pair<St, const char*> symbols[] = {
        {St::queued, "clock"},     {St::running, "clock"},   {St::completed, "checkmark.circle"},
        {St::partial, "clock"},    {St::failed, "exclamationmark.circle"}, {St::cancelled, "clock"},
        {St::interrupted, "clock"}, {St::undone, "clock"}};
    for (const auto& [status, symbol] : symbols)
        EXPECT_EQ(ActivitySheet::statusSymbol(status), QString::fromLatin1(symbol));
    EXPECT_EQ(ActivitySheet::statusWord(St::interrupted), QStringLiteral("Interrupted"));
    // Item outcomes are shown in the enumerator's own spelling, unlike the capitalised words used
    // for a receipt's status.
    EXPECT_EQ(ActivitySheet::itemWord(S::copiedOriginalRetained), QStringLiteral("copiedOriginalRetained"));
    EXPECT_EQ(ActivitySheet::itemName(itemAt(QString(), S::pending)), QStringLiteral("Item"));

    // These three work the progress out from the receipt's items, so the numbers expected below
    // follow from the item statuses alone.
    const auto processed = [](const OperationReceipt& r) { return ActivitySheet::processedCount(OperationProgress::of(r)); };
    const auto total = [](const OperationReceipt& r) { return ActivitySheet::progressTotal(OperationProgress::of(r)); };
    const auto detail = [](const OperationReceipt& r) { return ActivitySheet::progressDetail(r, OperationProgress::of(r)); };
    const OperationReceipt queued = receiptOf(OperationKind::copy, St::queued, {S::pending, S::pending, S::pending});
    EXPECT_EQ(processed(queued), 0);
    EXPECT_EQ(detail(queued), QStringLiteral("Waiting in queue"));
    // One of three items is settled, and the first one still pending is the second, hence
    // "item2.txt" as the current item.
    const OperationReceipt running =
        receiptOf(OperationKind::copy, St::running, {S::succeeded, S::pending, S::pending});
    EXPECT_EQ(processed(running), 1);
    EXPECT_EQ(total(running), 3);
    EXPECT_EQ(detail(running), QStringLiteral("Current: item2.txt"));
    // Failed and skipped items count as processed just like succeeded ones, which gives 3 of 3.
    // With nothing pending there is no current item, so the detail is empty although the receipt
    // is still running.
    const OperationReceipt done = receiptOf(OperationKind::copy, St::running, {S::succeeded, S::failed, S::skipped});
    EXPECT_EQ(processed(done), 3);
    EXPECT_EQ(detail(done), QString());
    // A receipt without items reports a total of 1, not 0, and so stands at 0 of 1.
    const OperationReceipt empty = receiptOf(OperationKind::copy, St::running, {});
    EXPECT_EQ(total(empty), 1);
    EXPECT_EQ(processed(empty), 0);

    // Latest first; equal start times keep the model's order.
    std::vector<ActivitySheet::SharedReceipt> model{
        std::make_shared<const OperationReceipt>(receiptOf(OperationKind::copy, St::completed, {}, 10)),
        std::make_shared<const OperationReceipt>(receiptOf(OperationKind::move, St::completed, {}, 20)),
        std::make_shared<const OperationReceipt>(receiptOf(OperationKind::trash, St::completed, {}, 10))};
    // Start times 10, 20, 10 give the order 1, 0, 2: the later one moves to the front, and the two
    // that tie stay as they were, copy before trash.
    const auto sorted = ActivitySheet::ordered(model);
    EXPECT_EQ(sorted[0]->id, model[1]->id);
    EXPECT_EQ(sorted[1]->id, model[0]->id);
    EXPECT_EQ(sorted[2]->id, model[2]->id);
}

TEST_F(ActivitySheetTest, CardsFollowTheStreamedReceipts)
{
    AppModel& model = ready();
    ActivitySheet* sheet = show(model, nullptr);
    // The title for an empty sheet exists only while there are no receipts; it is checked to be
    // gone once cards have arrived.
    EXPECT_NE(sheet->emptyTitle(), nullptr);

    OperationReceipt queued = receiptOf(OperationKind::copy, OperationStatus::queued, {S::pending, S::pending, S::pending});
    scripted->stream(queued);
    QWidget* card = sheet->card(queued.id);
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(texts(card).contains(QStringLiteral("0 of 3 items processed")));
    EXPECT_TRUE(texts(card).contains(QStringLiteral("Waiting in queue")));
    EXPECT_TRUE(texts(card).contains(QStringLiteral("Queued")));
    QPushButton* unqueue = buttonNamed(card, QStringLiteral("Remove from Queue"));
    ASSERT_NE(unqueue, nullptr);
    EXPECT_EQ(buttonNamed(card, QStringLiteral("Undo")), nullptr);
    // The click only sends a cancel with the receipt's id to the gateway. The card changes when
    // the next receipt is streamed, which the test does by hand.
    unqueue->click();
    ASSERT_EQ(scripted->cancelled.size(), 1u);
    EXPECT_EQ(scripted->cancelled[0], queued.id);

    // The same receipt, running with its first item done: the same card, now with a stop button.
    queued.status = OperationStatus::running;
    queued.items[0].status = S::succeeded;
    scripted->stream(queued);
    EXPECT_EQ(sheet->card(queued.id), card);
    EXPECT_TRUE(texts(card).contains(QStringLiteral("Current: item2.txt")));
    EXPECT_NE(buttonNamed(card, QStringLiteral("Stop After Current Item")), nullptr);

    // Opened disclosures survive updates; item entries exist only while open.
    EXPECT_FALSE(texts(card).contains(QStringLiteral("item1.txt · succeeded")));
    sheet->setExpanded(queued.id, true);
    EXPECT_TRUE(texts(sheet->card(queued.id)).contains(QStringLiteral("item1.txt · succeeded")));
    queued.status = OperationStatus::completed;
    // The second item gets an outcome it did not have before, so finding its new text shows that
    // the open list was updated and not merely left open.
    queued.items[1].status = S::copiedOriginalRetained;
    queued.items[2].status = S::succeeded;
    scripted->stream(queued);
    EXPECT_TRUE(sheet->expanded(queued.id));
    EXPECT_TRUE(texts(sheet->card(queued.id)).contains(QStringLiteral("item2.txt · copiedOriginalRetained")));

    // A finished trash operation offers "Restore" where a finished copy offers "Undo". Its single
    // item also checks the singular form of the outcomes heading.
    OperationReceipt trashed = receiptOf(OperationKind::trash, OperationStatus::completed, {S::succeeded}, 1.9e9);
    scripted->stream(trashed);
    EXPECT_NE(buttonNamed(sheet->card(trashed.id), QStringLiteral("Restore")), nullptr);
    EXPECT_NE(sheet->card(trashed.id)->findChild<QToolButton*>(), nullptr);
    EXPECT_EQ(sheet->card(trashed.id)->findChild<QToolButton*>()->text(), QStringLiteral("1 item outcome"));
    EXPECT_NE(buttonNamed(sheet->card(queued.id), QStringLiteral("Undo")), nullptr);
    // Nothing in this move succeeded, so there is nothing to take back and no "Undo" is offered.
    OperationReceipt failed = receiptOf(OperationKind::move, OperationStatus::failed, {S::failed}, 1.7e9);
    scripted->stream(failed);
    EXPECT_EQ(buttonNamed(sheet->card(failed.id), QStringLiteral("Undo")), nullptr);
    EXPECT_EQ(sheet->emptyTitle(), nullptr);

    buttonNamed(sheet->card(trashed.id), QStringLiteral("Restore"))->click();
    EXPECT_TRUE(waitFor([&] { return !scripted->histories.empty(); }));
    delete sheet;
}

// Either cause alone must block recovery, so the states are walked in turn: idle, operating,
// operating with a hand-off, then a hand-off alone.
TEST_F(ActivitySheetTest, RecoveryIsDisabledWhileOperatingOrHandingOff)
{
    AppModel& model = ready();
    auto controller = quietController();
    ActivitySheet* sheet = show(model, controller.get());
    OperationReceipt done = receiptOf(OperationKind::copy, OperationStatus::completed, {S::succeeded});
    scripted->stream(done);
    // Looks the button up afresh on each call, so no check depends on a button kept from before an
    // update.
    auto undo = [&] { return buttonNamed(sheet->card(done.id), QStringLiteral("Undo")); };
    ASSERT_NE(undo(), nullptr);
    EXPECT_TRUE(undo()->isEnabled());
    EXPECT_FALSE(sheet->footerButton()->isVisibleTo(sheet));

    // Operating: a running receipt in the model.
    OperationReceipt running = receiptOf(OperationKind::move, OperationStatus::running, {S::pending}, 1.9e9);
    scripted->stream(running);
    EXPECT_TRUE(model.isOperating());
    EXPECT_FALSE(undo()->isEnabled());
    EXPECT_EQ(sheet->footerButton()->text(), QStringLiteral("Stop After Current Item"));
    EXPECT_TRUE(sheet->footerSpinner()->isVisibleTo(sheet));

    // Working as well: the hand-off branch wins.
    ASSERT_TRUE(controller->restorePendingMaintenance(QUuid::createUuid(), QStringLiteral("x"), noEnd()));
    EXPECT_FALSE(undo()->isEnabled());
    EXPECT_EQ(sheet->footerButton()->text(), QStringLiteral("Review System Handoff…"));
    EXPECT_TRUE(sheet->footerNote()->isVisibleTo(sheet));
    // In the hand-off state the footer button leads to the smart clean sheet; it does not stop the
    // running move.
    sheet->footerButton()->click();
    EXPECT_EQ(model.sheet(), AppSheet::smartClean);

    // Working only.
    running.status = OperationStatus::completed;
    running.items[0].status = S::failed;
    scripted->stream(running);
    EXPECT_FALSE(model.isOperating());
    EXPECT_FALSE(undo()->isEnabled());
    // The sheet was given the local controller, but its parent window belongs to the fixture and
    // outlives this function. Deleting it here keeps the sheet from outliving the controller.
    delete sheet;
}

TEST_F(ActivitySheetTest, RevealFollowsTheItemAndOpenFolderClosesThenOpens)
{
    AppModel& model = ready();
    // The router puts up the dialog for whichever sheet the model names. It is used here in place
    // of show() so that closing the sheet through the model is part of the test.
    AppSheetView router(&model, window.get());
    const QString folder = temp.file(QStringLiteral("files"));
    // The link exists but its target does not. A check that follows links, as QFileInfo::exists
    // does, would call it missing, so this item tells the two kinds of check apart.
    ASSERT_EQ(::symlink("/nonexistent/target", (folder + QStringLiteral("/dangling")).toLocal8Bit().constData()), 0);
    // The items' sources lie under /f, yet what is revealed comes from the staging or recovery
    // URL. The first points at a file that was never made, the second at the dangling link.
    OperationReceipt moved = receiptOf(OperationKind::move, OperationStatus::completed, {S::succeeded, S::succeeded});
    moved.items[0].stagingURL = QUrl::fromLocalFile(folder + QStringLiteral("/gone.txt"));
    moved.items[1].recoveryURL = QUrl::fromLocalFile(folder + QStringLiteral("/dangling"));
    scripted->stream(moved);
    model.setSheet(AppSheet::activity);
    auto* sheet = qobject_cast<ActivitySheet*>(router.dialog()->content());
    ASSERT_NE(sheet, nullptr);
    std::vector<QUrl> revealed;
    // Replaces the hand-off to the file manager with a recorder, so the test sees the exact URL
    // and opens nothing on the desktop.
    sheet->reveal = [&](const QUrl& url) { revealed.push_back(url); };
    spin(std::chrono::milliseconds(20));
    sheet->setExpanded(moved.id, true);
    QWidget* card = sheet->card(moved.id);
    ASSERT_NE(card, nullptr);
    std::vector<QPushButton*> reveals, opens;
    // Item entries are made as they come into view, once the card has grown to hold them.
    const auto find = [&] {
        reveals.clear();
        opens.clear();
        for (QPushButton* button : card->findChildren<QPushButton*>()) {
            if (!button->isVisibleTo(card))
                continue;
            if (button->text() == QStringLiteral("Reveal in File Manager"))
                reveals.push_back(button);
            if (button->text() == QStringLiteral("Open Folder in Dozi"))
                opens.push_back(button);
        }
        return reveals.size() == 2;
    };
    ASSERT_TRUE(waitFor(find));
    ASSERT_EQ(opens.size(), 2u);
    // Each item is looked at off the main thread; the button waits disabled for the answer.
    ASSERT_TRUE(waitFor([&] { return reveals[1]->isEnabled(); })); // a dangling link still exists
    EXPECT_FALSE(reveals[0]->isEnabled());                          // missing
    // The file itself is missing, but the folder that held it is there and can still be opened.
    EXPECT_TRUE(opens[0]->isEnabled());
    reveals[1]->click();
    ASSERT_EQ(revealed.size(), 1u);
    EXPECT_EQ(revealed[0], moved.items[1].recoveryURL);

    // Moves the pane away first, so that arriving at "files" afterwards can only come from the
    // button.
    makeDir(temp.file(QStringLiteral("files/sub")));
    model.open(temp.url(QStringLiteral("files/sub")));
    ASSERT_TRUE(waitFor([&] { return model.activePane()->location() == temp.url(QStringLiteral("files/sub")); }));
    opens[0]->click();
    // The sheet closes within the click itself, while the navigation finishes later and has to be
    // waited for. The card and its buttons are not touched from here on.
    EXPECT_EQ(model.sheet(), std::nullopt);
    EXPECT_TRUE(waitFor([&] { return model.activePane()->location() == temp.url(QStringLiteral("files")); }));
}

// One refresh makes two requests in a row: the active maintenance, and once that is answered, the
// history list. Each reply is released by hand, so two refreshes can overlap in a chosen order.
TEST_F(ActivitySheetTest, HistoryLatestRefreshWinsAndFailuresKeepTheCards)
{
    AppModel& model = ready();
    auto controller = quietController();
    FinderTrashHistorySection section(&model, controller.get());
    section.show();
    ASSERT_EQ(scripted->activeMaintenances.size(), 1u);
    EXPECT_TRUE(section.loading());
    EXPECT_FALSE(section.emptyText()->isVisibleTo(&section));

    // A second refresh starts before the first has answered.
    section.refresh();
    ASSERT_EQ(scripted->activeMaintenances.size(), 2u);
    // Pending and without an outcome, this receipt stands for a hand-off still held; the older one
    // below has its outcome recorded.
    SystemOperationReceipt held(QUuid::createUuid(), QStringLiteral("emptyTrash"), QStringLiteral("Empty Trash"),
                                SystemOperationStatus::pending, Date::fromUnixSeconds(1.8e9), std::nullopt,
                                std::nullopt);
    SystemOperationReceipt older(QUuid::createUuid(), QStringLiteral("emptyTrash"), QStringLiteral("Empty Trash"),
                                 SystemOperationStatus::outcomeRecorded, Date::fromUnixSeconds(1.7e9), std::nullopt,
                                 QStringLiteral("Emptied."));
    using Active = Result<std::optional<SystemOperationReceipt>>;
    using List = Result<std::vector<SystemOperationReceipt>>;
    // Answers the second refresh first. Its history request is therefore call 0, and the one the
    // first refresh makes later is call 1.
    ScriptedGateway::resolve(scripted->activeMaintenances[1], Active(held));
    ASSERT_TRUE(waitFor([&] { return scripted->externalHistoryCalls.size() == 1; }));
    ScriptedGateway::resolve(scripted->externalHistoryCalls[0], List(std::vector<SystemOperationReceipt>{held, older}));
    ASSERT_TRUE(waitFor([&] { return !section.loading(); }));
    EXPECT_EQ(section.receipts().size(), 2u);
    EXPECT_EQ(section.activeID(), held.id);

    // The first refresh finishes later: nothing changes, not even `loading`.
    ScriptedGateway::resolve(scripted->activeMaintenances[0], Active(std::nullopt));
    ASSERT_TRUE(waitFor([&] { return scripted->externalHistoryCalls.size() == 2; }));
    // An empty list would wipe both cards if it were applied, so the two receipts still found
    // below show that the late answer was dropped.
    ScriptedGateway::resolve(scripted->externalHistoryCalls[1], List(std::vector<SystemOperationReceipt>{}));
    // No change is expected, so there is no condition to wait for; the pause gives a wrong update
    // time to show itself.
    spin(std::chrono::milliseconds(30));
    EXPECT_EQ(section.receipts().size(), 2u);
    EXPECT_EQ(section.activeID(), held.id);
    EXPECT_FALSE(section.loading());

    // Only the held empty-trash receipt offers the review, enabled while the controller is idle.
    ASSERT_NE(section.reviewButton(held.id), nullptr);
    EXPECT_EQ(section.reviewButton(older.id), nullptr);
    EXPECT_TRUE(section.reviewButton(held.id)->isEnabled());

    // A failure after a success keeps the cards and shows the error.
    section.refresh();
    // Failing the first request ends the refresh before it asks for the history. The count of
    // history calls stays at 2, which is why the next refresh is awaited as call 3.
    ScriptedGateway::resolve(scripted->activeMaintenances.back(), Active(Error::invalid(QStringLiteral("bad key"))));
    ASSERT_TRUE(waitFor([&] { return !section.loading(); }));
    EXPECT_EQ(section.error(), QStringLiteral("Couldn’t read system handoff history: bad key"));
    EXPECT_EQ(section.receipts().size(), 2u);
    EXPECT_FALSE(section.spinner()->isVisibleTo(&section));

    // isWorking turning true and false each start a refresh; while working on another
    // token the button is disabled, on this one enabled.
    const size_t before = scripted->activeMaintenances.size();
    // The controller takes up a fresh id that is not the held receipt's, so the reloaded card
    // belongs to a hand-off it is not working on.
    ASSERT_TRUE(controller->restorePendingMaintenance(QUuid::createUuid(), QStringLiteral("other"), noEnd()));
    EXPECT_EQ(scripted->activeMaintenances.size(), before + 1);
    ScriptedGateway::resolve(scripted->activeMaintenances.back(), Active(held));
    ASSERT_TRUE(waitFor([&] { return scripted->externalHistoryCalls.size() == 3; }));
    ScriptedGateway::resolve(scripted->externalHistoryCalls.back(), List(std::vector<SystemOperationReceipt>{held}));
    ASSERT_TRUE(waitFor([&] { return !section.loading(); }));
    EXPECT_FALSE(section.reviewButton(held.id)->isEnabled());
    // The controller refuses while busy: no change.
    section.reviewButton(held.id)->setEnabled(true);
    section.reviewButton(held.id)->click();
    EXPECT_EQ(model.sheet(), std::nullopt);
}

// The empty text may appear only after both requests are answered; after the first one the section
// is still loading.
TEST_F(ActivitySheetTest, HistoryEmptyTextAndTheContextFallback)
{
    AppModel& model = ready();
    auto controller = quietController();
    FinderTrashHistorySection section(&model, controller.get());
    section.show();
    using Active = Result<std::optional<SystemOperationReceipt>>;
    using List = Result<std::vector<SystemOperationReceipt>>;
    ScriptedGateway::resolve(scripted->activeMaintenances[0], Active(std::nullopt));
    ASSERT_TRUE(waitFor([&] { return scripted->externalHistoryCalls.size() == 1; }));
    EXPECT_FALSE(section.emptyText()->isVisibleTo(&section));
    ScriptedGateway::resolve(scripted->externalHistoryCalls[0], List(std::vector<SystemOperationReceipt>{}));
    ASSERT_TRUE(waitFor([&] { return !section.loading(); }));
    EXPECT_TRUE(section.emptyText()->isVisibleTo(&section));

    SystemOperationReceipt held(QUuid::createUuid(), QStringLiteral("emptyTrash"), QStringLiteral("Empty Trash"),
                                SystemOperationStatus::pending, Date::fromUnixSeconds(1.8e9), std::nullopt,
                                std::nullopt);
    // Called directly, with a receipt that was never in the list. It carries no outcome text, so
    // the controller's message ends in the fallback sentence, and the controller takes the
    // receipt's id as its lease.
    section.review(held);
    EXPECT_EQ(model.sheet(), AppSheet::smartClean);
    EXPECT_TRUE(controller->message().endsWith(QStringLiteral("The system action has no recorded outcome.")));
    EXPECT_EQ(controller->lease(), held.id);
}

TEST_F(ActivitySheetTest, ARealHeldLeaseLeadsToSmartClean)
{
    // Swaps the scripted gateway for one on the real engine. This comes before openWindow so that
    // the model is built with it.
    context->gateway = std::make_shared<EngineGateway>(engine);
    AppModel& model = openWindow();
    auto controller = quietController();
    // The lease is begun in the engine, outside the controller, which learns of it only through
    // the history section.
    Result<QUuid> lease = engine->beginExternalMaintenance(QStringLiteral("Empty Trash (permanent)"));
    ASSERT_TRUE(lease.ok());
    FinderTrashHistorySection section(&model, controller.get());
    section.show();
    ASSERT_TRUE(waitFor([&] { return !section.loading(); }));
    ASSERT_EQ(section.activeID(), *lease);
    QPushButton* review = section.reviewButton(*lease);
    ASSERT_NE(review, nullptr);
    review->click();
    EXPECT_EQ(model.sheet(), AppSheet::smartClean);
    EXPECT_EQ(controller->lease(), *lease);
    // The test began this lease and so ends it; the engine has to accept that even after the
    // controller took over the same id.
    EXPECT_TRUE(engine->endExternalMaintenance(*lease, QStringLiteral("Done.")).ok());
}

TEST_F(ActivitySheetTest, FooterStopCancelsThisWindowsOperationOnly)
{
    context->gateway = std::make_shared<EngineGateway>(engine);
    makeDir(temp.file(QStringLiteral("out")));
    // Two models share one engine, like two windows, and each knows its own operation through
    // engineCall.
    auto a = model(temp.url(QStringLiteral("files")));
    auto b = model(temp.url(QStringLiteral("files")));
    settle(*a);
    settle(*b);
    // Both operations wait while a hand-off holds the engine's turn.
    Result<QUuid> lease = engine->beginExternalMaintenance(QStringLiteral("Empty Trash (permanent)"));
    ASSERT_TRUE(lease.ok());
    a->plan(OperationKind::copy, {temp.url(QStringLiteral("files/a.txt"))}, temp.url(QStringLiteral("out")),
            std::nullopt, {}, false);
    // Waits until the first copy has reached the engine before the second is planned, so the two
    // are handed over in a known order.
    ASSERT_TRUE(waitFor([&] { return a->engineCall().has_value(); }));
    b->plan(OperationKind::copy, {temp.url(QStringLiteral("files/b.txt"))}, temp.url(QStringLiteral("out")),
            std::nullopt, {}, false);
    ASSERT_TRUE(waitFor([&] { return b->engineCall().has_value(); }));
    // Copied now, because engineCall becomes empty when the operation ends.
    const QUuid bID = *b->engineCall();
    // The sheet is built from the model's receipts, so the second model must already list its own
    // operation before the sheet is made.
    ASSERT_TRUE(waitFor([&] {
        for (const OperationReceipt& r : b->receipts())
            if (r.id == bID)
                return true;
        return false;
    }));
    ActivitySheet sheet(b.get(), nullptr, window.get());
    ASSERT_TRUE(sheet.footerButton()->isVisibleTo(&sheet) || b->isOperating());
    sheet.footerButton()->click();
    // The cancelled copy ends while the lease is still held, so it does not need a turn in the
    // engine to stop. Only after this is the lease released.
    ASSERT_TRUE(waitFor([&] { return !b->engineCall(); }));
    ASSERT_TRUE(engine->endExternalMaintenance(*lease, QStringLiteral("Done.")).ok());
    ASSERT_TRUE(waitFor([&] { return !a->engineCall(); }));
    // The first copy ran to its end once the lease was gone, and the second never wrote its file:
    // the stop reached one operation and not the other.
    EXPECT_TRUE(QFileInfo::exists(temp.file(QStringLiteral("out/a.txt"))));
    EXPECT_FALSE(QFileInfo::exists(temp.file(QStringLiteral("out/b.txt"))));
}

// Following a running operation of 200,000 items with Activity open and the card's item
// outcomes shown: the window's model, its status line and the sheet take the thousandth
// streamed write as they took the first, reading no item but the one in progress and those in
// view, and keeping no more widgets. Each write comes as a copy whose items are all still
// stored texts, so any item read shows up as decoded.
TEST_F(ActivitySheetTest, TheThousandthWriteOfALargeOperationCostsWhatTheFirstDid)
{
    constexpr size_t count = 200000;
    constexpr size_t writes = 1000;
    AppModel& model = ready();
    ActivitySheet* sheet = show(model, nullptr);
    const StoredItems stored(count);
    OperationReceipt running = storedReceipt(0);
    // As the engine carries it forward: one more item done with each write.
    OperationProgress progress;
    progress.total = count;

    struct Cost {
        size_t decoded;
        qsizetype widgets;
        qsizetype redraws;  // of every card in view, told by a change of the operating state
    };
    QSignalSpy operating(&model, &AppModel::isOperatingChanged);
    std::vector<Cost> costs;
    for (size_t done = 0; done < writes; ++done) {
        // A new list for each write, so that items decoded during the previous write cannot make
        // this one look cheaper.
        running.items = stored.list();
        // On the last write 999 items are done: 199001 are pending, 999 succeeded, and the first
        // pending index is 999, which is the file-999.txt expected below.
        progress.counts[size_t(S::pending)] = count - done;
        progress.counts[size_t(S::succeeded)] = done;
        progress.firstPending = done;
        // Both counters are cleared just before the stream call, so each entry in costs covers one
        // write only.
        decodedItems() = 0;
        operating.clear();
        scripted->stream(ReceiptUpdate{std::make_shared<const OperationReceipt>(running), progress});
        // The card exists only after the first write, so it is opened here. The first write thus
        // carries one-time costs, and the second serves as the baseline for widgets and redraws.
        if (done == 0)
            sheet->setExpanded(running.id, true);
        // Runs the work queued by the write now, so it is charged to this write and not to the
        // next.
        QCoreApplication::processEvents();
        costs.push_back(Cost{decodedItems(), sheet->findChildren<QWidget*>().size(), operating.size()});
    }
    const QString processed = QStringLiteral("%1 of %2 items processed").arg(writes - 1).arg(count);
    EXPECT_EQ(model.status(), std::optional<QString>(QStringLiteral("Copy · ") + processed));
    ASSERT_NE(sheet->card(running.id), nullptr);
    EXPECT_TRUE(texts(sheet->card(running.id)).contains(processed));
    EXPECT_TRUE(texts(sheet->card(running.id)).contains(QStringLiteral("Current: file-%1.txt").arg(writes - 1)));
    // The item in progress and the outcomes in view: a chunk or two of items, the first write
    // as the thousandth.
    for (size_t write : {size_t(0), size_t(1), writes - 1}) {
        SCOPED_TRACE(write);
        // The bound is a few chunks whatever the item count, so reading the whole list of 200,000
        // would break it at once.
        EXPECT_LE(costs[write].decoded, 3 * OperationItemList::chunkSize);
    }
    EXPECT_EQ(costs.back().widgets, costs[1].widgets);
    // Equal counts would also hold if every item had a widget from the second write on; this fixed
    // limit rules that out.
    EXPECT_LT(costs.back().widgets, 500);
    // The operation was running already: no write but the first redraws every card.
    EXPECT_EQ(costs[1].redraws, 0);
    EXPECT_EQ(costs.back().redraws, 0);

    // Its end, then a history read of that same ended write: the ledger keeps the progress the
    // stream brought rather than counting the read copy's items on the main thread.
    const StoredItems done(count, S::succeeded);
    running.status = OperationStatus::completed;
    running.completedAt = Date::fromUnixSeconds(1.8e9 + 60);
    running.items = done.list();
    // Clears the counts of the last running write first, or its 199001 pending items would remain
    // beside the 200000 succeeded ones.
    progress.counts = {};
    progress.counts[size_t(S::succeeded)] = count;
    progress.firstPending.reset();
    scripted->stream(ReceiptUpdate{std::make_shared<const OperationReceipt>(running), progress});
    (void)model.refreshOperationHistory();
    OperationReceipt read = running;
    // The read copy gets its own undecoded list, so counting its items would show up in
    // decodedItems.
    read.items = done.list();
    // The read receipt says the same as the streamed one, so its contents cannot tell when it has
    // arrived. The address of the first receipt changes when the model takes in the new list, and
    // the wait below watches for that.
    const OperationReceipt* streamed = &model.receipts()[0];
    decodedItems() = 0;
    ScriptedGateway::resolve(scripted->histories.back(),
                             Result<std::vector<OperationReceipt>>(std::vector<OperationReceipt>{read}));
    ASSERT_TRUE(waitFor([&] { return &model.receipts()[0] != streamed; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(model.ledger().progress(model.receipts()[0]), progress);
    EXPECT_LE(decodedItems(), 3 * OperationItemList::chunkSize);
    ASSERT_NE(sheet->card(running.id), nullptr);
    EXPECT_NE(buttonNamed(sheet->card(running.id), QStringLiteral("Undo")), nullptr);
    delete sheet;
}

} // namespace
} // namespace dozi::test
