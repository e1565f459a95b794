#pragma once

#include "state/desktop/DesktopController.h"
#include "ui/desktop/ShelfWindow.h"

#include <QPointer>

#include <functional>
#include <map>

namespace dozi {

// The shelf windows of the controller: one ShelfWindow per kind, hosting a DesktopShelfView.
class QtShelfWindows : public ShelfWindows {
public:
    // `seams` makes each window's platform hooks (the real ones unless a test gives others).
    explicit QtShelfWindows(std::function<ShelfWindow::Seams()> seams = ShelfWindow::platformSeams,
                            std::optional<QString> unavailable = std::nullopt);
    ~QtShelfWindows() override;

    std::optional<QString> unavailableReason() const override { return unavailable_; }
    void make(FileKind kind, MoveFinished onUserMoveFinished) override;
    bool has(FileKind kind) const override;
    void applyPlacementFrame(FileKind kind, const ShelfPlacement& placement, bool reconcileFrames) override;
    bool needsContent(FileKind kind, const ShelfPlacement& placement) const override;
    void host(FileKind kind, const ShelfPlacement& placement, DesktopController& controller, AppModel& model) override;
    void show(FileKind kind) override;
    void hide(FileKind kind) override;
    void releaseAll() override;
    bool isActive() const override;

    ShelfWindow* window(FileKind kind) const;
    // How many shelf views were built (a view is rebuilt only when its placement changed).
    int hostedCount() const { return hosted_; }

private:
    std::function<ShelfWindow::Seams()> seams_;
    std::optional<QString> unavailable_;
    std::map<FileKind, QPointer<ShelfWindow>> windows_;
    int hosted_ = 0;
};

} // namespace dozi
