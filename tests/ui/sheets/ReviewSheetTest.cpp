// The operation review sheet: what it shows of a plan, its toggles and counts, and what
// confirming and cancelling hand to the window model.
#include "SheetsFixture.h"

#include "ui/kit/LazyRowList.h"
#include "ui/kit/SymbolImages.h"
#include "ui/shell/AppSheetView.h"
#include "ui/sheets/OperationReviewView.h"
#include "ui/kit/sheet/SheetDialog.h"
#include "ui/kit/sheet/SheetHeading.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

namespace dozi::test {
namespace {

using ReviewSheetTest = SheetsFixture;

FileOperationItem item(std::optional<QString> source, std::optional<QString> destination,
                       std::optional<QString> skipReason = std::nullopt)
{
    FileOperationItem made;
    made.id = QUuid::createUuid();
    if (source)
        made.source = QUrl::fromLocalFile(*source);
    if (destination)
        made.destination = QUrl::fromLocalFile(*destination);
    made.skipReason = skipReason;
    return made;
}

FileOperationPlan planOf(OperationKind kind, std::vector<FileOperationItem> items, QStringList warnings = {})
{
    FileOperationPlan plan;
    plan.id = QUuid::createUuid();
    plan.kind = kind;
    plan.items = std::move(items);
    plan.warnings = std::move(warnings);
    return plan;
}

QStringList labelTexts(QWidget* row)
{
    QStringList texts;
    for (QLabel* label : row->findChildren<QLabel*>())
        if (!label->text().isEmpty() && label->isVisibleTo(row))
            texts << label->text();
    return texts;
}

TEST_F(ReviewSheetTest, CountsToggleAndTheConfirmButton)
{
    AppModel& model = openWindow();
    {
        FileOperationPlan allSkipped = planOf(OperationKind::copy, {item("/a", "/b", "Exists."), item("/c", "/d", "Gone."),
                                                                   item("/e", "/f", "Same.")});
        OperationReviewView view(&model, allSkipped, window.get());
        EXPECT_EQ(view.countLine()->text(), QStringLiteral("0 included · 3 skipped"));
        EXPECT_FALSE(view.confirmButton()->isEnabled());
        view.resize(680, 600);
        view.show();
        QWidget* row = view.list()->rowWidget(0);
        ASSERT_NE(row, nullptr);
        auto* toggle = row->findChild<QCheckBox*>();
        EXPECT_FALSE(toggle->isChecked());
        EXPECT_FALSE(toggle->isEnabled());
        EXPECT_TRUE(labelTexts(row).contains(QStringLiteral("Skipped: Exists.")));
    }
    FileOperationPlan two = planOf(OperationKind::move, {item("/x/a.txt", "/y/a.txt"), item("/x/b.txt", "/y/b.txt")});
    OperationReviewView view(&model, two, window.get());
    view.resize(680, 600);
    view.show();
    EXPECT_EQ(view.confirmButton()->text(), QStringLiteral("Move 2 Items"));
    for (int i = 0; i < 2; ++i)
        view.list()->rowWidget(i)->findChild<QCheckBox*>()->click();
    EXPECT_EQ(view.countLine()->text(), QStringLiteral("0 included · 2 skipped"));
    EXPECT_FALSE(view.confirmButton()->isEnabled());
    EXPECT_TRUE(labelTexts(view.list()->rowWidget(1)).contains(QStringLiteral("Skip this item")));
    view.list()->rowWidget(1)->findChild<QCheckBox*>()->click();
    EXPECT_EQ(view.countLine()->text(), QStringLiteral("1 included · 1 skipped"));
    EXPECT_TRUE(view.confirmButton()->isEnabled());
    EXPECT_EQ(view.confirmButton()->text(), QStringLiteral("Move 1 Item"));
}

TEST_F(ReviewSheetTest, TitlesSymbolsNamesAndWarnings)
{
    AppModel& model = openWindow();
    struct Case {
        FileOperationPlan plan;
        QString heading;
        QString button;
        QString symbol;
    };
    const Case cases[] = {
        {planOf(OperationKind::copy, {item("/s/one.txt", "/d/one.txt")}), "Review Copy", "Copy 1 Item",
         "arrow.triangle.branch"},
        {planOf(OperationKind::trash, {item("/s/one.txt", std::nullopt)}), "Review Move to Trash",
         "Move to Trash 1 Item", "trash"},
        {planOf(OperationKind::newFolder, {item(std::nullopt, "/d/Untitled folder")}), "Review Create Folder",
         "Create Folder 1 Item", "arrow.triangle.branch"},
    };
    for (const Case& c : cases) {
        OperationReviewView view(&model, c.plan, window.get());
        EXPECT_EQ(view.heading()->title(), c.heading);
        EXPECT_EQ(view.confirmButton()->text(), c.button);
        // The picture is named for what it shows, not by its symbol's name.
        EXPECT_EQ(view.heading()->symbolLabel()->accessibleName(), SymbolImages::description(c.symbol));
        EXPECT_EQ(view.warningsBox(), nullptr);
    }
    // A new folder item: its name from the destination, no source line.
    OperationReviewView folder(&model, cases[2].plan, window.get());
    folder.resize(680, 600);
    folder.show();
    EXPECT_EQ(labelTexts(folder.list()->rowWidget(0)), QStringList({"Untitled folder", "/d/Untitled folder"}));

    // Neither source nor destination.
    OperationReviewView bare(&model, planOf(OperationKind::tags, {item(std::nullopt, std::nullopt)}), window.get());
    bare.resize(680, 600);
    bare.show();
    QWidget* row = bare.list()->rowWidget(0);
    EXPECT_EQ(labelTexts(row), QStringList({"Item"}));
    EXPECT_EQ(row->findChild<QCheckBox*>()->accessibleName(), QStringLiteral("Include item"));

    OperationReviewView warned(&model, planOf(OperationKind::move, {item("/a", "/b")}, {"First", "Second"}),
                               window.get());
    ASSERT_NE(warned.warningsBox(), nullptr);
    QStringList shown;
    for (QLabel* label : warned.warningsBox()->findChildren<QLabel*>())
        if (!label->text().isEmpty())
            shown << label->text();
    EXPECT_EQ(shown, QStringList({"First", "Second"}));
}

TEST_F(ReviewSheetTest, ConfirmHandsTheSamePlanWithTheUncheckedItemsSkipped)
{
    auto scripted = std::make_shared<ScriptedGateway>();
    context->gateway = scripted;
    AppModel& model = openWindow();
    FileOperationPlan plan =
        planOf(OperationKind::copy, {item("/s/a", "/d/a"), item("/s/b", "/d/b"), item("/s/c", "/d/c", "Exists.")});
    OperationReviewView view(&model, plan, window.get());
    view.resize(680, 600);
    view.show();
    view.setIncluded(plan.items[1].id, false);
    view.confirmButton()->click();
    EXPECT_TRUE(model.isOperating());
    EXPECT_FALSE(view.confirmButton()->isEnabled());
    EXPECT_FALSE(view.cancelButton()->isEnabled());
    EXPECT_TRUE(view.spinner()->isVisibleTo(&view));
    // A second click cannot commit again.
    view.confirmButton()->click();
    ASSERT_EQ(scripted->executed.size(), 1u);
    const FileOperationPlan& handed = scripted->executed.front();
    EXPECT_EQ(handed.id, plan.id);
    ASSERT_EQ(handed.items.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(handed.items[i].id, plan.items[i].id);
    EXPECT_EQ(handed.items[0].skipReason, std::nullopt);
    EXPECT_EQ(handed.items[1].skipReason, QStringLiteral("Skipped in review."));
    EXPECT_EQ(handed.items[2].skipReason, QStringLiteral("Exists."));
}

TEST_F(ReviewSheetTest, AnUncheckedItemIsNotCopiedOnDisk)
{
    AppModel& model = openWindow();
    makeDir(temp.file(QStringLiteral("target")));
    AppSheetView host(&model, window.get());
    model.plan(OperationKind::copy,
               {temp.url(QStringLiteral("files/a.txt")), temp.url(QStringLiteral("files/b.txt"))},
               temp.url(QStringLiteral("target")), std::nullopt, {}, true);
    ASSERT_TRUE(waitFor([&] { return host.review() != nullptr; }));
    OperationReviewView* view = host.review();
    view->setIncluded(view->plan().items[1].id, false);
    QTest::keyClick(host.dialog(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !model.isOperating() && !model.reviewPlan(); }));
    EXPECT_TRUE(QFileInfo::exists(temp.file(QStringLiteral("target/a.txt"))));
    EXPECT_FALSE(QFileInfo::exists(temp.file(QStringLiteral("target/b.txt"))));
    EXPECT_TRUE(waitFor([&] { return host.dialog() == nullptr; }));
}

TEST_F(ReviewSheetTest, CancelAndEscapeDropTheReviewValidation)
{
    AppModel& model = openWindow();
    AppSheetView host(&model, window.get());
    int validations = 0;
    model.setReviewPlan(planOf(OperationKind::copy, {item("/s/a", "/d/a")}));
    model.reviewValidation = [&] {
        ++validations;
        return QtFuture::makeReadyFuture(Status());
    };
    ASSERT_NE(host.dialog(), nullptr);
    QTest::keyClick(host.dialog(), Qt::Key_Escape);
    EXPECT_EQ(model.reviewPlan(), std::nullopt);
    EXPECT_FALSE(model.reviewValidation);

    // Escape does nothing while the cancel button is disabled (an operation runs).
    auto scripted = std::make_shared<ScriptedGateway>();
    context->gateway = scripted;
    auto busy = this->model(temp.url(QStringLiteral("files")));
    AppSheetView busyHost(busy.get(), window.get());
    FileOperationPlan first = planOf(OperationKind::copy, {item("/s/a", "/d/a")});
    (void)busy->execute(first);
    busy->setReviewPlan(planOf(OperationKind::copy, {item("/s/b", "/d/b")}));
    ASSERT_NE(busyHost.dialog(), nullptr);
    QTest::keyClick(busyHost.dialog(), Qt::Key_Escape);
    busyHost.dialog()->close();
    ASSERT_NE(busyHost.dialog(), nullptr);
    EXPECT_TRUE(busyHost.dialog()->isVisible());
    QTest::keyClick(busyHost.dialog(), Qt::Key_Return);
    EXPECT_TRUE(busy->reviewPlan().has_value());
    EXPECT_EQ(scripted->executed.size(), 1u);
    EXPECT_EQ(validations, 0);
}

TEST_F(ReviewSheetTest, AnotherPlanStartsWithEveryItemIncluded)
{
    AppModel& model = openWindow();
    AppSheetView host(&model, window.get());
    FileOperationPlan plan = planOf(OperationKind::copy, {item("/s/a", "/d/a"), item("/s/b", "/d/b")});
    model.setReviewPlan(plan);
    host.review()->setIncluded(plan.items[0].id, false);
    model.setReviewPlan(plan);
    EXPECT_EQ(host.review()->skippedIDs().size(), 1u);
    model.setReviewPlan(planOf(OperationKind::copy, {item("/s/a", "/d/a")}));
    EXPECT_TRUE(host.review()->skippedIDs().isEmpty());
}

TEST_F(ReviewSheetTest, TenThousandItemsMakeOnlyTheVisibleRows)
{
    AppModel& model = openWindow();
    std::vector<FileOperationItem> items;
    for (int i = 0; i < 10000; ++i)
        items.push_back(item(QStringLiteral("/s/file %1.txt").arg(i), QStringLiteral("/d/file %1.txt").arg(i)));
    OperationReviewView view(&model, planOf(OperationKind::copy, std::move(items)), window.get());
    view.resize(680, 700);
    view.show();
    QCoreApplication::processEvents();
    EXPECT_LE(view.list()->height(), 330);
    EXPECT_GT(view.list()->visibleRows().size(), 0u);
    EXPECT_LT(view.list()->visibleRows().size(), 20u);
    view.list()->scrollToRow(9999);
    const auto rows = view.list()->visibleRows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().first, 9999);
    EXPECT_TRUE(labelTexts(rows.back().second).contains(QStringLiteral("file 9999.txt")));
}

} // namespace
} // namespace dozi::test
