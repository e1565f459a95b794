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

bool isUsable(const DisplayBounds& d)
{
    return std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.width) && std::isfinite(d.height)
        && d.width > 0 && d.height > 0 && std::isfinite(d.x + d.width) && std::isfinite(d.y + d.height);
}

double clamp(double value, double low, double high) { return std::min(high, std::max(low, value)); }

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

    const double mx = std::min(W / 10, maximumMargin);
    const double uw = W - 2 * mx;
    const double fit = std::floor(uw / columnWidth);
    const int columns = fit >= maximumColumns ? maximumColumns : std::max(static_cast<int>(fit), 1);
    const int rows = (shelfCount + columns - 1) / columns;

    const double gx = std::min(uw / (2 * columns), maximumGap);
    const double sw = std::min(std::max(std::min((uw - gx * (columns - 1)) / columns, maximumShelfWidth), 1.0), W);
    const double my = std::min(H / 10, maximumMargin);
    const double uh = H - 2 * my;
    const double gy = std::min(uh / (2 * rows), maximumGap);
    const double sh = std::min(std::max(std::min((uh - gy * (rows - 1)) / rows, maximumShelfHeight), 1.0), H);

    const double top = Y + H - my;
    const double maxX = std::max(X, X + W - sw);
    const double maxY = std::max(Y, Y + H - sh);

    std::vector<ShelfPlacement> placements;
    const std::vector<FileKind> kinds = FileKind::allCases();
    for (int i = 0; i < static_cast<int>(kinds.size()); ++i) {
        const int r = i / columns;
        const int k = i - columns * r;
        const double x = clamp(X + mx + (gx + sw) * k, X, maxX);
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
        const ShelfPlacement& slot = slots[n % slots.size()];

        const double width = std::min(std::max(std::isfinite(p.width) ? p.width : slot.width, minimumWidth), D.width);
        const double height
            = std::min(std::max(std::isfinite(p.height) ? p.height : slot.height, minimumHeight), D.height);
        double x = same && std::isfinite(p.x) ? p.x : slot.x;
        double y = same && std::isfinite(p.y) ? p.y : slot.y;
        const double iconSize
            = std::isfinite(p.iconSize) ? clamp(p.iconSize, minimumIconSize, maximumIconSize) : defaultIconSize;
        // Kept inside the display.
        x = std::min(std::max(D.x, D.x + D.width - width), std::max(D.x, x));
        y = std::min(std::max(D.y, D.y + D.height - height), std::max(D.y, y));

        result.push_back(ShelfPlacement{p.kind, D.id, x, y, width, height, p.collapsed, iconSize});
    }
    return result;
}

} // namespace dozi
