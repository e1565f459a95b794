// The whole hand-off on the real engine and store: items trashed through the engine into
// the test's own home trash, emptied by the real sender, the lease journalled, held and
// ended; and a lease left open by an earlier run, adopted and ended after a relaunch.
#include "ControllerFakes.h"

#include "common/FileUrl.h"
#include "engine/FileOperationEngine.h"
#include "execution/OperationPerformer.h"
#include "listing/QtPrinting.h"
#include "platform/SystemTrashProvider.h"
#include "smartreview/FinderTrashSender.h"
#include "storage/SQLiteStore.h"
#include "support/TempDir.h"

#include <QDir>

#include <gtest/gtest.h>

#include <thread>

namespace dozi::test {
namespace {

using Controller = FinderTrashController;

QStringList namesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QString homeTrash() { return QString::fromUtf8(SystemTrashProvider::homeTrashPath()); }

class FinderTrashHandoffTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        openEngine();
        makeDir(dir.file("items"));
        makeDir(dir.file("copies"));
        writeFile(dir.file("source.txt"), "copy me");
    }
    void TearDown() override
    {
        controller.reset();
        engine.reset();
        removeTree(homeTrash());
    }

    void openEngine()
    {
        engine.reset();
        auto opened = SQLiteStore::open(dir.url(QStringLiteral("Dozi.sqlite")));
        ASSERT_TRUE(opened.ok()) << opened.error().text().toStdString();
        store = std::shared_ptr<SQLiteStore>(std::move(opened).value());
        engine = std::make_shared<FileOperationEngine>(store, std::make_shared<SystemTrashProvider>(),
                                                       OperationPerformer::execution());
    }

    // A controller whose questions are answered yes and whose sender empties only the home
    // trash (never the machine's own mounts).
    void makeController()
    {
        controller = std::make_unique<Controller>(
            [] { return QtFuture::makeReadyFuture(true); }, [] { return QtFuture::makeReadyFuture(true); },
            [] { return FinderTrashSender::emptyTrash(QList<QByteArray>()); },
            [] { return QtFuture::makeReadyFuture(Status()); });
    }

    QFuture<void> request()
    {
        return controller->requestEmptyTrash(Controller::engineHasActiveOperation(engine),
                                             Controller::engineBeginMaintenance(engine),
                                             Controller::engineEndMaintenance(engine));
    }

    void trashItems(const QStringList& names)
    {
        QList<QUrl> sources;
        for (const QString& name : names) {
            if (name.endsWith(QLatin1Char('/'))) {
                makeDir(dir.file("items/" + name + "inner"));
                writeFile(dir.file("items/" + name + "inner/file"), "nested");
                sources.push_back(fileUrl(dir.file("items/" + name.chopped(1))));
            } else {
                writeFile(dir.file("items/" + name), "trash me");
                sources.push_back(fileUrl(dir.file("items/" + name)));
            }
        }
        auto plan = engine->plan(OperationKind::trash, sources, std::nullopt, std::nullopt, CollisionPolicy::keepBoth,
                                 {});
        ASSERT_TRUE(plan.ok()) << plan.error().text().toStdString();
        auto receipt = engine->execute(*plan);
        ASSERT_TRUE(receipt.ok()) << receipt.error().text().toStdString();
        ASSERT_EQ(receipt->status, OperationStatus::completed);
    }

    // A copy handed to the engine on its own threads; it waits for the turn.
    QFuture<Result<OperationReceipt>> submitCopy()
    {
        auto plan = engine->plan(OperationKind::copy, {fileUrl(dir.file("source.txt"))}, fileUrl(dir.file("copies")),
                                 std::nullopt, CollisionPolicy::keepBoth, {});
        EXPECT_TRUE(plan.ok()) << (plan.ok() ? "" : plan.error().text().toStdString());
        FileOperationEngine* raw = engine.get();
        return engine->run([raw, plan = *plan] { return raw->execute(plan); });
    }

    void expectStillQueued(const QFuture<Result<OperationReceipt>>& copy, const QString& name)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_FALSE(copy.isFinished());
        EXPECT_FALSE(QFileInfo::exists(dir.file("copies/" + name)));
    }

    void expectRan(QFuture<Result<OperationReceipt>> copy, const QString& name)
    {
        ASSERT_TRUE(processUntil([&] { return copy.isFinished(); }));
        ASSERT_TRUE(copy.result().ok());
        EXPECT_EQ(copy.result()->status, OperationStatus::completed);
        EXPECT_EQ(readFile(dir.file("copies/" + name)), "copy me");
    }

    SystemOperationReceipt journalled(const QUuid& id)
    {
        auto loaded = store->load<SystemOperationReceipt>(SystemOperationReceipt::key(id));
        EXPECT_TRUE(loaded.ok() && loaded->has_value());
        return loaded.ok() && loaded->has_value() ? **loaded : SystemOperationReceipt({}, {}, {}, {}, {}, {}, {});
    }

    TempDir dir;
    std::shared_ptr<SQLiteStore> store;
    std::shared_ptr<FileOperationEngine> engine;
    std::unique_ptr<Controller> controller;
};

TEST_F(FinderTrashHandoffTest, TheTrashIsEmptiedUnderTheLeaseUntilAcknowledged)
{
    trashItems({"a.txt", "b.txt", "folder/"});
    ASSERT_EQ(namesIn(homeTrash() + "/files").size(), 3);
    makeController();

    finish(request());
    ASSERT_TRUE(controller->awaitingFinderCompletion()) << controller->message().toStdString();
    EXPECT_EQ(controller->message(), Controller::replyMessage);
    EXPECT_FALSE(controller->hasError());
    EXPECT_EQ(namesIn(homeTrash() + "/files"), QStringList());
    EXPECT_EQ(namesIn(homeTrash() + "/info"), QStringList());
    const QUuid token = *controller->lease();
    SystemOperationReceipt pending = journalled(token);
    EXPECT_EQ(pending.status, SystemOperationStatus::pending);
    EXPECT_EQ(pending.label, QStringLiteral("Empty Trash (permanent)"));

    // Operations wait while the lease is held.
    QFuture<Result<OperationReceipt>> copy = submitCopy();
    expectStillQueued(copy, QStringLiteral("source.txt"));

    finish(controller->acknowledgeFinderFinished());
    EXPECT_EQ(controller->message(), Controller::acknowledgedMessage);
    EXPECT_FALSE(controller->isWorking());
    expectRan(copy, QStringLiteral("source.txt"));
    const SystemOperationReceipt ended = journalled(token);
    EXPECT_EQ(ended.status, SystemOperationStatus::outcomeRecorded);
    EXPECT_EQ(ended.outcome, Controller::replyOutcome + Controller::acknowledgementSentence);
    EXPECT_TRUE(ended.finishedAt);
}

TEST_F(FinderTrashHandoffTest, AnotherLeaseRefusesTheRequest)
{
    makeController();
    const QUuid token = *engine->beginExternalMaintenance(QStringLiteral("Another"));
    finish(request());
    EXPECT_EQ(controller->message(), Controller::busyMessage);
    EXPECT_FALSE(controller->lease());
    ASSERT_TRUE(engine->endExternalMaintenance(token, QStringLiteral("done")).ok());
}

TEST_F(FinderTrashHandoffTest, CutOutcomesAreAcceptedByTheEngine)
{
    const QString emoji = QStringLiteral("\U0001F600");  // four UTF-8 bytes
    for (int tail : {1, 2, 3}) {
        SCOPED_TRACE(tail);
        const QString head(3500 - tail, QLatin1Char('a'));
        const QString cut = Controller::cutOutcome(head + emoji + QStringLiteral("more"));
        EXPECT_EQ(cut, head + QChar(QChar::ReplacementCharacter));

        const Result<QUuid> token = engine->beginExternalMaintenance(Controller::leaseLabel);
        ASSERT_TRUE(token.ok());
        ASSERT_TRUE(engine->endExternalMaintenance(*token, cut).ok());
        EXPECT_EQ(journalled(*token).outcome, cut);
    }
    // Whole characters at the cut, and short texts, stay as they are.
    const QString whole = QString(3496, QLatin1Char('a')) + emoji;
    EXPECT_EQ(Controller::cutOutcome(whole + QStringLiteral("b")), whole);
    EXPECT_EQ(Controller::cutOutcome(QStringLiteral("short é")), QStringLiteral("short é"));
}

TEST_F(FinderTrashHandoffTest, ALeaseLeftByAnEarlierRunIsReviewedAfterRelaunch)
{
    trashItems({"a.txt"});
    makeController();
    finish(request());
    ASSERT_TRUE(controller->awaitingFinderCompletion());
    const QUuid first = *controller->lease();
    // A second hand-off an earlier run left pending, created later than the first.
    SystemOperationReceipt later(QUuid::createUuid(), QStringLiteral("emptyTrash"), Controller::leaseLabel,
                                 SystemOperationStatus::pending, Date{journalled(first).createdAt.sinceReference + 10},
                                 std::nullopt, std::nullopt);
    ASSERT_TRUE(store->save(later, SystemOperationReceipt::key(later.id)).ok());

    // The process stops while the lease is held; the next launch opens the same store.
    controller.reset();
    openEngine();
    makeController();
    QFuture<Result<OperationReceipt>> copy = submitCopy();

    for (const QUuid& expected : {first, later.id}) {
        auto active = engine->activeExternalMaintenance();
        ASSERT_TRUE(active.ok() && active->has_value());
        const SystemOperationReceipt& held = **active;
        EXPECT_EQ(held.id, expected);  // oldest first
        EXPECT_EQ(held.status, SystemOperationStatus::requiresReview);
        ASSERT_TRUE(held.outcome);
        ASSERT_TRUE(controller->restorePendingMaintenance(held.id, *held.outcome,
                                                          Controller::engineEndMaintenance(engine)));
        EXPECT_EQ(controller->message(), Controller::reviewMessagePrefix + *held.outcome);
        expectStillQueued(copy, QStringLiteral("source.txt"));

        finish(controller->acknowledgeFinderFinished());
        EXPECT_EQ(controller->message(), Controller::acknowledgedMessage);
        const SystemOperationReceipt ended = journalled(expected);
        EXPECT_EQ(ended.status, SystemOperationStatus::outcomeRecorded);
        EXPECT_EQ(ended.outcome, *held.outcome + Controller::acknowledgementSentence);
    }
    expectRan(copy, QStringLiteral("source.txt"));
    EXPECT_FALSE(engine->activeExternalMaintenance()->has_value());
}

} // namespace
} // namespace dozi::test
