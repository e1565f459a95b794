/*
 * Maps a window command to its menu item, reads that item's keys and formats them for tooltips.
 */
#include "ui/standins/MenuShortcuts.h"

#include "state/MenuRules.h"

namespace dozi {

QKeySequence MenuShortcuts::sequence(Command command)
{
    // Used only if the command matches no case below.
    MenuItem item = MenuItem::newTab;
    switch (command) {
    case Command::toggleSidebar: item = MenuItem::sidebar; break;
    case Command::back: item = MenuItem::back; break;
    case Command::forward: item = MenuItem::forward; break;
    case Command::toggleSplit: item = MenuItem::toggleSplit; break;
    case Command::showInspector: item = MenuItem::showInspector; break;
    case Command::newTab: item = MenuItem::newTab; break;
    }
    // The menu bar's own table, so tooltips follow any remapping there.
    const QStringList keys = MenuRules::spec(item).shortcuts;
    // Only the first of an item's shortcuts is used; an item without any gives an empty sequence.
    return keys.isEmpty() ? QKeySequence() : QKeySequence::fromString(keys.front(), QKeySequence::PortableText);
}

QString MenuShortcuts::tooltip(const QString& title, Command command)
{
    const QString keys = sequence(command).toString(QKeySequence::NativeText);
    // "Back" with Alt+Left becomes "Back (Alt+Left)"; without keys the title stands alone.
    return keys.isEmpty() ? title : title + QStringLiteral(" (") + keys + QStringLiteral(")");
}

} // namespace dozi
