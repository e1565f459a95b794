#pragma once

namespace dozi {

class AppModel;

// What the menus know of focus when they are evaluated or an item is chosen.
struct FocusState {
    // The shelves' model while one of their windows is key (the shelves publish it).
    AppModel* shelfModel = nullptr;
    // The model of the focused file window.
    AppModel* focused = nullptr;
    // The model of the file window that was last active.
    AppModel* active = nullptr;
};

// The two models the menus act on: window operations go to `manager`, file commands to
// `commandTarget`. The shelves' model receives file commands only, never window operations.
struct CommandTargets {
    AppModel* manager = nullptr;
    AppModel* commandTarget = nullptr;
    bool shelfKey = false;

    static CommandTargets resolve(const FocusState& focus);
};

} // namespace dozi
