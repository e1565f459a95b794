#include "ui/standins/MenuShortcuts.h"

namespace dozi {

QKeySequence MenuShortcuts::sequence(Command command)
{
    switch (command) {
    case Command::toggleSidebar:
        return QKeySequence(Qt::ALT | Qt::CTRL | Qt::Key_S);
    case Command::back:
        return QKeySequence(Qt::CTRL | Qt::Key_BracketLeft);
    case Command::forward:
        return QKeySequence(Qt::CTRL | Qt::Key_BracketRight);
    case Command::toggleSplit:
        return QKeySequence(Qt::META | Qt::CTRL | Qt::Key_S);
    case Command::showInspector:
        return QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_P);
    case Command::newTab:
        return QKeySequence(Qt::CTRL | Qt::Key_T);
    }
    return {};
}

QString MenuShortcuts::tooltip(const QString& title, Command command)
{
    const QString keys = sequence(command).toString(QKeySequence::NativeText);
    return keys.isEmpty() ? title : title + QStringLiteral(" (") + keys + QStringLiteral(")");
}

} // namespace dozi
