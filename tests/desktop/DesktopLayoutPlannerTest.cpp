// The shelf layout planner: default arrangements on worked examples and the repair of
// saved layouts against the displays connected now.
#include "desktop/DesktopLayoutPlanner.h"

#include "listing/QtPrinting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace dozi {

// Readable placements in failure messages.
inline void PrintTo(const ShelfPlacement& p, std::ostream* out)
{
    *out << p.kind.rawValue().toStdString() << " on " << p.displayID.toStdString() << " (" << p.x << ", " << p.y
         << ", " << p.width << " x " << p.height << ") collapsed " << p.collapsed << " icon " << p.iconSize;
}

namespace {

// NaN, infinity and the largest finite double cover the ways a coordinate can be unusable. The
// last is finite by itself, but huge + huge overflows to infinity, which a check of single fields
// would miss.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double huge = std::numeric_limits<double>::max();

// The id defaults to "main", the name the default-layout cases expect back. Cases that must tell
// two displays apart pass their own id.
DisplayBounds display(double x, double y, double width, double height, const char* id = "main")
{
    return DisplayBounds{QString::fromLatin1(id), x, y, width, height};
}

// Checks the arithmetic of the default grid. y grows upwards, so the first row has the largest y.
// On 1440 x 875 the margin is 20 and the gap 12: four columns give (1400 - 3 * 12) / 4 = 341, the
// top row ends at 613 + 242 = 855 = 875 - 20, and the next row starts at 613 - 12 - 242 = 359.
TEST(DesktopLayoutPlannerTest, DefaultsFollowTheWorkedExamples)
{
    struct Case {
        const char* name;
        std::vector<DisplayBounds> displays;
        double width;
        double height;
        std::vector<double> xs;  // per kind, in FileKind order
        std::vector<double> ys;
    };
    // Width stops at 360: on 800 x 600 two columns could be (760 - 12) / 2 = 374 wide, yet 360 is
    // expected and the second column starts at 20 + 360 + 12 = 392. Four rows share the height as
    // (560 - 3 * 12) / 4 = 131. On 100 x 100 the margin shrinks to 10 and the gap to 5: (80 - 7 *
    // 5) / 8 = 5.625.
    const std::vector<Case> cases{
        {"1440 x 875: 4 columns, 2 rows", {display(0, 0, 1440, 875)}, 341, 242,
         {20, 373, 726, 1079, 20, 373, 726, 1079}, {613, 613, 613, 613, 359, 359, 359, 359}},
        {"800 x 600: 2 columns, 4 rows", {display(0, 0, 800, 600)}, 360, 131,
         {20, 392, 20, 392, 20, 392, 20, 392}, {449, 449, 306, 306, 163, 163, 20, 20}},
        {"1000 x 600: 3 columns, a short last row at the left", {display(0, 0, 1000, 600)}, 312, 536.0 / 3,
         {20, 344, 668, 20, 344, 668, 20, 344},
         {580 - 536.0 / 3, 580 - 536.0 / 3, 580 - 536.0 / 3, 568 - 1072.0 / 3, 568 - 1072.0 / 3, 568 - 1072.0 / 3,
          20, 20}},
        {"500 x 800: one column", {display(0, 0, 500, 800)}, 360, 84.5,
         {20, 20, 20, 20, 20, 20, 20, 20}, {695.5, 599, 502.5, 406, 309.5, 213, 116.5, 20}},
        {"100 x 100: margins of 10", {display(0, 0, 100, 100)}, 80, 5.625,
         {10, 10, 10, 10, 10, 10, 10, 10}, {84.375, 73.75, 63.125, 52.5, 41.875, 31.25, 20.625, 10}},
        {"an unusable first display is skipped",
         {display(0, 0, 0, 875, "zero"), display(0, 0, 1440, 875)}, 341, 242,
         {20, 373, 726, 1079, 20, 373, 726, 1079}, {613, 613, 613, 613, 359, 359, 359, 359}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<ShelfPlacement> placements = DesktopLayoutPlanner::defaults(c.displays);
        ASSERT_EQ(placements.size(), 8u);
        // The expected xs and ys are matched by index, so the result must hold one placement per
        // kind in this same order. The size check above keeps the indexing below within bounds.
        const std::vector<FileKind> kinds = FileKind::allCases();
        for (size_t i = 0; i < placements.size(); ++i) {
            SCOPED_TRACE(kinds[i].rawValue().toStdString());
            const ShelfPlacement& p = placements[i];
            EXPECT_EQ(p.kind, kinds[i]);
            // This also proves the skipping of an unusable first display: that one is named
            // "zero", so a planner that took it would fail here.
            EXPECT_EQ(p.displayID, QStringLiteral("main"));
            EXPECT_DOUBLE_EQ(p.x, c.xs[i]);
            EXPECT_DOUBLE_EQ(p.y, c.ys[i]);
            EXPECT_DOUBLE_EQ(p.width, c.width);
            EXPECT_DOUBLE_EQ(p.height, c.height);
            EXPECT_FALSE(p.collapsed);
            EXPECT_EQ(p.iconSize, 64);
        }
    }
}

TEST(DesktopLayoutPlannerTest, NoUsableDisplayGivesNothing)
{
    // Each list has no display that can hold a shelf: none at all, a zero or negative side, a
    // non-finite origin, or an edge that overflows. Both planner entry points must answer with an
    // empty layout instead of numbers derived from these.
    const std::vector<std::vector<DisplayBounds>> unusable{
        {},
        {display(0, 0, 0, 600)},
        {display(0, 0, 800, -1)},
        {display(inf, 0, 800, 600)},
        {display(0, nan, 800, 600)},
        {display(huge, 0, huge, 600)},  // x + width overflows to infinity
    };
    // A layout with eight good placements, so an empty answer from reflow below can come only from
    // the displays and not from empty input.
    const std::vector<ShelfPlacement> full = DesktopLayoutPlanner::defaults({display(0, 0, 1440, 875)});
    for (const auto& displays : unusable) {
        EXPECT_TRUE(DesktopLayoutPlanner::defaults(displays).empty());
        EXPECT_TRUE(DesktopLayoutPlanner::reflow(full, displays).empty());
    }
}

// Each case breaks one property of a placement and expects the other values to come through
// unchanged, so a repair that replaces more than it must shows up as a difference.
TEST(DesktopLayoutPlannerTest, ReflowRepairsEachPlacement)
{
    // The two displays sit side by side: "main" spans x 0 to 1440 and "side" 1440 to 3360. A
    // placement at x 1500 is therefore valid on "side" in shared coordinates, not relative to its
    // own display.
    const std::vector<DisplayBounds> displays{display(0, 0, 1440, 875), display(1440, 0, 1920, 1080, "side")};
    // The default slots of the first display, which reflow falls back on. Slot 0 is at (20, 613)
    // and slot 1 at (373, 613), both 341 x 242.
    const std::vector<ShelfPlacement> slots = DesktopLayoutPlanner::defaults({displays[0]});
    const auto at = [](FileKind kind, const char* id, double x, double y, double w, double h, bool collapsed = false,
                       double icon = 64) {
        return ShelfPlacement{kind, QString::fromLatin1(id), x, y, w, h, collapsed, icon};
    };
    struct Case {
        const char* name;
        std::vector<ShelfPlacement> input;
        std::vector<DisplayBounds> displays;
        std::vector<ShelfPlacement> expected;
    };
    // Bounds seen here: width at least 200, height at least 54, icon size 32 to 144, then the
    // position is pulled inside the display. For example, width 100 at x 1400 becomes 200, and
    // 1400 + 200 passes 1440, so x becomes 1240. The video placement is second in its input and
    // takes slot 1. A display only 150 wide overrides the minimum of 200, so the shelf gets 150.
    const std::vector<Case> cases{
        {"the first placement of a kind wins",
         {at(FileKind::image, "side", 1500, 100, 300, 200), at(FileKind::folder, "main", 10, 10, 300, 200),
          at(FileKind::image, "main", 0, 0, 300, 200)},
         displays,
         {at(FileKind::image, "side", 1500, 100, 300, 200), at(FileKind::folder, "main", 10, 10, 300, 200)}},
        {"an unknown display: the fallback's slot of its position, own size bounded",
         {at(FileKind::audio, "main", 10, 10, 300, 200), at(FileKind::video, "gone", 5000, 5000, 100, 30)},
         displays,
         {at(FileKind::audio, "main", 10, 10, 300, 200), at(FileKind::video, "main", slots[1].x, slots[1].y, 200, 54)}},
        {"too narrow near the right edge: widened and shifted left",
         {at(FileKind::document, "main", 1400, 100, 100, 300)},
         displays,
         {at(FileKind::document, "main", 1240, 100, 200, 300)}},
        {"icon sizes clamped, NaN gives 64",
         {at(FileKind::folder, "main", 0, 0, 300, 200, false, 16), at(FileKind::image, "main", 0, 0, 300, 200, false, 200),
          at(FileKind::video, "main", 0, 0, 300, 200, false, nan)},
         displays,
         {at(FileKind::folder, "main", 0, 0, 300, 200, false, 32), at(FileKind::image, "main", 0, 0, 300, 200, false, 144),
          at(FileKind::video, "main", 0, 0, 300, 200, false, 64)}},
        {"NaN x on its own display: the slot's x, its y kept",
         {at(FileKind::other, "main", nan, 77, 300, 200)},
         displays,
         {at(FileKind::other, "main", slots[0].x, 77, 300, 200)}},
        {"non-finite sizes: the slot's",
         {at(FileKind::other, "main", 0, 0, inf, nan)},
         displays,
         {at(FileKind::other, "main", 0, 0, slots[0].width, slots[0].height)}},
        {"a display narrower than 200: as wide as the display at its left edge",
         {at(FileKind::archive, "small", 60, 10, 300, 100)},
         {display(50, 0, 150, 400, "small")},
         {at(FileKind::archive, "small", 50, 10, 150, 100)}},
        {"taller than the display: as tall, at its bottom",
         {at(FileKind::archive, "main", 0, 500, 300, 5000, true)},
         displays,
         {at(FileKind::archive, "main", 0, 0, 300, 875, true)}},
        {"collapsed and kind carried through, below the display moved up",
         {at(FileKind::installer, "side", 1500, -400, 300, 200, true, 96)},
         displays,
         {at(FileKind::installer, "side", 1500, 0, 300, 200, true, 96)}},
        {"empty input", {}, displays, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<ShelfPlacement> result = DesktopLayoutPlanner::reflow(c.input, c.displays);
        EXPECT_EQ(result, c.expected);
        // Finiteness is checked apart from equality because the layout record refuses to encode
        // NaN and infinity: a repaired layout that still held one could not be saved.
        for (const ShelfPlacement& p : result)
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.width) && std::isfinite(p.height)
                        && std::isfinite(p.iconSize));
    }
}

// The old display is gone, so all eight placements are rehomed at once, each to the slot with its
// own index.
TEST(DesktopLayoutPlannerTest, AFullLayoutWhoseDisplaysVanishedMovesToDefaultSlots)
{
    const std::vector<ShelfPlacement> old = DesktopLayoutPlanner::defaults({display(0, 0, 1440, 875, "old")});
    // This display lies left of the origin and covers x -800 to 0, so clamping against 0 instead
    // of the display's own edges would give wrong positions.
    const DisplayBounds now = display(-800, 0, 800, 600, "new");
    // Sizes are kept; positions come from the new display's slots (x -780 and -408, y 449,
    // 306, 163, 20), kept inside it.
    const std::vector<double> xs{-780, -408, -780, -408, -780, -408, -780, -408};
    // The top slots are at y 449, but the kept height of 242 would reach 691 on a display 600
    // high, so they come down to 600 - 242 = 358. The next row fits, as 306 + 242 = 548. The rows
    // now overlap: reflow bounds each shelf by itself and does not separate them.
    const std::vector<double> ys{358, 358, 306, 306, 163, 163, 20, 20};
    std::vector<ShelfPlacement> expected;
    for (size_t i = 0; i < old.size(); ++i)
        expected.push_back(ShelfPlacement{old[i].kind, QStringLiteral("new"), xs[i], ys[i], 341, 242, false, 64});
    EXPECT_EQ(DesktopLayoutPlanner::reflow(old, {now}), expected);
}

// True when no two shown shelves of one display overlap (a collapsed one by its header strip).
bool noneCovered(const std::vector<ShelfPlacement>& layout, const std::vector<FileKind>& shown)
{
    // Gives left, bottom, right and top. The header strip is at the top edge, so a collapsed shelf
    // is measured down from y + height: at y 359 and height 242 the strip runs from 547 to 601.
    const auto strip = [](const ShelfPlacement& p) {
        // The minimum keeps a shelf lower than 54 from being extended below its own bottom edge.
        const double height = p.collapsed ? std::min(p.height, 54.0) : p.height;
        return std::array<double, 4>{p.x, p.y + p.height - height, p.x + p.width, p.y + p.height};
    };
    for (size_t i = 0; i < layout.size(); ++i)
        for (size_t j = i + 1; j < layout.size(); ++j) {
            const ShelfPlacement& a = layout[i];
            const ShelfPlacement& b = layout[j];
            // Shelves on different displays cannot cover one another here, and a pair with a
            // hidden shelf does not count, since the user sees no overlap.
            if (a.displayID != b.displayID || std::find(shown.begin(), shown.end(), a.kind) == shown.end()
                || std::find(shown.begin(), shown.end(), b.kind) == shown.end())
                continue;
            const auto p = strip(a);
            const auto q = strip(b);
            // The comparisons are strict, so two shelves that merely share an edge do not count as
            // overlapping.
            if (p[0] < q[2] && q[0] < p[2] && p[1] < q[3] && q[1] < p[3])
                return false;
        }
    return true;
}

// The layout with the moved placements put in.
std::vector<ShelfPlacement> applied(std::vector<ShelfPlacement> layout, const std::vector<ShelfPlacement>& moved)
{
    // Placements are matched by kind and replaced whole, which keeps the layout's order and size.
    // A moved kind that the layout lacks would be dropped without a sign.
    for (const ShelfPlacement& m : moved)
        for (ShelfPlacement& p : layout)
            if (p.kind == m.kind)
                p = m;
    return layout;
}

// Grows one shelf of a default layout to 460 x 340 and asks makeRoom for the moves that uncover
// its neighbours. The answer has three forms: a list of moves, an empty list when nothing is
// covered, and no value when the shelves cannot be fitted.
TEST(DesktopLayoutPlannerTest, ALargerShelfMovesTheShelvesItWouldCoverOrIsRefused)
{
    const std::vector<FileKind> three{FileKind::folder, FileKind::image, FileKind::document};
    const std::vector<FileKind> every = FileKind::allCases();
    struct Case {
        const char* name;
        DisplayBounds screen;
        std::vector<FileKind> shown;
        FileKind grown;
        bool collapseNeighbour;
        // Whether makeRoom is expected to return a value; false means it must refuse the larger
        // size.
        bool fits;
    };
    const std::vector<Case> cases{
        {"1024 x 700, three shelves: the neighbours move", display(0, 0, 1024, 700), three, FileKind::image, false, true},
        {"1366 x 768, every shelf: no room is left", display(0, 0, 1366, 768), every, FileKind::folder, false, false},
        {"1920 x 1080, every shelf: room below", display(0, 0, 1920, 1080), every, FileKind::folder, false, true},
        {"a collapsed neighbour covers only its strip", display(0, 0, 1024, 700), three, FileKind::folder, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ShelfPlacement> layout = DesktopLayoutPlanner::defaults({c.screen});
        for (ShelfPlacement& p : layout) {
            if (p.kind == c.grown) {
                p.width = 460;
                p.height = 340;
            }
            // Collapsing leaves the stored height as it was. The planner has to count the strip
            // alone, as noneCovered does, or it would treat free space below the header as taken.
            if (c.collapseNeighbour && p.kind == FileKind::image)
                p.collapsed = true;
        }
        // Growing keeps x and y, so the shelf can stick out of the display: a top-row shelf at y
        // 613 on a display 875 high would reach 613 + 340 = 953. Reflow brings it back inside
        // before makeRoom sees the layout.
        layout = DesktopLayoutPlanner::reflow(layout, {c.screen});
        // The grown shelf must really cover something first. Otherwise an empty list of moves
        // would satisfy the checks below and the case would prove nothing.
        ASSERT_FALSE(noneCovered(layout, c.shown));
        const auto moved = DesktopLayoutPlanner::makeRoom(layout, c.grown, c.shown, {c.screen});
        ASSERT_EQ(moved.has_value(), c.fits);
        if (!moved)
            continue;
        // makeRoom returns just the changed placements, so they are merged into the layout before
        // overlap is checked again across the shown shelves.
        const std::vector<ShelfPlacement> after = applied(layout, *moved);
        EXPECT_TRUE(noneCovered(after, c.shown));
        for (const ShelfPlacement& m : *moved) {
            // The shelf being enlarged stays where the user has it; its neighbours give way.
            // Hidden shelves stay put as well, since they cover nothing.
            EXPECT_NE(m.kind, c.grown);
            EXPECT_NE(std::find(c.shown.begin(), c.shown.end(), m.kind), c.shown.end()) << "a hidden shelf moved";
            // Touching the display's edge is allowed, hence the inclusive comparisons on the four
            // sides.
            EXPECT_GE(m.x, c.screen.x);
            EXPECT_GE(m.y, c.screen.y);
            EXPECT_LE(m.x + m.width, c.screen.x + c.screen.width);
            EXPECT_LE(m.y + m.height, c.screen.y + c.screen.height);
        }
    }
    // Nothing covered, nothing moved; an unknown kind or display moves nothing.
    const std::vector<ShelfPlacement> defaults = DesktopLayoutPlanner::defaults({display(0, 0, 1440, 875)});
    // The expected value is an optional holding an empty list, written out in full because an
    // optional without a value would mean refusal, not "nothing to do".
    EXPECT_EQ(DesktopLayoutPlanner::makeRoom(defaults, FileKind::folder, every, {display(0, 0, 1440, 875)}),
              std::optional<std::vector<ShelfPlacement>>(std::vector<ShelfPlacement>{}));
    // The layout's shelves are on "main" while the one connected display is "other", so there is
    // no display to arrange them on and the answer is again an empty list, not a refusal.
    EXPECT_EQ(DesktopLayoutPlanner::makeRoom(defaults, FileKind::folder, every, {display(0, 0, 1440, 875, "other")}),
              std::optional<std::vector<ShelfPlacement>>(std::vector<ShelfPlacement>{}));
}

} // namespace
} // namespace dozi
