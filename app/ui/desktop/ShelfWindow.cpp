#include "ui/desktop/ShelfWindow.h"

#include "platform/DesktopWindowPolicy.h"
#include "platform/X11ShelfHints.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace dozi {

QString ShelfWindow::title(FileKind kind) { return QStringLiteral("Dozi Desktop · ") + kind.title(); }

ShelfFrame ShelfWindow::frameFor(const ShelfPlacement& placement)
{
    const double height = placement.collapsed ? std::min(placement.height, collapsedHeight) : placement.height;
    return ShelfFrame{placement.x, placement.y + placement.height - height, placement.width, height};
}

ShelfWindow::Seams ShelfWindow::platformSeams()
{
    Seams seams;
    seams.nativeDrag = [](ShelfWindow& window) {
        return window.windowHandle() && window.windowHandle()->startSystemMove();
    };
    seams.mouseButtonDown = [] {
        if (std::optional<bool> down = X11ShelfHints::primaryButtonDown())
            return *down;
        return bool(QGuiApplication::mouseButtons() & Qt::LeftButton);
    };
    seams.beforeShow = [](ShelfWindow& window) { X11ShelfHints::apply(window.winId()); };
    seams.translucent = X11ShelfHints::compositing();
    return seams;
}

ShelfWindow::ShelfWindow(FileKind kind, Seams seams)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint),
      kind_(kind),
      seams_(std::move(seams))
{
    setWindowTitle(title(kind));
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Shown without taking the focus (user time 0): switching the shelves on leaves the
    // keyboard where the person was.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground, seams_.translucent);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The placement decides the size, never the content's minimum (a collapsed shelf is a
    // 54-point strip even while the expanded content is still being replaced).
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    // An X11 window cannot be 0 × 0: made 1 × 1, framed before the first show.
    resize(1, 1);
    poll_.setInterval(buttonPoll);
    connect(&poll_, &QTimer::timeout, this, &ShelfWindow::poll);
}

ShelfWindow::~ShelfWindow() = default;

void ShelfWindow::setContent(QWidget* content)
{
    if (content_) {
        // Out of the layout at once: until it is deleted it would share the window's height
        // with its successor.
        layout()->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
    }
    content_ = content;
    if (content)
        layout()->addWidget(content);
}

ShelfFrame ShelfWindow::shelfFrame() const
{
    return DesktopWindowPolicy::toPlanner(geometry(), DesktopWindowPolicy::primaryGeometry());
}

void ShelfWindow::setShelfFrame(const ShelfFrame& frame)
{
    setGeometry(DesktopWindowPolicy::toScreen(frame, DesktopWindowPolicy::primaryGeometry()));
}

void ShelfWindow::applyPlacementFrame(const ShelfPlacement& placement, bool reconcileFrames)
{
    if (!reconcileFrames && lastPlacement == placement && hasContent())
        return;
    const QRect frame = DesktopWindowPolicy::toScreen(frameFor(placement), DesktopWindowPolicy::primaryGeometry());
    if (isUserDragging_) {
        deferredLayoutFrame_ = frame;
        return;
    }
    setGeometry(frame);
}

void ShelfWindow::performShelfDrag(const QPoint& pressedAt)
{
    cancelUserDrag();
    dragStart_ = geometry();
    isUserDragging_ = true;
    pressedAt_ = pressedAt;
    dragMode_ = DragMode::pressed;
    poll_.start();
}

void ShelfWindow::followPointer(const QPoint& globalPosition)
{
    if (!isUserDragging_)
        return;
    if (dragMode_ == DragMode::pressed) {
        // The window manager's move starts only once the pointer moves: a move asked for
        // after a quick click would wait for a release that already happened, holding the
        // pointer and keyboard, and take the shelf along to the next workspace.
        if ((globalPosition - pressedAt_).manhattanLength() < QApplication::startDragDistance())
            return;
        dragMode_ = seams_.nativeDrag && seams_.nativeDrag(*this) ? DragMode::native : DragMode::manual;
    }
    if (dragMode_ == DragMode::manual)
        move(dragStart_.topLeft() + (globalPosition - pressedAt_));
}

void ShelfWindow::poll()
{
    if (seams_.mouseButtonDown && seams_.mouseButtonDown())
        return;
    finishDrag();
}

void ShelfWindow::finishDrag()
{
    poll_.stop();
    isUserDragging_ = false;
    dragMode_ = DragMode::none;
    if (std::optional<QRect> deferred = std::exchange(deferredLayoutFrame_, std::nullopt)) {
        setGeometry(*deferred);
        return;
    }
    if (geometry() != dragStart_ && onUserMoveFinished)
        onUserMoveFinished(*this);
}

void ShelfWindow::cancelUserDrag()
{
    poll_.stop();
    isUserDragging_ = false;
    dragMode_ = DragMode::none;
    deferredLayoutFrame_.reset();
}

void ShelfWindow::showShelf()
{
    if (isVisible())
        return;
    // The native window exists (winId) before the hints are written.
    if (seams_.beforeShow) {
        (void)winId();
        seams_.beforeShow(*this);
    }
    show();
}

void ShelfWindow::hideShelf()
{
    cancelUserDrag();
    hide();
}

void ShelfWindow::closeEvent(QCloseEvent* event)
{
    cancelUserDrag();
    QWidget::closeEvent(event);
}

} // namespace dozi
