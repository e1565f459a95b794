#pragma once

#include "desktop/DisplayBounds.h"
#include "desktop/ShelfPlacement.h"

#include <vector>

namespace dozi {

// Pure functions that place the desktop shelves: the default arrangement of the eight
// shelves on a display, and the repair of a saved layout against the displays connected
// now. Nothing fails: bad input is dropped or replaced, and with no usable display the
// result is empty.
class DesktopLayoutPlanner {
public:
    DesktopLayoutPlanner() = delete;

    // One placement per kind, in FileKind order, on the first usable display: rows filled
    // left to right from the top-left corner, a short last row left-aligned.
    static std::vector<ShelfPlacement> defaults(const std::vector<DisplayBounds>& displays);

    // At most one placement per kind (the first wins), each on a usable display and inside
    // it, in the order of the input; every value finite.
    static std::vector<ShelfPlacement> reflow(const std::vector<ShelfPlacement>& placements,
                                              const std::vector<DisplayBounds>& displays);

private:
    // The displays whose values and far edges are finite and whose size is positive, in
    // input order.
    static std::vector<DisplayBounds> usableDisplays(const std::vector<DisplayBounds>& displays);
};

} // namespace dozi
