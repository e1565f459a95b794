// The tidy sheet's preparation, rows and buttons, over a scripted gateway whose replies the
// test gives one at a time (the engine itself is not needed to show the sheet's states).
#include "DownloadsFixture.h"

#include "ui/shell/AppSheetView.h"
#include "ui/kit/LazyRowList.h"
#include "ui/kit/sheet/SheetDialog.h"
#include "ui/kit/sheet/SheetHeading.h"
#include "ui/downloads/TidySheet.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace dozi::test {
namespace {

// A trash plan over the sources as the engine would read them: each with a fingerprint.
Result<FileOperationPlan> fingerprinted(const QList<QUrl>& sources)
{
    FileOperationPlan plan;
    plan.id = QUuid::createUuid();
    plan.kind = OperationKind::trash;
    for (const QUrl& source : sources) {
        FileOperationItem item;
        item.id = QUuid::createUuid();
        item.source = source;
        FileFingerprint fingerprint;
        // The local path is the identity, so each source gets its own fingerprint, while digest
        // and kind are the same constants throughout.
        fingerprint.identity = source.toLocalFile();
        fingerprint.contentDigest = QStringLiteral("c");
        fingerprint.kind = QStringLiteral("file");
        item.fingerprint = fingerprint;
        plan.items.push_back(item);
    }
    return plan;
}

struct TidySheetTest : DownloadsFixture {
    // The gateway is switched in the constructor, so it is already scripted when a test body opens
    // its app. From then on a plan request stays pending until the test resolves its promise.
    TidySheetTest() { useScriptedGateway(); }
    // Answers the sheet's fingerprint request with every source it asked for.
    void answerFingerprints(TidySheet& sheet)
    {
        // The request may arrive some time after the sheet is shown, and back() on an empty list
        // would be undefined. A failed ASSERT in this helper leaves only the helper; the calling
        // test runs on.
        ASSERT_TRUE(waitFor([&] { return !scripted->plans.empty(); }));
        // The newest request is answered with its own sources, so the reply matches whatever the
        // sheet asked for.
        ScriptedGateway::resolve(scripted->plans.back().promise, fingerprinted(scripted->plans.back().sources));
        ASSERT_TRUE(waitFor([&] { return !sheet.preparing(); }));
    }
    QStringList labels(QWidget* row)
    {
        QStringList texts;
        // The search goes through nested children too, and callers compare against a label's whole
        // text, not a part of it.
        for (QLabel* label : row->findChildren<QLabel*>())
            texts.append(label->text());
        return texts;
    }
};

TEST_F(TidySheetTest, PreparesThenOffersTheIncludedFiles)
{
    // The names are given out of order (c, a, b), so the source check below can tell name order
    // from creation order.
    auto app = openScripted({QStringLiteral("c.png"), QStringLiteral("a.png"), QStringLiteral("b.pdf")});
    TidySheet sheet(app.get(), window.get());
    sheet.show();
    EXPECT_TRUE(sheet.preparing());
    // isVisibleTo() asks about the widget's state relative to the sheet, so the answer doesn't
    // depend on the window itself being on screen.
    EXPECT_TRUE(sheet.barSpinner()->isVisibleTo(&sheet));
    EXPECT_EQ(sheet.barText()->text(), QStringLiteral("Validating preview…"));
    EXPECT_FALSE(sheet.moveButton()->isEnabled());
    EXPECT_EQ(sheet.heading()->subtitle(),
              QStringLiteral("Move files from Downloads into real folders grouped by kind. Uncheck anything you want "
                             "to keep in place."));

    ASSERT_TRUE(waitFor([&] { return !scripted->plans.empty(); }));
    // This is a reference into the gateway's list, so it is read before anything can add another
    // call.
    const ScriptedGateway::PlanCall& asked = scripted->plans.back();
    // The request is a trash plan without a destination, yet the sheet takes fingerprints from it:
    // three sources asked for here give the three entries in sourceFingerprints() below.
    EXPECT_EQ(asked.kind, OperationKind::trash);
    EXPECT_EQ(asked.collision, CollisionPolicy::keepBoth);
    EXPECT_FALSE(asked.destination.has_value());
    // Plan order: the listing's name order.
    EXPECT_EQ(asked.sources, (QList<QUrl>{QUrl::fromLocalFile(path(QStringLiteral("a.png"))),
                                          QUrl::fromLocalFile(path(QStringLiteral("b.pdf"))),
                                          QUrl::fromLocalFile(path(QStringLiteral("c.png")))}));
    // Having sent the request is not enough: preparation lasts until the reply arrives.
    EXPECT_TRUE(sheet.preparing());
    answerFingerprints(sheet);
    EXPECT_FALSE(sheet.barSpinner()->isVisibleTo(&sheet));
    EXPECT_TRUE(sheet.moveButton()->isEnabled());
    EXPECT_EQ(sheet.moveButton()->text(), QStringLiteral("Move 3 Files"));
    EXPECT_EQ(sheet.sourceFingerprints().size(), 3);

    // The list gets some event loop time to build its rows; the assert below stops the test if row
    // 0 still has no widget.
    spin(std::chrono::milliseconds(50));
    QWidget* first = sheet.list()->rowWidget(0);
    ASSERT_NE(first, nullptr);
    // The row shows the full destination, here the Images folder inside the listed folder, because
    // a.png is grouped as an image.
    EXPECT_TRUE(labels(first).contains(QStringLiteral("→ ") + path(QStringLiteral("Images/a.png"))));

    // The count follows each change at once: three files less a.png and b.pdf leaves 1, and less
    // c.png leaves 0, which is what turns the button off.
    sheet.setIncluded(QUrl::fromLocalFile(path(QStringLiteral("a.png"))), false);
    sheet.setIncluded(QUrl::fromLocalFile(path(QStringLiteral("b.pdf"))), false);
    EXPECT_EQ(sheet.moveButton()->text(), QStringLiteral("Move 1 Files"));
    EXPECT_TRUE(sheet.moveButton()->isEnabled());
    sheet.setIncluded(QUrl::fromLocalFile(path(QStringLiteral("c.png"))), false);
    EXPECT_EQ(sheet.moveButton()->text(), QStringLiteral("Move 0 Files"));
    EXPECT_FALSE(sheet.moveButton()->isEnabled());
}

TEST_F(TidySheetTest, NothingEligibleAsksTheEngineForNothing)
{
    // Neither entry may be moved; both end up among the plan's exclusions, the 2 checked at the
    // end.
    auto app = openScripted({QStringLiteral("sub/"), QStringLiteral("setup.part")});
    TidySheet sheet(app.get(), window.get());
    sheet.show();
    // No reply is given here, so preparation can end only if the sheet does without one.
    ASSERT_TRUE(waitFor([&] { return !sheet.preparing(); }));
    EXPECT_TRUE(sheet.emptyNote()->isVisibleTo(&sheet));
    EXPECT_EQ(sheet.emptyNote()->text(), QStringLiteral("There are no eligible files to organise here."));
    EXPECT_EQ(sheet.moveButton()->text(), QStringLiteral("Move 0 Files"));
    EXPECT_FALSE(sheet.moveButton()->isEnabled());
    EXPECT_FALSE(sheet.barSpinner()->isVisibleTo(&sheet));
    EXPECT_TRUE(scripted->plans.empty());
    // A plan exists even when nothing can move, since it also carries the exclusions. The assert
    // must come before the optional is read.
    ASSERT_TRUE(sheet.plan().has_value());
    EXPECT_EQ(sheet.plan()->exclusions.size(), 2u);
}

TEST_F(TidySheetTest, ACollisionIsShownUncheckedAndCannotBeIncluded)
{
    // The file must be there before the sheet prepares, so that the destination of a.png is
    // already taken when the plan is made.
    makeDir(path(QStringLiteral("Images")));
    writeFile(path(QStringLiteral("Images/a.png")), "there");
    auto app = openScripted({QStringLiteral("a.png"), QStringLiteral("b.png")});
    TidySheet sheet(app.get(), window.get());
    sheet.show();
    answerFingerprints(sheet);
    // Two files less the one that collides leaves 1.
    EXPECT_EQ(sheet.moveButton()->text(), QStringLiteral("Move 1 Files"));
    spin(std::chrono::milliseconds(50));
    // The excluded file keeps its place in name order, so a.png is still row 0.
    QWidget* row = sheet.list()->rowWidget(0);
    ASSERT_NE(row, nullptr);
    auto* toggle = row->findChild<QCheckBox*>();
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->accessibleName(), QStringLiteral("Include a.png"));
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(toggle->isEnabled());
    EXPECT_TRUE(labels(row).contains(QStringLiteral("A file already exists here. Excluded to preserve both files.")));
    // This call goes past the disabled checkbox, so the sheet itself has to refuse the file; a
    // disabled control alone would not keep it out.
    sheet.setIncluded(QUrl::fromLocalFile(path(QStringLiteral("a.png"))), true);
    EXPECT_FALSE(sheet.included().contains(QUrl::fromLocalFile(path(QStringLiteral("a.png")))));
}

TEST_F(TidySheetTest, ARefusedFingerprintPlanShowsItsMessageAndMoveStaysOff)
{
    auto app = openScripted({QStringLiteral("a.png")});
    TidySheet sheet(app.get(), window.get());
    sheet.show();
    ASSERT_TRUE(waitFor([&] { return !scripted->plans.empty(); }));
    ScriptedGateway::resolve(scripted->plans.back().promise,
                             Result<FileOperationPlan>(Error::invalid(QStringLiteral("The engine said no."))));
    // A refusal ends preparation just as a plan does, but leaves the message showing and only
    // Cancel usable.
    ASSERT_TRUE(waitFor([&] { return !sheet.preparing(); }));
    EXPECT_TRUE(sheet.errorLabel()->isVisibleTo(&sheet));
    EXPECT_EQ(sheet.errorLabel()->text(), QStringLiteral("The engine said no."));
    EXPECT_FALSE(sheet.moveButton()->isEnabled());
    EXPECT_TRUE(sheet.cancelButton()->isEnabled());
}

TEST_F(TidySheetTest, CancelDuringPreparationClosesAtOnce)
{
    auto app = openScripted({QStringLiteral("a.png")});
    AppSheetView router(app.get(), window.get());
    // Setting the app's sheet is what puts a TidySheet in the router's dialog, so the content is
    // fetched only after this.
    app->setSheet(AppSheet::tidy);
    auto* sheet = qobject_cast<TidySheet*>(router.dialog()->content());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitFor([&] { return !scripted->plans.empty(); })); // the engine has not answered
    sheet->cancelButton()->click();
    // Checked without waiting: the click clears the app's sheet itself, although the plan's
    // promise is still unresolved.
    EXPECT_FALSE(app->sheet().has_value());
}

TEST_F(TidySheetTest, EscapeDuringACommitStopsAndASecondPressDoesNothing)
{
    auto app = openScripted({QStringLiteral("a.png")});
    AppSheetView router(app.get(), window.get());
    app->setSheet(AppSheet::tidy);
    // The sheet may be deleted once the app moves on to another one; a QPointer then turns null
    // instead of dangling.
    QPointer<TidySheet> sheet = qobject_cast<TidySheet*>(router.dialog()->content());
    ASSERT_NE(sheet, nullptr);
    answerFingerprints(*sheet);
    // The working state, texts and operating flag below are read without a wait, so the click has
    // to set them before it returns.
    sheet->moveButton()->click();
    EXPECT_TRUE(sheet->working());
    EXPECT_TRUE(app->isOperating());
    EXPECT_EQ(sheet->barText()->text(), QStringLiteral("Moving reviewed items…"));
    EXPECT_EQ(sheet->cancelButton()->text(), QStringLiteral("Stop After Current Item"));
    // While a commit runs, rejecting the dialog asks for a stop and leaves the sheet open; outside
    // a commit, cancelling closes it.
    router.dialog()->reject(); // Escape
    EXPECT_TRUE(sheet->stopRequested());
    EXPECT_FALSE(sheet->cancelButton()->isEnabled());
    EXPECT_EQ(sheet->cancelButton()->text(), QStringLiteral("Stop After Current Item"));
    router.dialog()->reject();
    EXPECT_EQ(app->sheet(), AppSheet::tidy);
    // No plan of the commit's had reached the engine's queue: nothing to cancel there.
    EXPECT_TRUE(scripted->cancelled.empty());

    // The fresh check passes; the stop is honoured before the first group.
    ASSERT_TRUE(waitFor([&] { return scripted->plans.size() == 2; }));
    ScriptedGateway::resolve(scripted->plans.back().promise, fingerprinted(scripted->plans.back().sources));
    ASSERT_TRUE(waitFor([&] { return app->sheet() == AppSheet::activity; }));
    EXPECT_EQ(app->status(), QStringLiteral("Stopped after current item · 0 of 1 file moved"));
    // Still two plans and nothing executed: the stop took effect before a plan for the move itself
    // was requested, hence "0 of 1".
    EXPECT_EQ(scripted->plans.size(), 2u);
    EXPECT_TRUE(scripted->executed.empty());
}

TEST_F(TidySheetTest, AfterAFailureWithStopPressedCancelClosesAndAnUnreadHistoryLeavesNoReceipts)
{
    auto app = openScripted({QStringLiteral("a.png")});
    OperationReceipt earlier;
    earlier.id = QUuid::createUuid();
    earlier.kind = OperationKind::copy;
    earlier.status = OperationStatus::completed;
    // An earlier receipt is put in the app first, so that the empty list at the end shows it was
    // cleared and not merely never filled.
    scripted->stream(earlier);
    ASSERT_EQ(app->receipts().size(), 1u);
    AppSheetView router(app.get(), window.get());
    app->setSheet(AppSheet::tidy);
    QPointer<TidySheet> sheet = qobject_cast<TidySheet*>(router.dialog()->content());
    answerFingerprints(*sheet);
    sheet->moveButton()->click();
    sheet->cancelButton()->click(); // Stop
    ASSERT_TRUE(waitFor([&] { return scripted->plans.size() == 2; }));
    // The count is taken before the refusal, so the wait below sees the history read that the
    // failure causes and not an older one.
    const size_t histories = scripted->histories.size();
    ScriptedGateway::resolve(scripted->plans.back().promise,
                             Result<FileOperationPlan>(Error::invalid(QStringLiteral("Refused."))));
    ASSERT_TRUE(waitFor([&] { return scripted->histories.size() > histories; }));
    EXPECT_EQ(sheet->errorLabel()->text(), QStringLiteral("Refused."));
    // The commit is not over until this history reply comes, so working() is waited for only after
    // it, even though the error is already showing.
    ScriptedGateway::resolve(scripted->histories.back(),
                             Result<std::vector<OperationReceipt>>(Error::invalid(QStringLiteral("unreadable"))));
    ASSERT_TRUE(waitFor([&] { return !sheet->working(); }));
    // When the history can't be read, the old receipt is dropped, not kept as if it were current.
    EXPECT_TRUE(app->receipts().empty());
    EXPECT_FALSE(app->isOperating());
    EXPECT_EQ(app->sheet(), AppSheet::tidy);
    EXPECT_TRUE(sheet->moveButton()->isEnabled());
    // The earlier stop request must be cleared with the failed commit. If it lingered, the button
    // would stay disabled as "Stop After Current Item" and the sheet could not be closed with it.
    ASSERT_TRUE(sheet->cancelButton()->isEnabled());
    EXPECT_EQ(sheet->cancelButton()->text(), QStringLiteral("Cancel"));
    sheet->cancelButton()->click();
    EXPECT_FALSE(app->sheet().has_value());
}

} // namespace
} // namespace dozi::test
