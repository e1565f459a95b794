// The name sheet: its initial text, the title and label that follow the selection, the
// names it refuses, and what it hands to the window model.
#include "SheetsFixture.h"

#include "ui/shell/AppSheetView.h"
#include "ui/sheets/NameActionSheet.h"
#include "ui/sheets/OperationReviewView.h"
#include "ui/kit/sheet/SheetDialog.h"
#include "ui/kit/sheet/SheetHeading.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace dozi::test {
namespace {

using NameSheetTest = SheetsFixture;

TEST_F(NameSheetTest, InitialTextAndAcceptedNames)
{
    struct Initial {
        bool rename;
        int selected;
        QString expected;
    };
    for (const Initial& c : {Initial{false, 0, "Untitled folder"}, Initial{false, 3, "Untitled folder"},
                             Initial{true, 2, "{name} {n}.{ext}"}, Initial{true, 1, "a.txt"}, Initial{true, 0, ""}})
        EXPECT_EQ(NameActionSheet::initialName(c.rename, c.selected, QStringLiteral("a.txt")), c.expected);

    struct Accepted {
        QString name;
        bool ok;
    };
    for (const Accepted& c : {Accepted{"x", true}, Accepted{" x ", true}, Accepted{"", false}, Accepted{"   ", false},
                              Accepted{" \t ", false}, Accepted{"a/b", false}, Accepted{"/", false},
                              Accepted{"\n", true}})
        EXPECT_EQ(NameActionSheet::acceptable(c.name), c.ok) << c.name.toStdString();
}

TEST_F(NameSheetTest, TitleLabelAndHintFollowTheSelection)
{
    AppModel& model = openWindow();
    select(model, {"a.txt"});
    NameActionSheet sheet(&model, true, window.get());
    sheet.show();
    EXPECT_EQ(sheet.field()->text(), QStringLiteral("a.txt"));
    EXPECT_EQ(sheet.heading()->title(), QStringLiteral("Rename Item"));
    EXPECT_EQ(sheet.heading()->subtitle(), temp.file(QStringLiteral("files")));
    EXPECT_EQ(sheet.fieldLabel()->text(), QStringLiteral("Name"));
    EXPECT_FALSE(sheet.hint()->isVisible());
    EXPECT_TRUE(sheet.field()->hasFocus() || !sheet.isActiveWindow());

    sheet.field()->setText(QStringLiteral("typed"));
    select(model, {"a.txt", "b.txt", "c.txt"});
    EXPECT_EQ(sheet.heading()->title(), QStringLiteral("Rename 3 Items"));
    EXPECT_EQ(sheet.fieldLabel()->text(), QStringLiteral("Name pattern"));
    EXPECT_TRUE(sheet.hint()->isVisible());
    EXPECT_EQ(sheet.field()->text(), QStringLiteral("typed"));

    NameActionSheet folder(&model, false, window.get());
    EXPECT_EQ(folder.heading()->title(), QStringLiteral("New Folder"));
    EXPECT_EQ(folder.field()->text(), QStringLiteral("Untitled folder"));
    EXPECT_EQ(folder.confirmButton()->text(), QStringLiteral("Create Folder"));
    EXPECT_EQ(sheet.confirmButton()->text(), QStringLiteral("Review Rename"));
}

TEST_F(NameSheetTest, RefusedNamesDisableConfirmAndReturnIsInert)
{
    auto scripted = std::make_shared<ScriptedGateway>();
    context->gateway = scripted;
    AppModel& model = openWindow();
    AppSheetView router(&model, window.get());
    model.setSheet(AppSheet::newFolder);
    auto* sheet = qobject_cast<NameActionSheet*>(router.dialog()->content());
    ASSERT_NE(sheet, nullptr);
    for (const QString& refused : {QStringLiteral("a/b"), QStringLiteral("  \t"), QString()}) {
        sheet->field()->setText(refused);
        EXPECT_FALSE(sheet->confirmButton()->isEnabled());
        QTest::keyClick(sheet->field(), Qt::Key_Return);
        EXPECT_EQ(model.sheet(), AppSheet::newFolder);
    }
    EXPECT_TRUE(scripted->plans.empty());

    // Spaces are passed on as typed; the sheet closes before planning.
    sheet->field()->setText(QStringLiteral(" Spaced "));
    QTest::keyClick(sheet->field(), Qt::Key_Return);
    EXPECT_EQ(model.sheet(), std::nullopt);
    ASSERT_EQ(scripted->plans.size(), 1u);
    EXPECT_EQ(scripted->plans[0].kind, OperationKind::newFolder);
    EXPECT_EQ(scripted->plans[0].newName, QStringLiteral(" Spaced "));
    EXPECT_EQ(scripted->plans[0].destination, temp.url(QStringLiteral("files")));
    EXPECT_TRUE(scripted->plans[0].sources.isEmpty());
}

TEST_F(NameSheetTest, CancelClosesWithoutPlanning)
{
    auto scripted = std::make_shared<ScriptedGateway>();
    context->gateway = scripted;
    AppModel& model = openWindow();
    AppSheetView router(&model, window.get());
    model.setSheet(AppSheet::newFolder);
    QTest::keyClick(router.dialog(), Qt::Key_Escape);
    EXPECT_EQ(model.sheet(), std::nullopt);
    EXPECT_TRUE(scripted->plans.empty());
}

TEST_F(NameSheetTest, APatternRenameGoesToReviewThenToDisk)
{
    AppModel& model = openWindow();
    AppSheetView router(&model, window.get());
    select(model, {"a.txt", "b.txt", "c.txt"});
    model.setSheet(AppSheet::rename);
    auto* sheet = qobject_cast<NameActionSheet*>(router.dialog()->content());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->field()->text(), QStringLiteral("{name} {n}.{ext}"));
    sheet->submit();
    ASSERT_TRUE(waitFor([&] { return router.review() != nullptr; }));
    EXPECT_EQ(router.review()->heading()->title(), QStringLiteral("Review Rename"));
    router.review()->confirm();
    ASSERT_TRUE(waitFor([&] {
        return QFileInfo::exists(temp.file(QStringLiteral("files/c 3.txt"))) && !model.isOperating();
    }));
    for (const char* name : {"files/a 1.txt", "files/b 2.txt"})
        EXPECT_TRUE(QFileInfo::exists(temp.file(QString::fromLatin1(name)))) << name;
    EXPECT_FALSE(QFileInfo::exists(temp.file(QStringLiteral("files/a.txt"))));
}

} // namespace
} // namespace dozi::test
