#pragma once

#include "desktop/ShelfPlacement.h"
#include "model/FileKind.h"
#include "state/desktop/DesktopController.h"

#include <QRect>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

namespace dozi {

// One desktop shelf: a frameless top-level window above the wallpaper and below normal
// windows, on every workspace and outside task lists. It takes focus, is hidden rather
// than closed, and is no file window. Frames are in the planner's space.
class ShelfWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr double collapsedHeight = 54;
    static constexpr std::chrono::milliseconds buttonPoll{50};

    // "Dozi Desktop · <title>"
    static QString title(FileKind kind);
    // The window frame of a placement: a collapsed shelf shrinks to a 54-point strip (or
    // stays smaller) under the expanded frame's top edge.
    static ShelfFrame frameFor(const ShelfPlacement& placement);

    // Platform hooks, replaceable by tests: the window manager's move (false when there is
    // none), the primary button's state, and the X11 hints run before each show.
    struct Seams {
        std::function<bool(ShelfWindow&)> nativeDrag;
        std::function<bool()> mouseButtonDown;
        std::function<void(ShelfWindow&)> beforeShow;
        bool translucent = false;
    };
    static Seams platformSeams();

    ShelfWindow(FileKind kind, Seams seams);
    ~ShelfWindow() override;

    FileKind kind() const { return kind_; }
    std::optional<ShelfPlacement> lastPlacement;
    std::function<void(ShelfWindow&)> onUserMoveFinished;
    bool isUserDragging() const { return isUserDragging_; }
    bool translucent() const { return seams_.translucent; }
    bool hasContent() const { return content_ != nullptr; }
    QWidget* content() const { return content_; }
    // Replaces the content (the old one is deleted).
    void setContent(QWidget* content);

    void applyPlacementFrame(const ShelfPlacement& placement, bool reconcileFrames);
    ShelfFrame shelfFrame() const;
    void setShelfFrame(const ShelfFrame& frame);
    // Starts a user drag at the pointer's global position; the drag region calls it on a press.
    void performShelfDrag(const QPoint& pressedAt);
    // The pointer moved during a drag: hands the move to the window manager once it leaves the
    // press, or moves the window itself where there is none.
    void followPointer(const QPoint& globalPosition);
    void cancelUserDrag();
    // Hints, then show; hide cancels a drag first.
    void showShelf();
    void hideShelf();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void poll();
    void finishDrag();

    FileKind kind_;
    Seams seams_;
    QWidget* content_ = nullptr;
    bool isUserDragging_ = false;
    std::optional<QRect> deferredLayoutFrame_;
    QRect dragStart_;
    // A drag starts pressed and becomes the window manager's or our own once the pointer moves.
    enum class DragMode { none, pressed, native, manual };
    DragMode dragMode_ = DragMode::none;
    QPoint pressedAt_;
    bool releaseSeen_ = false;
    QTimer poll_;
};

} // namespace dozi
