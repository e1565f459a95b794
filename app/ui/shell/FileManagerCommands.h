#pragma once

#include "state/commands/CommandTargets.h"
#include "state/commands/MenuRules.h"
#include "state/commands/EditResponder.h"

#include <QObject>
#include <QPointer>

#include <array>
#include <functional>
#include <optional>

class QAction;
class QMenu;
class QMenuBar;
class QUrl;
class QWidget;

namespace dozi {

class AppModel;
class DoziServices;

// The menu bar's commands after the "Dozi" menu, one per process: one action per item, shown
// in every file window's menu bar. Titles and enabled states follow the focused model; every
// action reads its targets again when chosen.
class FileManagerCommands : public QObject {
    Q_OBJECT

public:
    explicit FileManagerCommands(DoziServices* services, QObject* parent = nullptr);
    ~FileManagerCommands() override;

    // Adds File, Edit, View, "Workspaces", "Go" and "Files" to a file window's bar.
    void addMenus(QMenuBar* bar);
    QAction* action(MenuItem item) const { return actions_[size_t(item)]; }
    // An action of another menu whose shortcut also works while a shelf is the key window.
    void addShelfAction(QAction* action);

    // The targets as focus stands now.
    CommandTargets targets() const;
    // Recomputes every title and enabled state now.
    void update();

    // Where focus is read from (the application's by default).
    std::function<QWidget*()> activeWindow;
    std::function<QWidget*()> focusWidget;

    // Saving and restoring a window session.
    static inline const QString sessionName = QStringLiteral("window");

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void trigger(MenuItem item);
    void runWindowAction(MenuItem item, AppModel& model);
    void view(AppModel& model, int mode);
    void openLocation(const std::optional<QUrl>& folder, const CommandTargets& targets);
    void edit(EditAction action);
    bool editEnabled(EditAction action) const;
    void scheduleUpdate();
    void followFocus();
    // The widget the edit commands act on.
    QWidget* commandFocus() const;

    QPointer<DoziServices> services_;
    std::array<QAction*, menuItemCount> actions_{};
    QList<QPointer<QAction>> shelfActions_;
    // The focus before the menu bar took it (a menu closed with Escape leaves it there).
    QPointer<QWidget> workFocus_;
    QPointer<AppModel> observed_;
    QMetaObject::Connection observation_;
    bool updateQueued_ = false;
};

} // namespace dozi
