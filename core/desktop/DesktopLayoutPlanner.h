#pragma once

#include "desktop/DisplayBounds.h"
#include "desktop/ShelfPlacement.h"

#include <optional>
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

    // Room for the kind's shelf where a reflowed `layout` has it: every other shelf of `shown`
    // on its display that it covers moves to the free place nearest to where it was, clear of
    // the display's edges and of every shown shelf. The moved placements, each with its new x
    // and y (none when nothing is covered); nothing at all when no free place is left for one.
    // A collapsed shelf covers only its header strip, below its expanded frame's top edge.
    static std::optional<std::vector<ShelfPlacement>> makeRoom(const std::vector<ShelfPlacement>& layout, FileKind kind,
                                                               const std::vector<FileKind>& shown,
                                                               const std::vector<DisplayBounds>& displays);

private:
    // The displays whose values and far edges are finite and whose size is positive, in
    // input order.
    static std::vector<DisplayBounds> usableDisplays(const std::vector<DisplayBounds>& displays);
};

} // namespace dozi
