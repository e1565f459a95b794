#pragma once

#include <QList>

#include <optional>
#include <utility>

namespace dozi {

// The arithmetic of divider positions, free of widgets. A splitter of n children has n − 1
// dividers; fraction i is the far edge of child i over the splitter's length.
namespace SplitMath {

inline constexpr double sidebarMinimum = 184;
inline constexpr double sidebarIdeal = 224;
inline constexpr double sidebarMaximum = 280;

// From the children's sizes and the widths of the handles between them (handle i + 1 lies
// after child i); empty when the length is not positive or there are fewer than 2 children.
QList<double> fractions(const QList<int>& sizes, const QList<int>& handleWidths, int length);

// Where one divider goes: 0 for a value below 0 or not a number, the length for 1 or more,
// else length × fraction; raised to the minimum, then lowered to the maximum (the maximum wins).
int position(double fraction, int length, int minimum, int maximum);

// Whether fractions fit a splitter of that many children.
inline bool fits(const QList<double>& fractions, int childCount) { return fractions.size() == childCount - 1 && childCount >= 2; }

// The sidebar width to use when expanded, learned from what is stored (0 when nothing is),
// the sidebar's current width and the last completed mode (none before the first).
double learnedSidebarWidth(std::optional<bool> previousMode, bool expanded, double stored, double current,
                           double expandedWidth);

} // namespace SplitMath

} // namespace dozi
