#include "state/window/SplitMath.h"

#include <algorithm>
#include <cmath>

namespace dozi::SplitMath {

QList<double> fractions(const QList<int>& sizes, const QList<int>& handleWidths, int length)
{
    // A splitter whose panes have no size yet has not laid them out: nothing to learn from it.
    if (length <= 0 || sizes.size() < 2 || std::all_of(sizes.begin(), sizes.end(), [](int size) { return size == 0; }))
        return {};
    QList<double> result;
    double edge = 0;
    for (qsizetype i = 0; i + 1 < sizes.size(); ++i) {
        if (i > 0)
            edge += i < handleWidths.size() ? handleWidths[i] : 0;
        edge += sizes[i];
        result.append(edge / length);
    }
    return result;
}

int position(double fraction, int length, int minimum, int maximum)
{
    double at;
    if (std::isnan(fraction) || fraction < 0)
        at = 0;
    else if (fraction >= 1)
        at = length;
    else
        at = length * fraction;
    int result = int(std::lround(at));
    result = std::max(result, minimum);
    result = std::min(result, maximum);
    return result;
}

double learnedSidebarWidth(std::optional<bool> previousMode, bool expanded, double stored, double current,
                           double expandedWidth)
{
    if (!previousMode) {
        if (stored >= sidebarMinimum)
            return std::min(stored, sidebarMaximum);
        if (expanded && current >= sidebarMinimum)
            return std::min(current, sidebarMaximum);
        return expandedWidth;
    }
    if (*previousMode && current >= sidebarMinimum)
        return std::min(current, sidebarMaximum);
    return expandedWidth;
}

} // namespace dozi::SplitMath
