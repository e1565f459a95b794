// The Smart Clean sheet offscreen on a real window model, store, engine and Smart Review
// service: scans (real, or held by a seam that records the options), the hand-over to the
// operation review, the Trash panel and close rule for each state of a real hand-off
// controller (its questions and sender faked: no test empties a Trash it did not make),
// the questions' box, and pictures in light and dark when DOZI_SHOTS names a folder.
#include "AppModelFixture.h"

#include "common/FileUrl.h"
#include "smartreview/FinderTrashController.h"
#include "smartreview/SmartReviewService.h"
#include "state/application/DoziAppearanceController.h"
#include "state/services/MainThread.h"
#include "state/tools/SmartCleanState.h"
#include "ui/shell/AppSheetView.h"
#include "ui/kit/LazyRowList.h"
#include "ui/kit/sheet/SheetDialog.h"
#include "ui/shell/FinderTrashPresenter.h"
#include "ui/smartclean/SmartCleanView.h"
#include "ui/theme/DoziTheme.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPromise>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace std::chrono_literals;

namespace dozi::test {
namespace {

template <typename T>
T* named(QWidget* root, const QString& name)
{
    for (T* found : root->findChildren<T*>())
        if (found->accessibleName() == name && found->isVisibleTo(root))
            return found;
    return nullptr;
}

QStringList texts(QWidget* root)
{
    QStringList out;
    for (QLabel* label : root->findChildren<QLabel*>())
        if (label->isVisibleTo(root) && !label->text().isEmpty())
            out << label->text();
    return out;
}

// One question held open until the test answers it.
// The scan's result with a.bin also listed as a large file: its row waits for a keeper.
Result<SmartReviewResult> withALargeFile(Result<SmartReviewResult> done)
{
    if (!done.ok())
        return done;
    SmartReviewResult result = std::move(done).value();
    for (SmartReviewSection& section : result.sections)
        if (section.category == SmartReviewCategory::largeFiles && !result.duplicateGroups.empty()) {
            SmartReviewCandidate big{result.duplicateGroups[0].entries[0], SmartReviewCategory::largeFiles,
                                     100, true, QStringLiteral("Larger than the review threshold."),
                                     SmartReviewProof::metadataMatch, false, std::nullopt, {}, {}, {}};
            section.candidates.push_back(big);
        }
    return Result<SmartReviewResult>(result);
}

struct HeldQuestion {
    std::vector<std::shared_ptr<QPromise<bool>>> asked;
    FinderTrashController::Question question()
    {
        return [this] {
            auto promise = std::make_shared<QPromise<bool>>();
            promise->start();
            asked.push_back(promise);
            return promise->future();
        };
    }
    void answer(bool yes)
    {
        asked.back()->addResult(yes);
        asked.back()->finish();
    }
};

struct SmartCleanViewTest : AppModelFixture {
    QString folder = temp.file(QStringLiteral("start"));
    std::unique_ptr<AppModel> app;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    HeldQuestion confirmation;
    HeldQuestion completion;
    int sent = 0;
    // The emptier's answer, held by the test when set.
    std::shared_ptr<QPromise<std::optional<FinderTrashFailure>>> emptying;
    std::unique_ptr<FinderTrashController> controller;
    // The held scan: the options of each call and its promise.
    std::vector<SmartReviewOptions> scanned;
    std::vector<std::shared_ptr<QPromise<Result<SmartReviewResult>>>> scans;

    SmartCleanViewTest()
    {
        makeDir(folder);
        writeFile(at("a.bin"), QByteArray(100, 'a'));
        writeFile(at("copy.bin"), QByteArray(100, 'a'));
        writeFile(at("notes.txt"), "notes");
        app = model(fileUrl(folder), false);
        settle(*app);
        window->resize(1000, 860);
        controller = std::make_unique<FinderTrashController>(
            confirmation.question(), completion.question(),
            [this] {
                ++sent;
                if (emptying)
                    return emptying->future();
                return QtFuture::makeReadyFuture(std::optional<FinderTrashFailure>());
            },
            [] { return QtFuture::makeReadyFuture(Status()); });
    }
    ~SmartCleanViewTest() override { waitForPools(); }
    QString at(const QString& name) const { return folder + QLatin1Char('/') + name; }
    QUrl home() const { return app->context()->locations.home; }

    SmartCleanWork realWork() const { return SmartCleanWork::real(std::make_shared<const SmartReviewService>(home())); }
    SmartCleanWork heldWork()
    {
        SmartCleanWork work = realWork();
        work.scan = [this](const QUrl&, const SmartReviewOptions& options, Date, CancellationFlag) {
            scanned.push_back(options);
            auto promise = std::make_shared<QPromise<Result<SmartReviewResult>>>();
            promise->start();
            scans.push_back(promise);
            return promise->future();
        };
        return work;
    }
    std::unique_ptr<SmartCleanView> view(SmartCleanWork work)
    {
        auto made = std::make_unique<SmartCleanView>(
            app.get(), new SmartCleanState(app.get(), controller.get(), home(), std::move(work)));
        made->reveal = [this](const QUrl& url) { revealed.push_back(url); };
        return made;
    }
    static void scan(SmartCleanView& sheet)
    {
        sheet.scanButton()->click();
        ASSERT_TRUE(waitFor([&] { return !sheet.state()->scanning(); }, 20s));
        ASSERT_TRUE(sheet.state()->result().has_value()) << sheet.state()->error().value_or(QString()).toStdString();
    }
    // Keeps a.bin and chooses copy.bin through the group panel's widgets.
    static void keepAChooseCopy(SmartCleanView& sheet)
    {
        sheet.show();
        sheet.state()->setCategory(SmartReviewCategory::duplicates);
        sheet.results()->scrollToRow(2);
        spin(30ms);
        auto* picker = named<QComboBox>(&sheet, QStringLiteral("Keep this copy"));
        ASSERT_NE(picker, nullptr);
        auto* copyBox = named<QCheckBox>(&sheet, QStringLiteral("Select copy.bin"));
        ASSERT_NE(copyBox, nullptr);
        EXPECT_FALSE(copyBox->isEnabled());  // no keeper yet
        const int index = picker->findText(QStringLiteral("a.bin"), Qt::MatchEndsWith);
        ASSERT_GT(index, 0);
        picker->setCurrentIndex(index);
        Q_EMIT picker->activated(index);
        ASSERT_TRUE(copyBox->isEnabled());
        EXPECT_FALSE(named<QCheckBox>(&sheet, QStringLiteral("Select a.bin"))->isEnabled());
        copyBox->click();
    }
    std::vector<QUrl> revealed;
};

TEST_F(SmartCleanViewTest, NewSheetStartsEmptyAndFollowsTheSheetHost)
{
    AppSheetView router(app.get(), window.get());
    app->setSheet(AppSheet::smartClean);
    auto* sheet = qobject_cast<SmartCleanView*>(router.dialog()->content());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->size(), QSize(940, 780));
    SmartCleanState* state = sheet->state();
    EXPECT_EQ(state->root(), fileUrl(folder));
    EXPECT_TRUE(state->includeDuplicates());
    EXPECT_FALSE(state->downloads());
    EXPECT_EQ(state->category(), SmartReviewCategory::duplicates);
    EXPECT_TRUE(state->additionalLocations().empty());
    EXPECT_EQ(sheet->scanButton()->text(), QStringLiteral("Scan Folder"));
    EXPECT_FALSE(sheet->reviewButton()->isEnabled());
    EXPECT_FALSE(sheet->stopButton()->isVisibleTo(sheet));
    EXPECT_FALSE(sheet->selectionLabel()->isVisibleTo(sheet));
    EXPECT_FALSE(sheet->locationsPanel()->isVisibleTo(sheet));
    const QStringList shown = texts(sheet);
    EXPECT_TRUE(shown.contains(QStringLiteral("A scoped review, ready when you are")));
    EXPECT_EQ(shown.count(QStringLiteral("Not scanned")), 9);

    // The menus: known locations as check items, "Choose Exact Folder…" except for caches.
    sheet->locationsButton()->click();
    EXPECT_TRUE(sheet->locationsPanel()->isVisibleTo(sheet));
    ASSERT_EQ(sheet->locationMenus().size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        QMenu* menu = sheet->locationMenus()[i]->menu();
        Q_EMIT menu->aboutToShow();
        bool chooser = false;
        for (QAction* action : menu->actions())
            chooser = chooser || action->text() == QStringLiteral("Choose Exact Folder…");
        EXPECT_EQ(chooser, i != 0) << i;
    }
    // Including a known leftover folder, then excluding it by its row, unchecks it again.
    QMenu* leftovers = sheet->locationMenus()[3]->menu();
    Q_EMIT leftovers->aboutToShow();
    leftovers->actions().front()->setChecked(true);
    ASSERT_EQ(state->leftoverRoots().size(), 1u);
    spin(30ms);
    auto* exclude = named<QToolButton>(sheet, QStringLiteral("Exclude this location"));
    ASSERT_NE(exclude, nullptr);
    exclude->click();
    EXPECT_TRUE(state->leftoverRoots().empty());
    Q_EMIT leftovers->aboutToShow();
    EXPECT_FALSE(leftovers->actions().front()->isChecked());

    // Escape closes it.
    QTest::keyClick(router.dialog(), Qt::Key_Escape);
    EXPECT_FALSE(app->sheet().has_value());
}

TEST_F(SmartCleanViewTest, StopStoresNothingAndAnOldScanDoesNotEndANewOne)
{
    auto sheet = view(heldWork());
    SmartCleanState* state = sheet->state();
    sheet->scanButton()->click();
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_TRUE(sheet->stopButton()->isVisibleTo(sheet.get()));
    EXPECT_EQ(sheet->scanButton()->text(), QStringLiteral("Scanning…"));
    EXPECT_FALSE(sheet->scanButton()->isEnabled());
    EXPECT_TRUE(scanned[0].applicationRoots.empty() && scanned[0].leftoverRoots.empty());
    sheet->stopButton()->click();
    scans[0]->addResult(Result<SmartReviewResult>(SmartReviewResult{}));
    scans[0]->finish();
    ASSERT_TRUE(waitFor([&] { return !state->scanning(); }));
    EXPECT_FALSE(state->result().has_value());
    EXPECT_FALSE(state->error().has_value());
    EXPECT_EQ(sheet->scanButton()->text(), QStringLiteral("Scan Folder"));

    // Two scans: the first one's end leaves the second running.
    state->scan();
    state->scan();
    ASSERT_EQ(scans.size(), 3u);
    scans[1]->addResult(Result<SmartReviewResult>(Error::cancelled()));
    scans[1]->finish();
    spin(50ms);
    EXPECT_TRUE(state->scanning());
    SmartReviewResult truncated;
    truncated.truncated = true;
    scans[2]->addResult(Result<SmartReviewResult>(truncated));
    scans[2]->finish();
    ASSERT_TRUE(waitFor([&] { return !state->scanning(); }));
    ASSERT_TRUE(state->result().has_value());
    EXPECT_TRUE(texts(sheet.get()).contains(QStringLiteral(
        "Partial review: a scan or hashing limit was reached. Every category reports its coverage below.")));
    EXPECT_EQ(sheet->scanButton()->text(), QStringLiteral("Scan Again"));
}

TEST_F(SmartCleanViewTest, TheHomeFolderIsRefusedInTheErrorLine)
{
    auto sheet = view(realWork());
    sheet->state()->setRoot(home());
    sheet->scanButton()->click();
    ASSERT_TRUE(waitFor([&] { return !sheet->state()->scanning(); }, 20s));
    EXPECT_FALSE(sheet->state()->result().has_value());
    EXPECT_TRUE(sheet->errorLabel()->isVisibleTo(sheet.get()));
    EXPECT_TRUE(sheet->errorLabel()->text().startsWith(QStringLiteral("Choose a specific physical folder.")))
        << sheet->errorLabel()->text().toStdString();
}

TEST_F(SmartCleanViewTest, HandOverPlansExactlyTheValidatedCopyAndConfirmationMovesIt)
{
    auto sheet = view(realWork());
    scan(*sheet);
    ASSERT_EQ(sheet->state()->result()->duplicateGroups.size(), 1u);
    keepAChooseCopy(*sheet);
    EXPECT_EQ(sheet->selectionLabel()->text(), QStringLiteral("1 file selected · 100 bytes logical size"));
    app->setSheet(AppSheet::smartClean);
    sheet->reviewButton()->click();
    EXPECT_TRUE(sheet->state()->preparing());
    EXPECT_TRUE(sheet->preparingIndicator()->isVisibleTo(sheet.get()));
    EXPECT_FALSE(sheet->closeButton()->isEnabled());
    ASSERT_TRUE(waitFor([&] { return app->reviewPlan().has_value(); }, 20s));
    EXPECT_FALSE(app->sheet().has_value());
    EXPECT_TRUE(app->reviewValidation);
    const FileOperationPlan plan = *app->reviewPlan();
    EXPECT_EQ(plan.kind, OperationKind::trash);
    ASSERT_EQ(plan.items.size(), 1u);
    EXPECT_EQ(plan.items[0].source, fileUrl(at("copy.bin")));
    EXPECT_FALSE(sheet->state()->preparing());

    QFuture<void> done = app->commitReview(plan);
    ASSERT_TRUE(waitFor([&] { return done.isFinished(); }, 20s));
    EXPECT_FALSE(QFile::exists(at("copy.bin")));
    EXPECT_TRUE(QFile::exists(at("a.bin")));
    EXPECT_FALSE(app->errorMessage().has_value());
}

TEST_F(SmartCleanViewTest, AChangeBeforeConfirmationClosesTheReviewAndMovesNothing)
{
    auto sheet = view(realWork());
    scan(*sheet);
    keepAChooseCopy(*sheet);
    sheet->reviewButton()->click();
    ASSERT_TRUE(waitFor([&] { return app->reviewPlan().has_value(); }, 20s));
    writeFile(at("copy.bin"), QByteArray(100, 'b'));
    QFuture<void> done = app->commitReview(*app->reviewPlan());
    ASSERT_TRUE(waitFor([&] { return done.isFinished(); }, 20s));
    EXPECT_TRUE(app->errorMessage().has_value());
    EXPECT_FALSE(app->reviewPlan().has_value());
    EXPECT_TRUE(QFile::exists(at("copy.bin")));
}

TEST_F(SmartCleanViewTest, RefusedHandOversStayInTheSheet)
{
    // No keeper: the service's keeper rule.
    {
        auto sheet = view(realWork());
        scan(*sheet);
        SmartCleanState* state = sheet->state();
        app->setSheet(AppSheet::smartClean);
        for (const SmartReviewCandidate& c : state->result()->candidates())
            if (c.entry.name == QStringLiteral("copy.bin"))
                state->setSelected(c.id(), true);
        sheet->reviewButton()->click();
        ASSERT_TRUE(waitFor([&] { return !state->preparing(); }, 20s));
        EXPECT_EQ(state->error().value_or(QString()),
                  QStringLiteral("Choose one keeper in every selected duplicate group. A keeper or its containing folder "
                                 "cannot be selected through another category."));
        EXPECT_EQ(app->sheet(), std::optional<AppSheet>(AppSheet::smartClean));
        EXPECT_FALSE(app->reviewPlan().has_value());
    }
    // Nothing left eligible.
    {
        SmartCleanWork work = realWork();
        work.validate = [](const SmartReviewResult&, const std::set<QString>&, const std::map<QString, QString>&) {
            return QtFuture::makeReadyFuture(Result<std::vector<FileEntry>>(std::vector<FileEntry>{}));
        };
        auto sheet = view(work);
        scan(*sheet);
        keepAChooseCopy(*sheet);
        sheet->reviewButton()->click();
        ASSERT_TRUE(waitFor([&] { return !sheet->state()->preparing(); }, 20s));
        EXPECT_EQ(sheet->errorLabel()->text(), QStringLiteral("No selected entries remain eligible for Trash."));
        EXPECT_FALSE(app->reviewPlan().has_value());
    }
}

TEST_F(SmartCleanViewTest, PanelAndCloseRuleFollowTheController)
{
    auto gateway = std::make_shared<ScriptedGateway>();
    context->gateway = gateway;
    auto sheet = view(realWork());
    const auto closable = [&] { return sheet->closeButton()->isEnabled() && sheet->cancelActionEnabled(); };

    // Idle.
    EXPECT_TRUE(closable());
    EXPECT_TRUE(sheet->emptyTrashButton()->isEnabled());
    EXPECT_TRUE(sheet->openTrashButton()->isEnabled());
    EXPECT_FALSE(sheet->awaitingRow()->isVisibleTo(sheet.get()));

    // Asking: working, not awaiting -> no close, no buttons.
    sheet->emptyTrashButton()->click();
    ASSERT_TRUE(waitFor([&] { return confirmation.asked.size() == 1; }));
    EXPECT_TRUE(controller->isWorking());
    EXPECT_FALSE(closable());
    EXPECT_FALSE(sheet->emptyTrashButton()->isEnabled());
    EXPECT_FALSE(sheet->openTrashButton()->isEnabled());
    EXPECT_FALSE(sheet->reviewButton()->isEnabled());
    emptying = std::make_shared<QPromise<std::optional<FinderTrashFailure>>>();
    emptying->start();
    confirmation.answer(true);
    ASSERT_TRUE(waitFor([&] { return sent == 1; }));
    EXPECT_EQ(gateway->begun.size(), 1u);

    // Emptying: the sheet stays until the emptier ends (its waits are bounded).
    EXPECT_FALSE(closable());
    EXPECT_EQ(sheet->trashMessage()->text(), FinderTrashController::dispatchingMessage);
    emptying->addResult(std::nullopt);
    emptying->finish();

    // The emptier's end is the reply: the lease ends, nobody is asked, the sheet can close.
    ASSERT_TRUE(waitFor([&] { return !controller->isWorking(); }));
    EXPECT_EQ(gateway->ended.size(), 1u);
    EXPECT_TRUE(completion.asked.empty());
    EXPECT_TRUE(closable());
    EXPECT_FALSE(sheet->awaitingRow()->isVisibleTo(sheet.get()));
    EXPECT_EQ(sheet->trashMessage()->text(), FinderTrashController::replyMessage);
    EXPECT_TRUE(sheet->emptyTrashButton()->isEnabled());

    // A lease an earlier run left: closable, Open Trash on, Empty Trash off, the release row
    // shown; releasing blocks closing while it is asked.
    ASSERT_TRUE(controller->restorePendingMaintenance(QUuid::createUuid(), QStringLiteral("Dozi stopped."),
                                                      [&](const QUuid& token, const QString& outcome) {
                                                          gateway->ended.emplace_back(token, outcome);
                                                          return QtFuture::makeReadyFuture(Status());
                                                      }));
    EXPECT_TRUE(closable());
    EXPECT_TRUE(sheet->openTrashButton()->isEnabled());
    EXPECT_FALSE(sheet->emptyTrashButton()->isEnabled());
    EXPECT_TRUE(sheet->awaitingRow()->isVisibleTo(sheet.get()));
    EXPECT_EQ(sheet->finishedButton()->text(), QStringLiteral("Release Operations…"));
    sheet->finishedButton()->click();
    ASSERT_TRUE(waitFor([&] { return completion.asked.size() == 1; }));
    EXPECT_TRUE(controller->isCompleting());
    EXPECT_FALSE(closable());
    EXPECT_FALSE(sheet->trashMainRow()->isEnabled());
    completion.answer(true);
    ASSERT_TRUE(waitFor([&] { return !controller->isWorking(); }));
    EXPECT_EQ(gateway->ended.size(), 2u);
    EXPECT_TRUE(closable());
    EXPECT_FALSE(sheet->awaitingRow()->isVisibleTo(sheet.get()));
}

TEST_F(SmartCleanViewTest, RestoreAdoptsOnlyAnEmptyTrashLease)
{
    auto gateway = std::make_shared<ScriptedGateway>();
    context->gateway = gateway;
    const auto receipt = [](const QString& kind) {
        return std::optional<SystemOperationReceipt>(SystemOperationReceipt(
            QUuid::createUuid(), kind, QStringLiteral("label"), SystemOperationStatus::pending,
            Date::fromUnixSeconds(1.8e9), std::nullopt, std::nullopt));
    };
    auto sheet = view(realWork());
    sheet->show();
    ASSERT_EQ(gateway->activeMaintenances.size(), 1u);
    ScriptedGateway::resolve(gateway->activeMaintenances[0],
                             Result<std::optional<SystemOperationReceipt>>(receipt(QStringLiteral("somethingElse"))));
    spin(50ms);
    EXPECT_FALSE(controller->lease().has_value());

    const std::optional<SystemOperationReceipt> held = receipt(QStringLiteral("emptyTrash"));
    sheet->state()->restoreFinderHandoff();
    ScriptedGateway::resolve(gateway->activeMaintenances.back(), Result<std::optional<SystemOperationReceipt>>(held));
    ASSERT_TRUE(waitFor([&] { return controller->lease().has_value(); }));
    EXPECT_EQ(*controller->lease(), held->id);
    EXPECT_TRUE(controller->message().endsWith(QStringLiteral("The system action has no recorded outcome.")));
    EXPECT_TRUE(sheet->finishedButton()->isVisibleTo(sheet.get()));

    // A failed read shows in the error line.
    sheet->state()->restoreFinderHandoff();
    ScriptedGateway::resolve(gateway->activeMaintenances.back(),
                             Result<std::optional<SystemOperationReceipt>>(Error::invalid(QStringLiteral("broken"))));
    ASSERT_TRUE(waitFor([&] { return sheet->state()->error().has_value(); }));
    EXPECT_EQ(*sheet->state()->error(), QStringLiteral("Couldn’t load Empty Trash recovery: broken"));
}

TEST_F(SmartCleanViewTest, QuestionBoxSaysYesOnlyForItsSecondButton)
{
    window->show();
    const FinderTrashAlert alert = FinderTrashController::confirmationAlert();
    const auto ask = [&](const std::function<void(QMessageBox*)>& act) {
        QFuture<bool> answer = FinderTrashPresenter::present(alert, window.get());
        QMessageBox* box = window->findChild<QMessageBox*>();
        EXPECT_NE(box, nullptr);
        if (!box)
            return false;
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        EXPECT_EQ(box->text(), alert.messageText);
        act(box);
        EXPECT_TRUE(waitFor([&] { return answer.isFinished(); }));
        spin(20ms);
        return answer.isFinished() && answer.result();
    };
    EXPECT_FALSE(ask([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }));
    EXPECT_FALSE(ask([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }));
    EXPECT_FALSE(ask([](QMessageBox* box) { box->close(); }));
    EXPECT_TRUE(ask([&](QMessageBox* box) {
        QPushButton* second = named<QPushButton>(box, alert.secondButton);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(box->buttonRole(second),
                  alert.secondButtonIsDestructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
        second->click();
    }));
}

TEST_F(SmartCleanViewTest, Screenshots)
{
    const QString shots = qEnvironmentVariable("DOZI_SHOTS");
    if (shots.isEmpty())
        GTEST_SKIP() << "DOZI_SHOTS not set";
    QDir().mkpath(shots);
    DoziAppearanceController appearance(defaults, std::nullopt, std::nullopt, nullptr);
    for (bool dark : {false, true}) {
        DoziTheme::setEffectiveDark(dark);
        QApplication::setPalette(DoziTheme::palette(dark ? Appearance::dark : Appearance::light));
        appearance.setPreference(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        const QString suffix = dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
        const auto shoot = [&](QWidget* widget, const QString& name) {
            for (int i = 0; i < 6; ++i)
                spin(30ms);
            widget->grab().save(shots + QLatin1Char('/') + name + suffix);
        };
        // A result where a.bin is also a large file: its row waits for a keeper.
        SmartCleanWork work = realWork();
        const auto real = work.scan;
        work.scan = [real](const QUrl& root, const SmartReviewOptions& options, Date now, CancellationFlag flag) {
            auto marked = std::make_shared<QPromise<Result<SmartReviewResult>>>();
            marked->start();
            whenFinished(real(root, options, now, flag), QCoreApplication::instance(),
                         [marked](Result<SmartReviewResult> done) {
                             marked->addResult(withALargeFile(std::move(done)));
                             marked->finish();
                         });
            return marked->future();
        };
        auto sheet = view(work);
        sheet->show();
        shoot(sheet.get(), QStringLiteral("before-scan"));
        scan(*sheet);
        shoot(sheet.get(), QStringLiteral("results"));
        keepAChooseCopy(*sheet);
        shoot(sheet.get(), QStringLiteral("group-with-keeper"));
        sheet->state()->chooseKeeper(sheet->state()->result()->duplicateGroups[0].id(), QString());
        sheet->state()->chooseCard(SmartReviewCategory::largeFiles);
        shoot(sheet.get(), QStringLiteral("row-waiting-for-keeper"));
        SystemOperationReceipt held(QUuid::createUuid(), QStringLiteral("emptyTrash"), QStringLiteral("Empty Trash"),
                                    SystemOperationStatus::pending, Date::fromUnixSeconds(1.8e9), std::nullopt,
                                    QStringLiteral("Dozi stopped or could not record the result of emptying the Trash."));
        ASSERT_TRUE(controller->restorePendingMaintenance(held.id, *held.outcome, [](const QUuid&, const QString&) {
            return QtFuture::makeReadyFuture(Status());
        }));
        shoot(sheet.get(), QStringLiteral("panel-awaiting"));
        for (const auto& [name, alert] : {std::pair{QStringLiteral("question-empty"), FinderTrashController::confirmationAlert()},
                                          std::pair{QStringLiteral("question-release"), FinderTrashController::completionAlert()}}) {
            QMessageBox* box = FinderTrashPresenter::makeBox(alert, sheet.get());
            box->show();
            shoot(box, name);
            box->close();
        }
        sheet.reset();
        controller = std::make_unique<FinderTrashController>(
            confirmation.question(), completion.question(),
            [] { return QtFuture::makeReadyFuture(std::optional<FinderTrashFailure>()); },
            [] { return QtFuture::makeReadyFuture(Status()); });
    }
}

} // namespace
} // namespace dozi::test
