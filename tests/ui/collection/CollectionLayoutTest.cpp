/*
 * Checks the geometry of the file collection and the set of its selected items, both as plain
 * values with no widget on screen. The layout half passes a mode, an icon size, a width and a list
 * of sections to one update call, then asks for rectangles, paths and flat indexes, which must
 * agree in both directions. The selection half sizes each set first, then compares ranges, counts
 * and differences with expected values or with a set filled item by item.
 */
#include "ui/collection/CollectionLayout.h"
#include "ui/collection/CollectionSelection.h"

#include <gtest/gtest.h>

namespace dozi {
namespace {

TEST(CollectionLayout, MetricsPerMode)
{
    struct Row {
        BrowserViewMode mode;
        double iconSize;
        double width;
        QSizeF item;
        double interitem;
        double line;
    };
    // The widths probe the floor of 180 for a row: 600 - 32 leaves 568, 212 - 32 is exactly 180,
    // and 200 - 32 = 168 is raised to 180. The two tile modes add 58 and 92 to the icon size, so
    // 72 gives 130 by 164.
    const Row rows[] = {
        {BrowserViewMode::list, 120, 600, {568, 42}, 0, 0},
        {BrowserViewMode::columns, 120, 600, {568, 36}, 0, 0},
        {BrowserViewMode::grid, 120, 600, {178, 212}, 12, 16},
        {BrowserViewMode::gallery, 72, 600, {130, 164}, 12, 16},
        {BrowserViewMode::list, 120, 200, {180, 42}, 0, 0},
        {BrowserViewMode::list, 120, 212, {180, 42}, 0, 0},
    };
    for (const Row& row : rows) {
        const CollectionMetrics metrics = CollectionLayout::metrics(row.mode, row.iconSize, row.width);
        EXPECT_EQ(metrics.item, row.item) << row.width;
        EXPECT_EQ(metrics.interitemSpacing, row.interitem);
        EXPECT_EQ(metrics.lineSpacing, row.line);
    }
    EXPECT_EQ(CollectionLayout::headerSize(false, 600), QSizeF(0, 0));
    EXPECT_EQ(CollectionLayout::headerSize(true, 600), QSizeF(600, 46));
}

TEST(CollectionLayout, HeadersAndRowsStackPerSection)
{
    CollectionLayout layout;
    // 600 wide at 120: (568 + 12) / (178 + 12) = 3 per row, spare width shared by two gaps.
    layout.update(BrowserViewMode::grid, 120, 600, {{4, true}, {0, false}, {2, true}});
    EXPECT_EQ(layout.itemsPerRow(), 3);
    EXPECT_EQ(layout.headerRect(0), QRectF(0, 0, 600, 46));
    EXPECT_EQ(layout.itemRect({0, 0}), QRectF(16, 62, 178, 212));
    // Three tiles take 534 of the 568 between the insets, so each of the two gaps is 34 / 2 = 17,
    // not the minimum 12, and the last tile ends at 600 - 16.
    EXPECT_DOUBLE_EQ(layout.itemRect({0, 2}).right(), 584);
    EXPECT_EQ(layout.itemRect({0, 3}).topLeft(), QPointF(16, 62 + 212 + 16));
    const double firstBottom = 46 + 16 + 2 * 212 + 16 + 16;
    // A section without title and items takes no height: its empty header sits at y 518, where
    // section 2 starts too.
    EXPECT_EQ(layout.headerRect(1), QRectF(0, firstBottom, 0, 0));
    EXPECT_EQ(layout.headerRect(2), QRectF(0, firstBottom, 600, 46));
    EXPECT_EQ(layout.itemRect({2, 1}).topLeft().y(), firstBottom + 46 + 16);
    EXPECT_DOUBLE_EQ(layout.contentHeight(), firstBottom + 46 + 16 + 212 + 16);
    EXPECT_EQ(layout.itemRect({1, 0}), QRectF());
    // Section 0 holds flat indexes 0 to 3, and the empty section 1 is stepped over.
    EXPECT_EQ(layout.pathOf(4), (IndexPath{2, 0}));
    EXPECT_EQ(layout.flatIndex({2, 1}), 5);
}

TEST(CollectionLayout, PointsItemsAndRectanglesRoundTrip)
{
    for (const double iconSize : {72.0, 120.0, 160.0}) {
        for (const double width : {300.0, 421.0, 600.0, 777.0, 1200.0}) {
            CollectionLayout layout;
            layout.update(BrowserViewMode::grid, iconSize, width, {{7, true}, {0, false}, {13, true}, {5, false}});
            for (int flat = 0; flat < layout.totalItems(); ++flat) {
                const IndexPath path = layout.pathOf(flat);
                const QRectF rect = layout.itemRect(path);
                // Shared gaps can be fractions, so the right edge may pass the inset by a rounding
                // error.
                ASSERT_LE(rect.right(), width - 16 + 1e-6) << iconSize << " " << width;
                const auto hit = layout.itemAt(rect.center());
                ASSERT_TRUE(hit.has_value());
                EXPECT_EQ(*hit, path);
                EXPECT_EQ(layout.flatIndex(*hit), flat);
                // Columns line up: every column starts where the first row's does.
                EXPECT_DOUBLE_EQ(rect.left(), layout.itemRect({path.section, path.item % layout.itemsPerRow()}).left());
            }
            // The gaps and the header of an untitled section hold no item.
            EXPECT_FALSE(layout.itemAt(QPointF(8, 100)).has_value());
            // The first section has a title, so y 10 lies in its 46-high header, while x 8 above
            // lies in the 16-wide left inset.
            EXPECT_FALSE(layout.itemAt(QPointF(width / 2, 10)).has_value());
        }
    }
}

TEST(CollectionLayout, ListRowsFillTheWidthAndItemsInARectangleAreFound)
{
    CollectionLayout layout;
    layout.update(BrowserViewMode::list, 120, 420, {{100, false}});
    EXPECT_EQ(layout.itemsPerRow(), 1);
    EXPECT_EQ(layout.itemRect({0, 10}), QRectF(16, 16 + 420, 388, 42));
    // The rectangle spans y 143 to 227. Row 3 covers 142 to 184 and row 5 starts at 226, so a row
    // that is only partly covered counts too.
    EXPECT_EQ(layout.itemsIn(QRectF(0, 16 + 42 * 3 + 1, 420, 42 * 2)), (std::vector<int>{3, 4, 5}));
    EXPECT_TRUE(layout.itemsIn(QRectF(0, 0, 420, 10)).empty());
}

TEST(CollectionSelection, BitsCountAndDifference)
{
    CollectionSelection a;
    a.resize(130);
    // Ends in reverse order mean the same range: 2 to 126 inclusive is 125 items.
    a.selectRange(126, 2);
    EXPECT_EQ(a.count(), 125);
    a.set(64, false);
    // Clearing an item that is already clear must not lower the count again.
    a.set(64, false);
    EXPECT_EQ(a.count(), 124);
    CollectionSelection b;
    b.resize(130);
    b.selectAll();
    EXPECT_EQ(b.count(), 130);
    std::vector<int> added;
    std::vector<int> removed;
    // Added is what a has and b lacks, removed the reverse: a holds 124 of 130, so six are
    // removed.
    a.difference(b, added, removed);
    EXPECT_TRUE(added.empty());
    EXPECT_EQ(removed, (std::vector<int>{0, 1, 64, 127, 128, 129}));
    // No count can be -1, so the checks also show that a zero is written out.
    int addedCount = -1;
    int removedCount = -1;
    a.countDifference(b, addedCount, removedCount);
    EXPECT_EQ(addedCount, 0);
    EXPECT_EQ(removedCount, 6);
    b.countDifference(a, addedCount, removedCount);
    EXPECT_EQ(addedCount, 6);
    EXPECT_EQ(removedCount, 0);
    EXPECT_EQ(a.first(), 2);
}

TEST(CollectionSelection, RangesAddWordsAtATimeAsItemByItem)
{
    // Ends inside a word, on word edges, past the ends, reversed, over what is selected already.
    const struct {
        int size, from, to;
        // Must survive outside the range and count once inside it: 60 to 140 is 81 items, and 150
        // stays, which makes 82.
        std::vector<int> already;
    } rows[] = {
        {130, 3, 9, {}},        {130, 0, 63, {}},       {130, 63, 64, {}},  {130, 64, 127, {5, 70}},
        {130, 129, 0, {}},      {130, -5, 200, {129}},  {64, 0, 63, {0}},   {200, 60, 140, {61, 100, 139, 150}},
        {130, 10, 10, {10}},    {0, 0, 5, {}},
    };
    for (const auto& row : rows) {
        CollectionSelection ranged;
        ranged.resize(row.size);
        CollectionSelection stepped;
        stepped.resize(row.size);
        for (const int index : row.already) {
            ranged.set(index, true);
            stepped.set(index, true);
        }
        ranged.selectRange(row.from, row.to);
        // This walks past the ends as well, from -5 to 200 for a size of 130, so it relies on set
        // ignoring an index out of range.
        for (int i = std::min(row.from, row.to); i <= std::max(row.from, row.to); ++i)
            stepped.set(i, true);
        EXPECT_EQ(ranged.indices(), stepped.indices()) << row.from << ".." << row.to << " of " << row.size;
        EXPECT_EQ(ranged.count(), stepped.count()) << row.from << ".." << row.to << " of " << row.size;
    }
}

} // namespace
} // namespace dozi
