#pragma once

#include "smartreview/FinderTrashController.h"

#include <QFuture>

class QMessageBox;
class QWidget;

namespace dozi {

class DoziServices;

// The desktop side of the Empty Trash hand-off: its two questions as window-modal warnings
// and the Trash folder shown in a new Dozi window.
struct FinderTrashPresenter {
    // Opens the question over `parent` (the active window when none) and answers once it is
    // closed: true only for the second button; Return, Escape and closing answer no.
    static QFuture<bool> present(const FinderTrashAlert& alert, QWidget* parent = nullptr);
    // The box `present` shows, not yet opened (tests look at it).
    static QMessageBox* makeBox(const FinderTrashAlert& alert, QWidget* parent);
    // Installs both into the shared controller.
    static void install(DoziServices* services);
};

} // namespace dozi
