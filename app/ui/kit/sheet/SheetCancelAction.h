#pragma once

namespace dozi {

// A sheet whose Escape key and window close button do what one of its own buttons does (its
// Cancel, Stop or Done), rather than simply closing it. A sheet without one closes.
class SheetCancelAction {
public:
    virtual ~SheetCancelAction() = default;
    // False while that button is disabled: the key then does nothing.
    virtual bool cancelActionEnabled() const = 0;
    virtual void performCancelAction() = 0;
};

} // namespace dozi
