#include "ui/kit/WindowFront.h"

#include <QWidget>

namespace dozi {

void WindowFront::bring(QWidget* window)
{
    if (!window)
        return;
    // Only the minimised state goes: a maximised window stays maximised.
    if (window->windowState() & Qt::WindowMinimized)
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace dozi
