#pragma once

#include "state/commands/FileCommand.h"

#include <QObject>

namespace dozi {

// The command a context-menu item sends, held by the item (a child of its action).
class CommandBox : public QObject {
    Q_OBJECT

public:
    CommandBox(FileCommand command, QObject* item) : QObject(item), command(std::move(command)) {}
    CommandBox() = delete;

    const FileCommand command;

    // The box an item holds, or none.
    static const CommandBox* of(const QObject* item)
    {
        return item ? item->findChild<CommandBox*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    }
};

} // namespace dozi
