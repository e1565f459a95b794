#pragma once

#include <vector>

namespace dozi {

class DoziCollectionView;

// The collection as a list for assistive tools (and window tests): its children are the
// painted items, buttons with the item's label, the path as description, the selected state,
// the item's rectangle on screen and a press action.
struct CollectionAccessibility {
    // Installs the interface factory once.
    static void install();
    // The items changed: children made before are dropped.
    static void reloaded(DoziCollectionView* view);
    // A change of more items than this is not announced item by item.
    static constexpr int mostAnnouncedChanges = 64;
    static void selectionChanged(DoziCollectionView* view, const std::vector<int>& added,
                                 const std::vector<int>& removed);
};

} // namespace dozi
