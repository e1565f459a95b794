#include "ui/kit/MenuShortcuts.h"

#include "state/commands/MenuRules.h"

namespace dozi {

namespace {

MenuItem menuItem(MenuShortcuts::Command command)
{
    using Command = MenuShortcuts::Command;
    switch (command) {
    case Command::toggleSidebar:
        return MenuItem::sidebar;
    case Command::back:
        return MenuItem::back;
    case Command::forward:
        return MenuItem::forward;
    case Command::toggleSplit:
        return MenuItem::toggleSplit;
    case Command::showInspector:
        return MenuItem::showInspector;
    case Command::newTab:
        return MenuItem::newTab;
    }
    return MenuItem::back;
}

} // namespace

QKeySequence MenuShortcuts::sequence(Command command)
{
    const QStringList& keys = MenuRules::entry(menuItem(command)).shortcuts;
    return keys.isEmpty() ? QKeySequence() : QKeySequence::fromString(keys.front(), QKeySequence::PortableText);
}

QString MenuShortcuts::tooltip(const QString& title, Command command)
{
    const QString keys = sequence(command).toString(QKeySequence::NativeText);
    return keys.isEmpty() ? title : title + QStringLiteral(" (") + keys + QStringLiteral(")");
}

} // namespace dozi
