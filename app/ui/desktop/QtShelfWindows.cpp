#include "ui/desktop/QtShelfWindows.h"

#include "state/application/DoziAppearanceController.h"
#include "ui/desktop/DesktopShelfView.h"

#include <QApplication>

namespace dozi {

QtShelfWindows::QtShelfWindows(std::function<ShelfWindow::Seams()> seams, std::optional<QString> unavailable)
    : seams_(std::move(seams)), unavailable_(std::move(unavailable))
{
}

QtShelfWindows::~QtShelfWindows()
{
    for (auto& [kind, window] : windows_)
        delete window.data();
}

ShelfWindow* QtShelfWindows::window(FileKind kind) const
{
    auto it = windows_.find(kind);
    return it == windows_.end() ? nullptr : it->second.data();
}

void QtShelfWindows::make(FileKind kind, MoveFinished onUserMoveFinished)
{
    auto* made = new ShelfWindow(kind, seams_());
    made->onUserMoveFinished = [onUserMoveFinished](ShelfWindow& window) {
        if (onUserMoveFinished)
            onUserMoveFinished(window.kind(), window.shelfFrame(), window.lastPlacement);
    };
    if (DoziAppearanceController* appearance = DoziAppearanceController::shared())
        appearance->apply(made);
    windows_[kind] = made;
}

bool QtShelfWindows::has(FileKind kind) const { return window(kind) != nullptr; }

void QtShelfWindows::applyPlacementFrame(FileKind kind, const ShelfPlacement& placement, bool reconcileFrames)
{
    if (ShelfWindow* shelf = window(kind))
        shelf->applyPlacementFrame(placement, reconcileFrames);
}

bool QtShelfWindows::needsContent(FileKind kind, const ShelfPlacement& placement) const
{
    ShelfWindow* shelf = window(kind);
    return shelf && (!shelf->hasContent() || shelf->lastPlacement != placement);
}

void QtShelfWindows::host(FileKind kind, const ShelfPlacement& placement, DesktopController& controller,
                          AppModel& model)
{
    ShelfWindow* shelf = window(kind);
    if (!shelf)
        return;
    shelf->setContent(new DesktopShelfView(&controller, &model, kind, placement, shelf->translucent()));
    shelf->lastPlacement = placement;
    ++hosted_;
}

void QtShelfWindows::show(FileKind kind)
{
    if (ShelfWindow* shelf = window(kind))
        shelf->showShelf();
}

void QtShelfWindows::hide(FileKind kind)
{
    if (ShelfWindow* shelf = window(kind))
        shelf->hideShelf();
}

void QtShelfWindows::releaseAll()
{
    for (auto& [kind, shelf] : windows_) {
        if (!shelf)
            continue;
        shelf->hideShelf();
        // Later: the shelf's own menu may be what switched the shelves off.
        shelf->deleteLater();
    }
    windows_.clear();
}

bool QtShelfWindows::isActive() const
{
    QWidget* active = QApplication::activeWindow();
    return active && qobject_cast<ShelfWindow*>(active);
}

} // namespace dozi
