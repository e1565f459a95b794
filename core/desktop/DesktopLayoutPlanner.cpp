/*
 * Computes shelf frames in display coordinates where y grows upward, so a frame's y is its bottom
 * edge and rows count down from the top. Displays with unusable numbers are filtered out first,
 * and the rest of the arithmetic relies on that. The default grid also serves the repair of a
 * saved layout, which borrows a slot's values wherever a saved one can't be kept. Making room
 * treats the grown shelf as immovable and re-places the shelves it covers one by one, each
 * becoming an obstacle for the next. No state is kept between calls.
 */
#include "desktop/DesktopLayoutPlanner.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace dozi {

namespace {

constexpr int shelfCount = 8;
constexpr double columnWidth = 280;
constexpr int maximumColumns = 4;
constexpr double maximumShelfWidth = 360;
constexpr double maximumShelfHeight = 242;
constexpr double maximumMargin = 20;
constexpr double maximumGap = 12;
constexpr double minimumWidth = 200;
constexpr double minimumHeight = 54;  // the header strip
constexpr double minimumIconSize = 32;
constexpr double maximumIconSize = 144;
constexpr double defaultIconSize = 64;

// The sums are tested too, because two finite doubles can add up to infinity and the far edges are
// used in every later bound.
bool isUsable(const DisplayBounds& d)
{
    return std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.width) && std::isfinite(d.height)
        && d.width > 0 && d.height > 0 && std::isfinite(d.x + d.width) && std::isfinite(d.y + d.height);
}

double clamp(double value, double low, double high) { return std::min(high, std::max(low, value)); }

// A frame in the planner's space: left, bottom, width, height.
struct Frame {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double right() const { return x + width; }
    double top() const { return y + height; }
    // Frames that only touch do not overlap.
    bool overlaps(const Frame& other) const
    {
        return x < other.right() && other.x < right() && y < other.top() && other.y < top();
    }
};

// What a shelf covers on its display: the whole frame, or a collapsed shelf's header strip.
Frame shownFrame(const ShelfPlacement& p)
{
    if (!p.collapsed)
        return {p.x, p.y, p.width, p.height};
    // The strip hangs from the top edge: a collapsed shelf at y 100 with height 242 covers y 288
    // to 342.
    const double strip = std::min(p.height, minimumHeight);
    return {p.x, p.y + p.height - strip, p.width, strip};
}

// The free place for a frame of this size nearest to `wanted`, inside `display` and clear of
// every obstacle by at least `gap`: the candidates are the display's edges and the edges of
// the obstacles, which is where a nearest free place always lies.
std::optional<Frame> nearestFreePlace(const Frame& wanted, const DisplayBounds& display, const std::vector<Frame>& obstacles,
                                      double gap)
{
    const double w = wanted.width;
    const double h = wanted.height;
    // The wanted coordinate comes first on each axis, so a frame can slide along one axis only,
    // and a wanted place that is already free wins with distance 0.
    std::vector<double> xs{wanted.x, display.x, display.x + display.width - w};
    std::vector<double> ys{wanted.y, display.y, display.y + display.height - h};
    for (const Frame& o : obstacles) {
        xs.push_back(o.right() + gap);
        xs.push_back(o.x - gap - w);
        ys.push_back(o.top() + gap);
        ys.push_back(o.y - gap - h);
    }
    std::optional<Frame> best;
    double bestDistance = 0;
    for (const double x : xs) {
        for (const double y : ys) {
            const Frame place{x, y, w, h};
            if (x < display.x || y < display.y || place.right() > display.x + display.width
                || place.top() > display.y + display.height)
                continue;
            const bool clear = std::none_of(obstacles.begin(), obstacles.end(), [&](const Frame& o) {
                // Each obstacle is widened by the gap on every side. A candidate built from an
                // obstacle's edge plus the gap then only touches it, which doesn't count as
                // overlap.
                return place.overlaps(Frame{o.x - gap, o.y - gap, o.width + 2 * gap, o.height + 2 * gap});
            });
            if (!clear)
                continue;
            const double distance = (x - wanted.x) * (x - wanted.x) + (y - wanted.y) * (y - wanted.y);
            // The strict comparison keeps the earlier candidate when two are equally far, so the
            // result depends only on the input order.
            if (!best || distance < bestDistance) {
                best = place;
                bestDistance = distance;
            }
        }
    }
    return best;
}

} // namespace

std::vector<DisplayBounds> DesktopLayoutPlanner::usableDisplays(const std::vector<DisplayBounds>& displays)
{
    std::vector<DisplayBounds> usable;
    std::copy_if(displays.begin(), displays.end(), std::back_inserter(usable), isUsable);
    return usable;
}

std::vector<ShelfPlacement> DesktopLayoutPlanner::defaults(const std::vector<DisplayBounds>& displays)
{
    const std::vector<DisplayBounds> usable = usableDisplays(displays);
    if (usable.empty())
        return {};
    const DisplayBounds& display = usable.front();
    const double X = display.x, Y = display.y, W = display.width, H = display.height;

    // The margin shrinks to a tenth of the width on displays narrower than 200, so the usable
    // width stays positive.
    const double mx = std::min(W / 10, maximumMargin);
    const double uw = W - 2 * mx;
    const double fit = std::floor(uw / columnWidth);
    // The limit is compared as a double before the cast, since a huge width wouldn't fit an int. A
    // width of 1440 leaves 1400, which fits 5 and is cut to 4 columns.
    const int columns = fit >= maximumColumns ? maximumColumns : std::max(static_cast<int>(fit), 1);
    // Division rounded up: 3 columns need 3 rows for 8 shelves.
    const int rows = (shelfCount + columns - 1) / columns;

    // The gap takes at most half of a column's share, so narrow displays still leave width for the
    // shelves.
    const double gx = std::min(uw / (2 * columns), maximumGap);
    // At least 1 but never wider than the display, which is why the display's width is applied
    // last. With 1400 usable and 4 columns this gives (1400 - 36) / 4 = 341.
    const double sw = std::min(std::max(std::min((uw - gx * (columns - 1)) / columns, maximumShelfWidth), 1.0), W);
    const double my = std::min(H / 10, maximumMargin);
    const double uh = H - 2 * my;
    const double gy = std::min(uh / (2 * rows), maximumGap);
    const double sh = std::min(std::max(std::min((uh - gy * (rows - 1)) / rows, maximumShelfHeight), 1.0), H);

    const double top = Y + H - my;
    // The outer maximum keeps the upper bound from falling below the lower one through rounding.
    const double maxX = std::max(X, X + W - sw);
    const double maxY = std::max(Y, Y + H - sh);

    std::vector<ShelfPlacement> placements;
    const std::vector<FileKind> kinds = FileKind::allCases();
    for (int i = 0; i < static_cast<int>(kinds.size()); ++i) {
        const int r = i / columns;
        const int k = i - columns * r;
        const double x = clamp(X + mx + (gx + sw) * k, X, maxX);
        // A row's bottom edge lies one shelf height below its top. On a display at y 0 and 900
        // high, shelves are 242 high and the rows start at 638 and 384.
        const double y = clamp(top - sh * (r + 1) - gy * r, Y, maxY);
        placements.push_back(ShelfPlacement{kinds[i], display.id, x, y, sw, sh, false, defaultIconSize});
    }
    return placements;
}

std::vector<ShelfPlacement> DesktopLayoutPlanner::reflow(const std::vector<ShelfPlacement>& placements,
                                                         const std::vector<DisplayBounds>& displays)
{
    const std::vector<DisplayBounds> usable = usableDisplays(displays);
    if (usable.empty())
        return {};

    std::vector<ShelfPlacement> kept;
    // Duplicates go before slots are assigned, so they don't use up a position in the default
    // grid.
    QSet<FileKind> seen;
    for (const ShelfPlacement& placement : placements) {
        if (!seen.contains(placement.kind)) {
            seen.insert(placement.kind);
            kept.push_back(placement);
        }
    }

    std::vector<ShelfPlacement> result;
    for (size_t n = 0; n < kept.size(); ++n) {
        const ShelfPlacement& p = kept[n];
        const auto match = std::find_if(usable.begin(), usable.end(),
                                        [&p](const DisplayBounds& d) { return d.id == p.displayID; });
        const bool same = match != usable.end();
        const DisplayBounds& D = same ? *match : usable.front();
        // The default slot of this position on the chosen display.
        const std::vector<ShelfPlacement> slots = defaults({D});
        // The display passed the filter, so its slots aren't empty; the remainder keeps the index
        // in range for any number of placements.
        const ShelfPlacement& slot = slots[n % slots.size()];

        // The display's size is applied after the minimum and wins over it: a display 150 wide
        // gets a shelf 150 wide, not 200.
        const double width = std::min(std::max(std::isfinite(p.width) ? p.width : slot.width, minimumWidth), D.width);
        const double height
            = std::min(std::max(std::isfinite(p.height) ? p.height : slot.height, minimumHeight), D.height);
        // A saved position means something only on its own display. A shelf moved to the fallback
        // display takes the slot's position but keeps its finite size, within the limits.
        double x = same && std::isfinite(p.x) ? p.x : slot.x;
        double y = same && std::isfinite(p.y) ? p.y : slot.y;
        const double iconSize
            = std::isfinite(p.iconSize) ? clamp(p.iconSize, minimumIconSize, maximumIconSize) : defaultIconSize;
        // Kept inside the display.
        x = std::min(std::max(D.x, D.x + D.width - width), std::max(D.x, x));
        // With a display from 0 to 900 and a height of 242, a saved y of 800 becomes 658 and one
        // of -50 becomes 0.
        y = std::min(std::max(D.y, D.y + D.height - height), std::max(D.y, y));

        result.push_back(ShelfPlacement{p.kind, D.id, x, y, width, height, p.collapsed, iconSize});
    }
    return result;
}

std::optional<std::vector<ShelfPlacement>> DesktopLayoutPlanner::makeRoom(const std::vector<ShelfPlacement>& layout,
                                                                          FileKind kind, const std::vector<FileKind>& shown,
                                                                          const std::vector<DisplayBounds>& displays)
{
    const auto isShown = [&shown](FileKind k) { return std::find(shown.begin(), shown.end(), k) != shown.end(); };
    const auto grown = std::find_if(layout.begin(), layout.end(), [kind](const ShelfPlacement& p) { return p.kind == kind; });
    // An empty list means nothing has to move, which callers must tell apart from the null result
    // for no room.
    if (grown == layout.end())
        return std::vector<ShelfPlacement>{};
    const std::vector<DisplayBounds> usable = usableDisplays(displays);
    const auto display = std::find_if(usable.begin(), usable.end(),
                                      [&grown](const DisplayBounds& d) { return d.id == grown->displayID; });
    if (display == usable.end())
        return std::vector<ShelfPlacement>{};

    // The shelves that stay put, and those the grown one covers, nearest to it first.
    std::vector<Frame> fixed{shownFrame(*grown)};
    std::vector<ShelfPlacement> covered;
    for (const ShelfPlacement& p : layout) {
        // Hidden shelves and those on other displays neither move nor block a place.
        if (p.kind == kind || p.displayID != display->id || !isShown(p.kind))
            continue;
        if (shownFrame(p).overlaps(fixed.front()))
            covered.push_back(p);
        else
            fixed.push_back(shownFrame(p));
    }
    if (covered.empty())
        return covered;
    // Distance is measured between top left corners, which collapsing doesn't change. The nearest
    // shelves choose first, and ties keep the layout's order.
    std::stable_sort(covered.begin(), covered.end(), [&fixed](const ShelfPlacement& a, const ShelfPlacement& b) {
        const auto distance = [&fixed](const ShelfPlacement& p) {
            const double dx = p.x - fixed.front().x;
            const double dy = p.y + p.height - fixed.front().top();
            return dx * dx + dy * dy;
        };
        return distance(a) < distance(b);
    });

    std::vector<ShelfPlacement> moved;
    for (ShelfPlacement p : covered) {
        const Frame before = shownFrame(p);
        // Covered shelves still waiting for their turn aren't obstacles, since they will leave
        // their places anyway.
        const std::optional<Frame> place = nearestFreePlace(before, *display, fixed, maximumGap);
        // All or nothing: moves already found are dropped with the result.
        if (!place)
            return std::nullopt;
        // A collapsed shelf's strip hangs from its expanded frame's top edge.
        p.x = place->x;
        // A strip 54 high placed at y 500 has its top at 554, so a shelf of height 242 gets y 312.
        p.y = place->y + place->height - p.height;
        // Later shelves must keep clear of this new place. Appending leaves the grown shelf at the
        // front.
        fixed.push_back(*place);
        moved.push_back(p);
    }
    return moved;
}

} // namespace dozi
