// The tags sheet: the swatch and save rules, and what lands on disk through the real engine.
#include "SheetsFixture.h"

#include "state/window/PaneModel.h"
#include "ui/shell/AppSheetView.h"
#include "ui/kit/sheet/SheetDialog.h"
#include "ui/kit/sheet/SheetHeading.h"
#include "ui/sheets/TagsSheet.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <sys/xattr.h>

namespace dozi::test {
namespace {

const char* const tagsAttribute = "user.xdg.tags";

TEST(TagsSheetRules, SwatchesAndSavedLists)
{
    const struct {
        QString names;
        QString tag;
        QString expected;
    } swatches[] = {
        {"Work", "Green", "Work, Green"},
        {"", "Green", "Green"},
        {"Work, Green", "Green", "Work, Green"},
        {"  Green\t,x", "Green", "  Green\t,x"},
        {"Work, green", "Green", "Work, green, Green"},
        {"Work, ,Red", "Green", "Work, , Red, Green"},
        {"Work,,Red", "Green", "Work, Red, Green"},
        {"a,b", "Red", "a, b, Red"},
    };
    for (const auto& row : swatches)
        EXPECT_EQ(TagsSheet::addingSuggestion(row.names, row.tag), row.expected) << qPrintable(row.names);

    const struct {
        QString names;
        QStringList expected;
    } saved[] = {
        {"", {}},
        {",, \t , ,", {}},
        {"Work,,Red", {"Work", "Red"}},
        {"  Work ,\tRed\t", {"Work", "Red"}},
        {"Red, red, Red", {"Red", "red", "Red"}},
        {"Work, , Red", {"Work", "Red"}},
        {"Two words, x", {"Two words", "x"}},
    };
    for (const auto& row : saved)
        EXPECT_EQ(TagsSheet::tagList(row.names), row.expected) << qPrintable(row.names);

    QStringList names;
    for (const TagsSheet::Suggestion& suggestion : TagsSheet::suggestions())
        names << suggestion.name;
    EXPECT_EQ(names, (QStringList{"Red", "Orange", "Yellow", "Green", "Blue", "Purple"}));
}

// The real engine writes the attribute; the folder is under the build tree, where the file
// system keeps user attributes.
struct TagsSheetTest : SheetsFixture {
    QString path(const char* name) const { return temp.file(QStringLiteral("files/") + QLatin1String(name)); }
    std::optional<QByteArray> tags(const char* name) const
    {
        char buffer[512];
        const ssize_t size = lgetxattr(QFile::encodeName(path(name)).constData(), tagsAttribute, buffer, sizeof buffer);
        if (size < 0)
            return std::nullopt;
        return QByteArray(buffer, int(size));
    }
    void setTags(const char* name, const QByteArray& value)
    {
        ASSERT_EQ(lsetxattr(QFile::encodeName(path(name)).constData(), tagsAttribute, value.constData(),
                            size_t(value.size()), 0),
                  0)
            << "the test folder's file system keeps no user attributes";
    }
    TagsSheet* show(AppSheetView& router, AppModel& model)
    {
        model.setSheet(AppSheet::tags);
        return router.dialog() ? qobject_cast<TagsSheet*>(router.dialog()->content()) : nullptr;
    }
};

TEST_F(TagsSheetTest, TheFirstItemsTagsAreSavedOnEverySelectedItem)
{
    setTags("a.txt", "Work,Red");
    AppModel& model = openWindow();
    AppSheetView router(&model, window.get());
    select(model, {"a.txt", "b.txt"});
    TagsSheet* sheet = show(router, model);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->width(), 500);
    EXPECT_EQ(sheet->field()->text(), QStringLiteral("Work, Red"));
    EXPECT_EQ(sheet->field()->placeholderText(), QStringLiteral("Work, Personal, Green"));
    EXPECT_EQ(sheet->heading()->subtitle(),
              QStringLiteral("Set tags for 2 selected items. Separate names with commas. Leaving this empty removes "
                             "their tags."));
    ASSERT_EQ(sheet->swatches().size(), 6u);
    EXPECT_EQ(sheet->swatches()[3]->toolTip(), QStringLiteral("Green"));
    EXPECT_EQ(sheet->swatches()[3]->accessibleName(), QStringLiteral("Add Green tag"));
    EXPECT_EQ(sheet->swatches()[3]->size(), QSize(28, 28));

    // Return saves: the sheet closes at once and the engine writes both.
    QTest::keyClick(sheet->field(), Qt::Key_Return);
    EXPECT_FALSE(model.sheet().has_value());
    // The engine stores the names in its own order (by code point, each once).
    ASSERT_TRUE(waitFor([&] { return tags("b.txt") == QByteArray("Red,Work"); }));
    EXPECT_EQ(tags("a.txt"), QByteArray("Red,Work"));
    EXPECT_FALSE(model.errorMessage().has_value());

    // An empty field removes every tag; a swatch on it gives the name alone.
    model.activePane()->refresh();
    select(model, {"a.txt", "b.txt"});
    sheet = show(router, model);
    sheet->field()->setText(QStringLiteral(" \t, ,"));
    sheet->save();
    ASSERT_TRUE(waitFor([&] { return !tags("a.txt") && !tags("b.txt"); }));
    sheet = show(router, model);
    sheet->field()->clear();
    QTest::mouseClick(sheet->swatches()[3], Qt::LeftButton);
    EXPECT_EQ(sheet->field()->text(), QStringLiteral("Green"));
    QTest::mouseClick(sheet->swatches()[0], Qt::LeftButton);
    EXPECT_EQ(sheet->field()->text(), QStringLiteral("Green, Red"));
    sheet->field()->setText(QStringLiteral("x,, red,Red "));
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return tags("b.txt") == QByteArray("Red,red,x"); }));
    EXPECT_EQ(tags("a.txt"), QByteArray("Red,red,x"));
}

TEST_F(TagsSheetTest, EscapeCancelsAndNothingSelectedIsTheEnginesRefusal)
{
    setTags("a.txt", "Kept");
    AppModel& model = openWindow();
    AppSheetView router(&model, window.get());
    select(model, {"a.txt"});
    TagsSheet* sheet = show(router, model);
    ASSERT_NE(sheet, nullptr);
    sheet->field()->setText(QStringLiteral("Changed"));
    QTest::keyClick(router.dialog(), Qt::Key_Escape);
    EXPECT_FALSE(model.sheet().has_value());
    spin(std::chrono::milliseconds(200));
    EXPECT_EQ(tags("a.txt"), QByteArray("Kept"));

    select(model, {});
    sheet = show(router, model);
    EXPECT_TRUE(sheet->field()->text().isEmpty());
    EXPECT_TRUE(sheet->heading()->subtitle().startsWith(QStringLiteral("Set tags for 0 selected items.")));
    sheet->save();
    EXPECT_FALSE(model.sheet().has_value());
    ASSERT_TRUE(waitFor([&] { return model.errorMessage().has_value(); }));
    EXPECT_EQ(*model.errorMessage(), QStringLiteral("Select at least one file."));
}

TEST_F(TagsSheetTest, SavingDropsTheReviewValidationAndAsksNoReview)
{
    auto scripted = std::make_shared<ScriptedGateway>();
    context->gateway = scripted;
    AppModel& model = openWindow();
    AppSheetView router(&model, window.get());
    select(model, {"a.txt", "c.txt"});
    model.reviewValidation = [] { return QtFuture::makeReadyFuture(Status()); };
    TagsSheet* sheet = show(router, model);
    // Handed on as typed: order, case and repeats kept.
    sheet->field()->setText(QStringLiteral("x, Red,, red,Red "));
    sheet->save();
    EXPECT_FALSE(model.reviewValidation);
    ASSERT_EQ(scripted->plans.size(), 1u);
    const ScriptedGateway::PlanCall& call = scripted->plans.front();
    EXPECT_EQ(call.kind, OperationKind::tags);
    EXPECT_EQ(call.sources, (QList<QUrl>{QUrl::fromLocalFile(path("a.txt")), QUrl::fromLocalFile(path("c.txt"))}));
    EXPECT_EQ(call.destination, std::nullopt);
    EXPECT_EQ(call.tags, (QStringList{"x", "Red", "red", "Red"}));
    // No review asked: a plan without warnings runs at once.
    FileOperationPlan plan;
    plan.kind = OperationKind::tags;
    ScriptedGateway::resolve(call.promise, Result<FileOperationPlan>(plan));
    ASSERT_TRUE(waitFor([&] { return !scripted->executed.empty(); }));
    EXPECT_FALSE(model.reviewPlan().has_value());
}

} // namespace
} // namespace dozi::test
