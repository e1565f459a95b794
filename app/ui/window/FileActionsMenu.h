#pragma once

#include "ui/window/MainWindowView.h"

#include <QMenu>
#include <QPointer>

namespace dozi {


// The toolbar's "File actions" menu: eleven entries whose enabled states are computed each
// time it opens, from the selection and whether a workspace page is shown.
class FileActionsMenu : public QMenu {
    Q_OBJECT

public:
    explicit FileActionsMenu(MainWindowView* window, QWidget* parent = nullptr);
    // Recomputes the enabled states (done when the menu is about to show).
    void refreshStates();
    QAction* item(const QString& title) const;

private:
    QPointer<MainWindowView> window_;
};

} // namespace dozi
