// The whole hand-off on the real engine and store: items trashed through the engine into
// the test's own home trash, emptied by the real sender, the lease journalled, held and
// ended; and a lease left open by an earlier run, adopted and ended after a relaunch.
#include "ControllerFakes.h"

#include "common/FileUrl.h"
#include "engine/FileOperationEngine.h"
#include "execution/OperationPerformer.h"
#include "listing/QtPrinting.h"
#include "platform/SystemTrashProvider.h"
#include "platform/TrashLocations.h"
#include "smartreview/FinderTrashSender.h"
#include "storage/SQLiteStore.h"
#include "support/HangingMount.h"
#include "support/TempDir.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/mount.h>
#include <thread>

namespace dozi::test {
namespace {

using Controller = FinderTrashController;

QStringList namesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QString homeTrash() { return QString::fromUtf8(TrashLocations::homeTrashPath()); }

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

    // A controller whose questions are answered yes and whose sender empties the home trash
    // and the given mount tops only (never the machine's own mounts); a place silent for a
    // second is left behind.
    void makeController(QList<QByteArray> mountTops = {})
    {
        controller = std::make_unique<Controller>(
            [] { return QtFuture::makeReadyFuture(true); }, [] { return QtFuture::makeReadyFuture(true); },
            [mountTops] {
                using namespace std::chrono_literals;
                return FinderTrashSender::emptyTrash(mountTops, TrashEmptier::Limits{1000ms, 60000ms});
            },
            [] { return QtFuture::makeReadyFuture(Status()); });
    }

    QFuture<void> request(CancellationFlag caller = CancellationFlag())
    {
        return controller->requestEmptyTrash(Controller::engineHasActiveOperation(engine),
                                             Controller::engineBeginMaintenance(engine),
                                             Controller::engineEndMaintenance(engine), caller);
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

// Each way an Empty Trash can end, on the real engine, emptier and folders: the lease is
// held while the Trash is emptied, the emptier's report is recorded as the outcome and shown,
// nobody is asked whether it finished, and file operations run again afterwards.
TEST_F(FinderTrashHandoffTest, EveryOutcomeIsRecordedAndShownWhenTheEmptierEnds)
{
    DOZI_ENTER_PRIVATE_MOUNTS_OR_SKIP();
    const QString uid = QString::number(::geteuid());
    HangingMount hung(dir.file("hung"), {{".Trash", ".Trash-" + uid}, {}, 30});
    ASSERT_TRUE(hung.ok()) << hung.error()->toStdString();
    const QString busyText = Error::posix(EBUSY, QStringLiteral("held/mounted")).text();
    const QString hungText = QStringLiteral("“%1” did not answer. Its Trash was left as it is.").arg(dir.file("hung"));

    struct Case {
        const char* name;
        bool mountInside;    // a mount inside a trashed folder: that item is refused
        bool hungMount;      // the hung mount is one of the mount tops
        bool cancel;         // the caller cancels once the lease is taken
        QString outcome;
        QString message;
        bool error;
        QStringList left;    // what stays in files/
    };
    const std::vector<Case> cases{
        {"all removed", false, false, false, Controller::replyOutcome, Controller::replyMessage, false, {}},
        {"some refused", true, false, false,
         QStringLiteral("1 item could not be removed from the Trash. First: ") + busyText,
         QStringLiteral("1 item could not be removed from the Trash. First: ") + busyText + Controller::releasedSentence,
         true, {QStringLiteral("held")}},
        {"one mount not answering", false, true, false, hungText, hungText + Controller::releasedSentence, true, {}},
        {"cancelled before start", false, false, true, Controller::cancelledBeforeDispatchOutcome,
         Controller::cancelledMessage, false, {QStringLiteral("a.txt"), QStringLiteral("b.txt")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        trashItems({"a.txt", "b.txt"});
        TempDir source;
        QByteArray mounted;
        if (c.mountInside) {
            trashItems({"held/"});
            mounted = (homeTrash() + "/files/held/mounted").toUtf8();
            makeDir(QString::fromUtf8(mounted));
            ASSERT_EQ(::mount(source.path().toUtf8().constData(), mounted.constData(), nullptr, MS_BIND, nullptr), 0)
                << std::strerror(errno);
        }
        makeController(c.hungMount ? QList<QByteArray>{dir.file("hung").toUtf8()} : QList<QByteArray>());
        CancellationFlag caller;
        QUuid token;
        bool emptiedUnderLease = false;
        QObject::connect(controller.get(), &Controller::changed, [&] {
            if (controller->lease())
                token = *controller->lease();
            // The lease is journalled before anything is removed; the emptier runs under it.
            if (controller->message() == Controller::dispatchingMessage && controller->lease())
                emptiedUnderLease = emptiedUnderLease || journalled(token).status == SystemOperationStatus::pending;
        });
        Controller::BeginMaintenance begin = Controller::engineBeginMaintenance(engine);
        if (c.cancel) {
            // The caller goes away once the engine has granted the lease.
            begin = [inner = begin, caller](const QString& label, const CancellationFlag& flag) mutable {
                QFuture<Result<QUuid>> granted = inner(label, flag);
                granted.waitForFinished();
                caller.cancel();
                return granted;
            };
        }

        const auto began = std::chrono::steady_clock::now();
        QFuture<void> requested = controller->requestEmptyTrash(Controller::engineHasActiveOperation(engine), begin,
                                                                Controller::engineEndMaintenance(engine), caller);
        QFuture<Result<OperationReceipt>> copy;
        if (c.hungMount) {
            // A copy asked for while the emptier waits on the mount waits its turn.
            ASSERT_TRUE(processUntil([&] { return !token.isNull(); }));
            copy = submitCopy();
            expectStillQueued(copy, QStringLiteral("source.txt"));
        }
        finish(requested);
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(15));
        if (!mounted.isEmpty())
            ::umount2(mounted.constData(), MNT_DETACH);

        EXPECT_EQ(controller->message(), c.message);
        EXPECT_EQ(controller->hasError(), c.error);
        EXPECT_FALSE(controller->isWorking());
        EXPECT_FALSE(controller->awaitingFinderCompletion());
        EXPECT_FALSE(controller->lease());
        EXPECT_EQ(emptiedUnderLease, !c.cancel);
        ASSERT_FALSE(token.isNull());
        const SystemOperationReceipt recorded = journalled(token);
        EXPECT_EQ(recorded.status, SystemOperationStatus::outcomeRecorded);
        EXPECT_EQ(recorded.outcome, c.outcome);
        const auto active = engine->activeExternalMaintenance();
        ASSERT_TRUE(active.ok());
        EXPECT_FALSE(active->has_value());
        EXPECT_EQ(namesIn(homeTrash() + "/files"), c.left);
        if (!c.hungMount)
            copy = submitCopy();
        expectRan(copy, QStringLiteral("source.txt"));

        controller.reset();
        removeTree(homeTrash());
        removeTree(dir.file("copies"));
        makeDir(dir.file("copies"));
    }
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
    // Dozi stops while it empties the Trash: the lease it took is still held.
    const Result<QUuid> begun = engine->beginExternalMaintenance(Controller::leaseLabel);
    ASSERT_TRUE(begun.ok());
    const QUuid first = *begun;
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
