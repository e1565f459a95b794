#pragma once

namespace dozi {

// The Edit menu's standard actions, sent to the focused control.
enum class EditAction { undo, redo, cut, copy, paste, selectAll };

// A control that answers the Edit menu itself (a pane's list); text fields answer through
// their own slots.
class EditResponder {
public:
    virtual ~EditResponder() = default;
    virtual bool canEdit(EditAction action) const = 0;
    virtual void edit(EditAction action) = 0;
};

} // namespace dozi
