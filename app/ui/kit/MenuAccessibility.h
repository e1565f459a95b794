#pragma once

namespace dozi {

// A popup menu is no child of the application in the accessibility tree: while a tool
// button's menu is open, the button lists it as its child, so a screen reader (and a test)
// finds the menu's items by name.
struct MenuAccessibility {
    // Idempotent; installs the factory for tool buttons that carry a menu.
    static void install();
};

} // namespace dozi
