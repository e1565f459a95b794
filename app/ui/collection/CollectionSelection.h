#pragma once

#include "state/window/PositionSet.h"

namespace dozi {

// The collection's selected items as one bit per flat position, with the anchor a Shift
// extension starts from and the current item. The pane takes the bits as they are when the
// flat order is its display order.
class CollectionSelection : public PositionSet {
public:
    // Empties the selection over `size` items; no anchor, no current item.
    void resize(int size)
    {
        PositionSet::resize(size);
        anchor = -1;
        current = -1;
    }

    int anchor = -1;
    int current = -1;

    // The bits only: anchor and current item are where the keyboard is, not what is selected.
    bool operator==(const CollectionSelection& other) const
    {
        return static_cast<const PositionSet&>(*this) == other;
    }
};

} // namespace dozi
