// The view options sheet on a real pane: each control changes its one field at once, the
// slider keeps fractions, Done saves the folder's record for the next pane.
#include "SheetsFixture.h"

#include "state/window/PaneModel.h"
#include "ui/collection/NativeFileCollection.h"
#include "ui/collection/NativeFileCollectionCoordinator.h"
#include "ui/shell/AppSheetView.h"
#include "ui/kit/sheet/SheetDialog.h"
#include "ui/kit/sheet/SheetHeading.h"
#include "ui/sheets/ViewOptionsSheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSlider>
#include <QTest>

namespace dozi::test {
namespace {

bool same(const FolderViewPreferences& a, const FolderViewPreferences& b)
{
    return a.view == b.view && a.sort == b.sort && a.ascending == b.ascending && a.grouping == b.grouping
           && a.showHidden == b.showHidden && a.iconSize == b.iconSize;
}

struct ViewOptionsSheetTest : SheetsFixture {
    ViewOptionsSheet* show(AppSheetView& router, AppModel& model)
    {
        model.setSheet(AppSheet::viewOptions);
        return router.dialog() ? qobject_cast<ViewOptionsSheet*>(router.dialog()->content()) : nullptr;
    }
    QStringList names(PaneModel* pane) const
    {
        QStringList shown;
        for (const FileEntry& entry : pane->displayedEntries())
            shown << entry.name;
        return shown;
    }
};

TEST_F(ViewOptionsSheetTest, EachControlWritesItsFieldAndNothingElse)
{
    AppModel& model = openWindow();
    AppSheetView router(&model, window.get());
    PaneModel* pane = model.activePane();
    ViewOptionsSheet* sheet = show(router, model);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->width(), 480);
    EXPECT_EQ(sheet->heading()->title(), QStringLiteral("View Options"));
    EXPECT_EQ(sheet->heading()->subtitle(), QStringLiteral("Appearance for files. Files stay in their original locations."));
    const auto items = [](QComboBox* box) {
        QStringList all;
        for (int i = 0; i < box->count(); ++i)
            all << box->itemText(i);
        return all;
    };
    EXPECT_EQ(items(sheet->viewPicker()), (QStringList{"Grid", "List", "Columns", "Gallery"}));
    EXPECT_EQ(items(sheet->sortPicker()), (QStringList{"Name", "Modified", "Added", "Size", "Kind"}));
    EXPECT_EQ(items(sheet->groupPicker()), (QStringList{"None", "Kind", "Date Added"}));

    const struct {
        const char* what;
        std::function<void()> act;
        std::function<void(FolderViewPreferences&)> expected;
    } table[] = {
        {"view", [&] { sheet->viewPicker()->setCurrentIndex(1); }, [](FolderViewPreferences& p) { p.view = BrowserViewMode::list; }},
        {"sort", [&] { sheet->sortPicker()->setCurrentIndex(3); }, [](FolderViewPreferences& p) { p.sort = FileSort::size; }},
        {"ascending", [&] { sheet->ascendingToggle()->click(); },
         [](FolderViewPreferences& p) { p.ascending = false; }},
        {"group", [&] { sheet->groupPicker()->setCurrentIndex(1); }, [](FolderViewPreferences& p) { p.grouping = FileGrouping::kind; }},
        {"hidden", [&] { sheet->hiddenToggle()->click(); },
         [](FolderViewPreferences& p) { p.showHidden = true; }},
        {"slider", [&] { sheet->iconSizeSlider()->setValue(9123); }, [](FolderViewPreferences& p) { p.iconSize = 91.23; }},
        {"small", [&] { QTest::mouseClick(sheet->presetButton(0), Qt::LeftButton); }, [](FolderViewPreferences& p) { p.iconSize = 80; }},
        {"large", [&] { QTest::mouseClick(sheet->presetButton(2), Qt::LeftButton); }, [](FolderViewPreferences& p) { p.iconSize = 160; }},
        {"medium", [&] { QTest::mouseClick(sheet->presetButton(1), Qt::LeftButton); }, [](FolderViewPreferences& p) { p.iconSize = 120; }},
    };
    for (const auto& row : table) {
        FolderViewPreferences expected = pane->preferences();
        row.expected(expected);
        int writes = 0;
        const auto counted = QObject::connect(pane, &PaneModel::preferencesChanged, [&] { ++writes; });
        row.act();
        QObject::disconnect(counted);
        EXPECT_TRUE(same(pane->preferences(), expected)) << row.what;
        EXPECT_EQ(writes, 1) << row.what << ": one write of the whole value";
    }
    // A dragged size keeps its fraction: the slider moved by the mouse, the value unrounded.
    QSlider* slider = sheet->iconSizeSlider();
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(slider->width() / 3, slider->height() / 2));
    QTest::mouseMove(slider, QPoint(slider->width() / 3 + 7, slider->height() / 2));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->width() / 3 + 7, slider->height() / 2));
    EXPECT_EQ(pane->preferences().iconSize, double(slider->value()) / ViewOptionsSheet::sliderScale);
}

TEST_F(ViewOptionsSheetTest, DirectionAndGroupingApplyAtOnceAndDoneSavesTheFolder)
{
    makeDir(temp.file(QStringLiteral("files/Sub")));
    AppModel& model = openWindow();
    AppSheetView router(&model, window.get());
    PaneModel* pane = model.activePane();
    ASSERT_TRUE(waitFor([&] { return pane->displayedEntries().size() == 4; }));
    NativeFileCollection collection(pane, &model, window.get());
    ViewOptionsSheet* sheet = show(router, model);
    ASSERT_NE(sheet, nullptr);
    const QStringList before = names(pane);
    sheet->ascendingToggle()->click();
    EXPECT_EQ(before, (QStringList{"Sub", "a.txt", "b.txt", "c.txt"}));
    // Folders stay first; the files turn round.
    EXPECT_EQ(names(pane), (QStringList{"Sub", "c.txt", "b.txt", "a.txt"})) << "the new direction shows before Done";

    sheet->groupPicker()->setCurrentIndex(2);
    EXPECT_EQ(pane->preferences().grouping, FileGrouping::date);
    collection.updateNow();
    QStringList titles;
    for (const FileDisplaySection& section : collection.coordinator().sections)
        titles << section.title;
    EXPECT_EQ(titles, (QStringList{"Folders", "Today"})) << "grouped by the date added (or modified)";

    sheet->viewPicker()->setCurrentIndex(1);
    sheet->iconSizeSlider()->setValue(13377);
    const FolderViewPreferences chosen = pane->preferences();
    QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
    EXPECT_FALSE(model.sheet().has_value());
    EXPECT_TRUE(pane->isLoading() || pane->loadedLocation().has_value());

    // Another window's pane on the same folder finds the record.
    std::unique_ptr<AppModel> other;
    ASSERT_TRUE(waitFor([&] {
        other = this->model(temp.url(QStringLiteral("files")), false);
        settle(*other);
        return other->activePane()->loadedLocation().has_value() && same(other->activePane()->preferences(), chosen);
    }));
    EXPECT_EQ(other->activePane()->preferences().iconSize, 133.77);
}

TEST_F(ViewOptionsSheetTest, EscapeIsDone)
{
    AppModel& model = openWindow();
    AppSheetView router(&model, window.get());
    ViewOptionsSheet* sheet = show(router, model);
    ASSERT_NE(sheet, nullptr);
    sheet->viewPicker()->setCurrentIndex(2);
    QTest::keyClick(router.dialog(), Qt::Key_Escape);
    EXPECT_FALSE(model.sheet().has_value());
    std::unique_ptr<AppModel> other;
    ASSERT_TRUE(waitFor([&] {
        other = this->model(temp.url(QStringLiteral("files")), false);
        settle(*other);
        return other->activePane()->preferences().view == BrowserViewMode::columns;
    }));
}

} // namespace
} // namespace dozi::test
