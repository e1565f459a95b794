#include "ui/window/FileActionsMenu.h"

#include "state/window/AppModel.h"
#include "ui/window/MainWindowView.h"

namespace dozi {

namespace {

const char* const needsSelection = "dozi.needsSelection";
const char* const needsFolders = "dozi.needsFolders";

} // namespace

FileActionsMenu::FileActionsMenu(MainWindowView* window, QWidget* parent) : QMenu(parent), window_(window)
{
    setAccessibleName(QStringLiteral("File actions"));
    using Kind = FileCommand::Kind;
    auto command = [this](const QString& title, Kind kind, const char* condition) {
        QAction* action = addAction(title, this, [this, kind] {
            if (window_ && window_->app())
                window_->app()->perform(FileCommand::make(kind));
        });
        if (condition)
            action->setProperty(condition, true);
    };
    auto sheet = [this](const QString& title, AppSheet value) {
        addAction(title, this, [this, value] {
            if (window_ && window_->app())
                window_->app()->setSheet(value);
        });
    };
    command(QStringLiteral("New Folder…"), Kind::newFolder, needsFolders);
    command(QStringLiteral("Open Selected"), Kind::open, needsSelection);
    command(QStringLiteral("Preview"), Kind::preview, needsSelection);
    addSeparator();
    command(QStringLiteral("Copy"), Kind::copy, needsSelection);
    command(QStringLiteral("Paste"), Kind::paste, nullptr);
    command(QStringLiteral("Move Copied Items Here"), Kind::movePaste, nullptr);
    command(QStringLiteral("Rename…"), Kind::rename, needsSelection);
    addSeparator();
    sheet(QStringLiteral("Connect to Server…"), AppSheet::connect);
    sheet(QStringLiteral("Quick Actions…"), AppSheet::commands);
    connect(this, &QMenu::aboutToShow, this, &FileActionsMenu::refreshStates);
}

void FileActionsMenu::refreshStates()
{
    if (!window_ || !window_->app())
        return;
    const bool workspace = window_->selectedWorkspace().has_value();
    const bool selected = !workspace && !window_->app()->selectedEntries().empty();
    for (QAction* action : actions()) {
        if (action->property(needsSelection).toBool())
            action->setEnabled(selected);
        else if (action->property(needsFolders).toBool())
            action->setEnabled(!workspace);
    }
}

QAction* FileActionsMenu::item(const QString& title) const
{
    for (QAction* action : actions())
        if (action->text() == title)
            return action;
    return nullptr;
}

} // namespace dozi
