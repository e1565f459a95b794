#pragma once

// The key sequences of the menu commands whose shortcuts the window's tooltips name, read
// from the menu bar's table.

#include <QKeySequence>
#include <QString>

namespace dozi {

struct MenuShortcuts {
    enum class Command { toggleSidebar, back, forward, toggleSplit, showInspector, newTab };

    static QKeySequence sequence(Command command);
    // "Title (shortcut)", the shortcut as the desktop writes it.
    static QString tooltip(const QString& title, Command command);
};

} // namespace dozi
