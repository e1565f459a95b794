// The tidy commit: on the real engine (its item work held where a test needs a move to wait),
// and on a scripted gateway for the stop and failure points between engine replies.
#include "DownloadsFixture.h"

#include "execution/OperationPerformer.h"
#include "ui/shell/AppSheetView.h"
#include "ui/kit/sheet/SheetDialog.h"
#include "ui/downloads/TidySheet.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <future>
#include <unistd.h>

namespace dozi::test {
namespace {

QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

// Holds the engine's work on one item until released; every other item runs as usual.
struct HeldItem {
    explicit HeldItem(const QString& name) : name(name), released(release.get_future().share()) {}
    OperationItemWork work()
    {
        return [this, real = OperationPerformer::work()](const OperationItemStep& step) {
            if (step.item.source && step.item.source->fileName() == name) {
                held = true;
                released.wait();
            }
            return real(step);
        };
    }
    QString name;
    std::promise<void> release;
    std::shared_future<void> released;
    std::atomic<bool> held{false};
};

struct TidyCommitTest : DownloadsFixture {
    TidyCommitTest()
    {
        recording = std::make_shared<RecordingGateway>(context->gateway);
        context->gateway = recording;
    }
    ~TidyCommitTest() override
    {
        router.reset();
        if (hold)
            hold->release.set_value();
    }
    // A settled model on Downloads with the tidy sheet shown and prepared.
    std::unique_ptr<AppModel> openSheet(const QStringList& files)
    {
        add(files);
        auto app = open();
        router = std::make_unique<AppSheetView>(app.get(), window.get());
        app->setSheet(AppSheet::tidy);
        sheet = qobject_cast<TidySheet*>(router->dialog()->content());
        EXPECT_TRUE(sheet);
        EXPECT_TRUE(waitFor([&] { return sheet && !sheet->preparing(); }));
        QObject::connect(app.get(), &AppModel::statusChanged, app.get(),
                         [this, model = app.get()] { statuses.append(model->status().value_or(QString())); });
        return app;
    }
    std::vector<RecordingGateway::Asked> asked(OperationKind kind) const
    {
        std::vector<RecordingGateway::Asked> found;
        for (const RecordingGateway::Asked& a : recording->asked)
            if (a.kind == kind)
                found.push_back(a);
        return found;
    }
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(path(name)); }

    std::shared_ptr<RecordingGateway> recording;
    std::unique_ptr<AppSheetView> router;
    QPointer<TidySheet> sheet;
    QStringList statuses;
    std::unique_ptr<HeldItem> hold;
};

TEST_F(TidyCommitTest, ImagesGoIntoAFolderMadeForThem)
{
    for (int count : {7, 1}) {
        SCOPED_TRACE(count);
        QDir(downloads).removeRecursively();
        makeDir(downloads);
        recording->asked.clear();
        recording->executed.clear();
        statuses.clear();
        QStringList files{QStringLiteral("setup.part"), QStringLiteral("keep/")};
        for (int i = 1; i <= count; ++i)
            files.append(QStringLiteral("photo %1.png").arg(i));
        auto app = openSheet(files);
        ASSERT_EQ(sheet->moveButton()->text(), QStringLiteral("Move %1 Files").arg(count));
        sheet->moveButton()->click();
        ASSERT_TRUE(waitFor([&] { return !app->sheet().has_value(); }));
        ASSERT_TRUE(waitFor([&] { return !app->isOperating(); }));

        const auto folders = asked(OperationKind::newFolder);
        ASSERT_EQ(folders.size(), 1u);
        EXPECT_EQ(folders[0].destination, QUrl::fromLocalFile(downloads));
        EXPECT_EQ(folders[0].newName, QStringLiteral("Images"));
        EXPECT_EQ(folders[0].collision, CollisionPolicy::fail);
        const auto moves = asked(OperationKind::move);
        ASSERT_EQ(moves.size(), 1u);
        EXPECT_EQ(moves[0].sources.size(), count);
        EXPECT_EQ(moves[0].destination, url(QStringLiteral("Images")));
        EXPECT_EQ(moves[0].collision, CollisionPolicy::fail);
        EXPECT_EQ(recording->executed.size(), 2u);
        EXPECT_EQ(filesIn(path(QStringLiteral("Images"))).size(), count);
        EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("setup.part"))));
        EXPECT_TRUE(QFileInfo(path(QStringLiteral("keep"))).isDir());

        // "1 file", "7 files".
        const QString moved =
            QStringLiteral("%1 %2").arg(count).arg(count == 1 ? QStringLiteral("file") : QStringLiteral("files"));
        const QString progress = QStringLiteral("Tidy: %1 of %2 moved").arg(count).arg(moved);
        ASSERT_TRUE(statuses.contains(progress)) << statuses.join(QStringLiteral(" | ")).toStdString();
        EXPECT_EQ(app->status(), QStringLiteral("Moved %1 into kind folders").arg(moved));
        EXPECT_LT(statuses.indexOf(progress), statuses.lastIndexOf(*app->status()));
        router.reset();
    }
}

TEST_F(TidyCommitTest, KindFoldersAreMovedIntoInPathOrderEachWithItsOwnKind)
{
    auto app = openSheet({QStringLiteral("a.png"), QStringLiteral("m.mp3"), QStringLiteral("z.zip")});
    sheet->moveButton()->click();
    ASSERT_TRUE(waitFor([&] { return !app->sheet().has_value() && !app->isOperating(); }));
    const auto moves = asked(OperationKind::move);
    ASSERT_EQ(moves.size(), 3u);
    EXPECT_EQ(moves[0].destination, url(QStringLiteral("Archives")));
    EXPECT_EQ(moves[0].sources, QList<QUrl>{url(QStringLiteral("z.zip"))});
    EXPECT_EQ(moves[1].destination, url(QStringLiteral("Audio")));
    EXPECT_EQ(moves[1].sources, QList<QUrl>{url(QStringLiteral("m.mp3"))});
    EXPECT_EQ(moves[2].destination, url(QStringLiteral("Images")));
    EXPECT_EQ(moves[2].sources, QList<QUrl>{url(QStringLiteral("a.png"))});
    EXPECT_EQ(filesIn(path(QStringLiteral("Archives"))), QStringList{QStringLiteral("z.zip")});
}

TEST_F(TidyCommitTest, EveryMoveIsOfferedToTheMemoryAndItsFailureNeverStopsTheCommit)
{
    int offered = 0;
    struct FailingMemory : SuggestionMemoryStore {
        FailingMemory(SQLiteStore& s, int* count) : SuggestionMemoryStore(s), count(count) {}
        Status record(const SuggestionMemoryRecord&) override
        {
            ++*count;
            return Error::persistence(QStringLiteral("The memory is full."));
        }
        int* count;
    };
    context->makeSuggestionMemory = [&offered](SQLiteStore& s) {
        return std::unique_ptr<SuggestionMemoryStore>(new FailingMemory(s, &offered));
    };
    auto app = openSheet({QStringLiteral("a.png"), QStringLiteral("b.zip")});
    sheet->moveButton()->click();
    ASSERT_TRUE(waitFor([&] { return !app->sheet().has_value() && !app->isOperating(); }));
    EXPECT_EQ(offered, 2);
    EXPECT_TRUE(statuses.contains(QStringLiteral("Tidy: 1 of 2 files moved · Local suggestion memory couldn’t be updated.")))
        << statuses.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(app->status(), QStringLiteral("Moved 2 files into kind folders"));
    EXPECT_EQ(filesIn(path(QStringLiteral("Images"))), QStringList{QStringLiteral("a.png")});
    EXPECT_EQ(filesIn(path(QStringLiteral("Archives"))), QStringList{QStringLiteral("b.zip")});
}

TEST_F(TidyCommitTest, AFileEditedAfterReviewStopsEverything)
{
    auto app = openSheet({QStringLiteral("a.png"), QStringLiteral("b.png")});
    writeFile(path(QStringLiteral("b.png")), "edited since the review");
    sheet->moveButton()->click();
    ASSERT_TRUE(waitFor([&] { return !sheet->working(); }));
    EXPECT_EQ(sheet->error(), QStringLiteral("A file changed after review. Close and review a fresh tidy plan."));
    EXPECT_TRUE(sheet->errorLabel()->isVisibleTo(sheet));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("Images"))));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("a.png"))));
    EXPECT_EQ(app->sheet(), AppSheet::tidy);
    EXPECT_TRUE(sheet->moveButton()->isEnabled());
    EXPECT_FALSE(app->isOperating());
}

TEST_F(TidyCommitTest, AKindFolderThatIsNotAnOrdinaryFolderFailsAfterEarlierGroupsMoved)
{
    struct Case {
        const char* what;
        std::function<void(const QString& images)> make;
    };
    const std::vector<Case> cases{
        {"a file", [](const QString& images) { writeFile(images, "not a folder"); }},
        {"a link to a folder",
         [this](const QString& images) {
             makeDir(temp.file(QStringLiteral("elsewhere")));
             ASSERT_EQ(::symlink(QFile::encodeName(temp.file(QStringLiteral("elsewhere"))).constData(),
                                 QFile::encodeName(images).constData()),
                       0);
         }},
        {"a dangling link",
         [this](const QString& images) {
             ASSERT_EQ(::symlink(QFile::encodeName(temp.file(QStringLiteral("nowhere"))).constData(),
                                 QFile::encodeName(images).constData()),
                       0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(downloads).removeRecursively();
        makeDir(downloads);
        recording->asked.clear();
        c.make(path(QStringLiteral("Images")));
        auto app = openSheet({QStringLiteral("a.png"), QStringLiteral("b.zip")});
        sheet->moveButton()->click();
        ASSERT_TRUE(waitFor([&] { return !sheet->working(); }));
        EXPECT_EQ(sheet->error(),
                  QStringLiteral("The proposed destination is not an ordinary folder: ") + path(QStringLiteral("Images")));
        EXPECT_EQ(filesIn(path(QStringLiteral("Archives"))), QStringList{QStringLiteral("b.zip")});
        EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("a.png"))));
        for (const RecordingGateway::Asked& a : asked(OperationKind::newFolder))
            EXPECT_NE(a.newName, QStringLiteral("Images"));
        EXPECT_EQ(app->sheet(), AppSheet::tidy);
        router.reset();
    }
}

// The Stop button, Escape and the window's close button all ask the same stop; asked again
// while the button is disabled, nothing more happens.
enum class StopBy { button, escape, closeButton };

struct TidyStopTest : TidyCommitTest, ::testing::WithParamInterface<StopBy> {
    void stop()
    {
        switch (GetParam()) {
        case StopBy::button: sheet->cancelButton()->click(); break;
        case StopBy::escape: QTest::keyClick(router->dialog(), Qt::Key_Escape); break;
        case StopBy::closeButton: router->dialog()->close(); break;
        }
    }
};

TEST_P(TidyStopTest, StopDuringTheSecondOfThreeGroupsFinishesThatMoveAndPlansNoMore)
{
    hold = std::make_unique<HeldItem>(QStringLiteral("b.mp3"));
    engine->setItemWork(hold->work());
    auto app = openSheet({QStringLiteral("a.zip"), QStringLiteral("b.mp3"), QStringLiteral("c.mp3"),
                          QStringLiteral("d.png")});
    sheet->moveButton()->click();
    ASSERT_TRUE(waitFor([&] { return hold->held.load(); }));
    const QUuid audioPlan = recording->executed.back().id;
    stop();
    EXPECT_FALSE(sheet->cancelButton()->isEnabled());
    ASSERT_TRUE(waitFor([&] { return !recording->cancelled.empty(); }));
    EXPECT_EQ(recording->cancelled.back(), audioPlan);
    // Disabled: the same key again neither closes the sheet nor asks again.
    stop();
    EXPECT_EQ(app->sheet(), AppSheet::tidy);
    ASSERT_NE(router->dialog(), nullptr);
    EXPECT_EQ(recording->cancelled.size(), 1u);
    hold->release.set_value();
    ASSERT_TRUE(waitFor([&] { return app->sheet() == AppSheet::activity && !app->isOperating(); }));
    const int moved = int(filesIn(path(QStringLiteral("Archives"))).size() + filesIn(path(QStringLiteral("Audio"))).size());
    EXPECT_GE(moved, 1);
    EXPECT_EQ(app->status(), QStringLiteral("Stopped after current item · %1 of 4 files moved").arg(moved));
    for (const RecordingGateway::Asked& a : recording->asked)
        EXPECT_NE(a.destination, url(QStringLiteral("Images")));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("Images"))));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("d.png"))));
    hold.reset();
}

INSTANTIATE_TEST_SUITE_P(StopBy, TidyStopTest,
                         ::testing::Values(StopBy::button, StopBy::escape, StopBy::closeButton));

TEST_F(TidyCommitTest, StopCancelsTheCommitsOwnPlanWhileAnotherWindowsOperationRunsOn)
{
    hold = std::make_unique<HeldItem>(QStringLiteral("other.txt"));
    engine->setItemWork(hold->work());
    makeDir(temp.file(QStringLiteral("out")));
    writeFile(temp.file(QStringLiteral("other.txt")), "another window's file");
    auto other = model(temp.url(QStringLiteral("out")));
    settle(*other);
    auto app = openSheet({QStringLiteral("a.png")});
    other->plan(OperationKind::copy, {temp.url(QStringLiteral("other.txt"))}, temp.url(QStringLiteral("out")),
                std::nullopt, {}, false);
    ASSERT_TRUE(waitFor([&] { return hold->held.load(); }));
    // The tidy's folder plan waits in the engine's queue behind the other window's copy.
    sheet->moveButton()->click();
    ASSERT_TRUE(waitFor([&] { return app->engineCall().has_value(); }));
    const QUuid folderPlan = *app->engineCall();
    sheet->cancelButton()->click();
    ASSERT_TRUE(waitFor([&] { return app->sheet() == AppSheet::activity; }));
    EXPECT_EQ(recording->cancelled, (std::vector<std::optional<QUuid>>{folderPlan}));
    // The other window's copy may report its progress on the shared status line after the stop.
    EXPECT_TRUE(statuses.contains(QStringLiteral("Stopped after current item · 0 of 1 file moved")))
        << statuses.join(QStringLiteral(" | ")).toStdString();
    hold->release.set_value();
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(temp.file(QStringLiteral("out/other.txt"))); }));
    ASSERT_TRUE(waitFor([&] { return !other->isOperating() && !app->isOperating(); }));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("Images"))));
    hold.reset();
}

// --- Between engine replies ---

Result<FileOperationPlan> answered(OperationKind kind, const QList<QUrl>& sources)
{
    FileOperationPlan plan;
    plan.id = QUuid::createUuid();
    plan.kind = kind;
    for (const QUrl& source : sources) {
        FileOperationItem item;
        item.id = QUuid::createUuid();
        item.source = source;
        FileFingerprint fingerprint;
        fingerprint.identity = source.toLocalFile();
        fingerprint.kind = QStringLiteral("file");
        item.fingerprint = fingerprint;
        plan.items.push_back(item);
    }
    if (sources.isEmpty()) {
        FileOperationItem folder;
        folder.id = QUuid::createUuid();
        plan.items.push_back(folder);
    }
    return plan;
}

struct TidyStepsTest : DownloadsFixture {
    TidyStepsTest() { useScriptedGateway(); }
    std::unique_ptr<AppModel> openSheet(const QStringList& files)
    {
        auto app = openScripted(files);
        router = std::make_unique<AppSheetView>(app.get(), window.get());
        app->setSheet(AppSheet::tidy);
        sheet = qobject_cast<TidySheet*>(router->dialog()->content());
        answerNext();
        EXPECT_TRUE(waitFor([&] { return !sheet->preparing(); }));
        return app;
    }
    // Gives the newest plan request its answer.
    void answerNext()
    {
        const size_t before = answeredPlans;
        ASSERT_TRUE(waitFor([&] { return scripted->plans.size() > before; }));
        ScriptedGateway::PlanCall& call = scripted->plans[before];
        ++answeredPlans;
        ScriptedGateway::resolve(call.promise, answered(call.kind, call.sources));
    }
    ~TidyStepsTest() override { router.reset(); }

    std::unique_ptr<AppSheetView> router;
    QPointer<TidySheet> sheet;
    size_t answeredPlans = 0;
};

TEST_F(TidyStepsTest, StopBetweenTheFolderPlanAndItsRunCreatesNoFolder)
{
    auto app = openSheet({QStringLiteral("a.png")});
    sheet->moveButton()->click();
    answerNext(); // the fresh check
    ASSERT_TRUE(waitFor([&] { return scripted->plans.size() == 3; }));
    EXPECT_EQ(scripted->plans[2].kind, OperationKind::newFolder);
    sheet->cancelButton()->click();
    answerNext();
    ASSERT_TRUE(waitFor([&] { return app->sheet() == AppSheet::activity; }));
    EXPECT_TRUE(scripted->executed.empty());
    EXPECT_TRUE(scripted->cancelled.empty());
    EXPECT_EQ(app->status(), QStringLiteral("Stopped after current item · 0 of 1 file moved"));
}

TEST_F(TidyStepsTest, APartialMoveWithoutMessageFailsAndNoLaterGroupIsTried)
{
    makeDir(path(QStringLiteral("Archives")));
    makeDir(path(QStringLiteral("Images")));
    auto app = openSheet({QStringLiteral("a.png"), QStringLiteral("b.zip")});
    sheet->moveButton()->click();
    answerNext(); // the fresh check
    answerNext(); // the moves into Archives
    EXPECT_EQ(scripted->plans.back().destination, QUrl::fromLocalFile(path(QStringLiteral("Archives"))));
    ASSERT_TRUE(waitFor([&] { return scripted->executions.size() == 1; }));
    OperationReceipt partial;
    partial.id = scripted->executed.back().id;
    partial.kind = OperationKind::move;
    partial.status = OperationStatus::partial;
    ScriptedGateway::resolve(scripted->executions.back(), Result<OperationReceipt>(partial));
    ASSERT_TRUE(waitFor([&] { return sheet->error().has_value(); }));
    EXPECT_EQ(sheet->error(), QStringLiteral("Some files could not be moved. See Activity for each outcome."));
    EXPECT_EQ(app->status(), QStringLiteral("Tidy: 0 of 2 files moved"));
    spin(std::chrono::milliseconds(50));
    EXPECT_EQ(scripted->plans.size(), 3u);
    EXPECT_EQ(app->sheet(), AppSheet::tidy);
}

} // namespace
} // namespace dozi::test
