#include "ui/kit/sheet/SheetDialog.h"
#include "ui/kit/sheet/SheetStyle.h"
#include "ui/theme/DoziMaterialView.h"
#include "ui/theme/DoziTheme.h"

#include "UiTestSupport.h"

#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace dozi::test {
namespace {

void showAppearance(bool dark)
{
    DoziTheme::setEffectiveDark(dark);
    QApplication::setPalette(DoziTheme::palette(dark ? Appearance::dark : Appearance::light));
    settleEvents();
}

class SheetStyleTest : public ::testing::Test {
protected:
    void TearDown() override { showAppearance(false); }
};

// A sheet already holds its layout when its look is applied: the look must still be installed.
TEST_F(SheetStyleTest, ASheetTakesItsLookAndFollowsTheAppearance)
{
    QWidget window;
    window.resize(600, 400);
    showAppearance(true);
    auto* sheet = new SheetDialog(&window);
    ASSERT_NE(sheet->layout(), nullptr);
    EXPECT_EQ(sheet->palette().color(QPalette::Window), SheetStyle::colour(SheetStyle::Colour::canvas, true));
    EXPECT_EQ(sheet->palette().color(QPalette::Highlight), SheetStyle::colour(SheetStyle::Colour::accent, true));
    EXPECT_TRUE(sheet->autoFillBackground());
    EXPECT_EQ(sheet->findChildren<DoziMaterialView*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);

    showAppearance(false);
    EXPECT_EQ(sheet->palette().color(QPalette::Window), SheetStyle::colour(SheetStyle::Colour::canvas, false));
    EXPECT_EQ(sheet->palette().color(QPalette::WindowText), SheetStyle::colour(SheetStyle::Colour::ink, false));

    // Applying it again adds nothing.
    SheetStyle::applySheetLook(sheet);
    EXPECT_EQ(sheet->findChildren<DoziMaterialView*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
}

// A container's other children (its layout, a label) are never taken for its colour follower.
TEST_F(SheetStyleTest, AColouredContainerKeepsItsChildrenAndTakesTheLastRole)
{
    QWidget box;
    auto* layout = new QVBoxLayout(&box);
    auto* label = new QLabel(QStringLiteral("Text"), &box);
    layout->addWidget(label);
    SheetStyle::setColour(&box, SheetStyle::Colour::secondaryInk);
    SheetStyle::setColour(&box, SheetStyle::Colour::accentText);
    EXPECT_EQ(box.palette().color(QPalette::WindowText), SheetStyle::colour(SheetStyle::Colour::accentText, false));
    EXPECT_EQ(box.layout(), layout);
    EXPECT_EQ(layout->count(), 1);
    EXPECT_EQ(layout->itemAt(0)->widget(), label);

    showAppearance(true);
    EXPECT_EQ(box.palette().color(QPalette::WindowText), SheetStyle::colour(SheetStyle::Colour::accentText, true));
}

} // namespace
} // namespace dozi::test
