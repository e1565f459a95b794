#include "ui/kit/ScreenFit.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace dozi {

namespace {

// Room for a title bar and borders before any window has been framed.
const QMargins assumedDecoration(4, 32, 4, 4);
// The size a window asked for, and the size it was last cut to.
const char* const wantedProperty = "doziWantedSize";
const char* const fittedProperty = "doziFittedSize";

QMargins frameOf(const QWidget* window)
{
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
            frame.bottom() - client.bottom()};
}

bool framed(const QWidget* window)
{
    return window->isVisible() && window->frameGeometry() != window->geometry();
}

void fitNow(QWidget* window)
{
    const QRect room = ScreenFit::available(window);
    if (room.isEmpty())
        return;
    const QMargins margins = framed(window) ? frameOf(window) : ScreenFit::decoration();
    // A window cut to the screen before its frame was known is cut again from the size it
    // asked for, now that the frame is known, unless it was resized since.
    QSize base = window->size();
    const QVariant wanted = window->property(wantedProperty);
    if (wanted.isValid() && window->size() == window->property(fittedProperty).toSize())
        base = wanted.toSize();
    const QSize size = ScreenFit::fitted(base, room, margins)
                           .expandedTo(window->minimumSize())
                           .boundedTo(window->maximumSize());
    if (size != window->size())
        window->resize(size);
    if (wanted.isValid())
        window->setProperty(fittedProperty, size);
    // A window not shown yet is placed by the window manager, which keeps it in view.
    if (!window->isVisible())
        return;
    const QRect frame(window->pos(), size.grownBy(margins));
    const QRect moved = ScreenFit::inside(frame, room);
    if (moved.topLeft() != frame.topLeft())
        window->move(moved.topLeft());
}

// Fits the window again once it is shown and framed: the window manager places a window and
// reports its frame only after it is mapped.
class FitWatcher : public QObject {
public:
    explicit FitWatcher(QWidget* window) : QObject(window), window_(window) { window->installEventFilter(this); }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            for (const int delay : {0, 250, 1000})
                QTimer::singleShot(delay, this, [this] {
                    if (window_ && window_->isVisible() && !window_->isMaximized() && !window_->isFullScreen())
                        fitNow(window_);
                });
        }
        return false;
    }

private:
    QPointer<QWidget> window_;
};

} // namespace

QRect ScreenFit::available(const QWidget* window)
{
    // The offscreen platform's screen is a fixed stand-in, not one a window opens on.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        return {};
    const QWidget* top = window ? window->window() : nullptr;
    QScreen* screen = nullptr;
    if (top && top->parentWidget())
        screen = top->parentWidget()->window()->screen();
    else if (top)
        screen = top->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QMargins ScreenFit::decoration()
{
    for (QWidget* shown : QApplication::topLevelWidgets())
        if (framed(shown)) {
            const QMargins margins = frameOf(shown);
            if (margins.top() > 0 && margins.top() < 100)
                return margins;
        }
    return assumedDecoration;
}

QSize ScreenFit::fitted(QSize wanted, const QRect& available, const QMargins& decoration)
{
    if (available.isEmpty())
        return wanted;
    const QSize room = available.size().shrunkBy(decoration);
    return wanted.boundedTo(room.expandedTo(QSize(1, 1)));
}

QRect ScreenFit::inside(QRect frame, const QRect& available)
{
    if (available.isEmpty())
        return frame;
    frame.setSize(frame.size().boundedTo(available.size()));
    frame.moveLeft(std::clamp(frame.left(), available.left(), available.right() + 1 - frame.width()));
    frame.moveTop(std::clamp(frame.top(), available.top(), available.bottom() + 1 - frame.height()));
    return frame;
}

QSize ScreenFit::room(const QWidget* window)
{
    const QRect screen = available(window);
    if (screen.isEmpty())
        return {};
    return screen.size().shrunkBy(decoration()).expandedTo(QSize(1, 1));
}

QSize ScreenFit::yielding(QSize wanted, const QWidget* window)
{
    const QSize within = room(window);
    return within.isEmpty() ? wanted : wanted.boundedTo(within);
}

void ScreenFit::boundWithin(QWidget* content, const QWidget* window)
{
    const QSize within = room(window);
    if (within.isEmpty())
        return;
    content->setMinimumSize(content->minimumSize().boundedTo(within));
    content->setMaximumSize(content->maximumSize().boundedTo(within));
}

void ScreenFit::resizeWithin(QWidget* window, QSize wanted)
{
    const QSize size = yielding(wanted, window).expandedTo(window->minimumSize());
    window->resize(size);
    window->setProperty(wantedProperty, wanted);
    window->setProperty(fittedProperty, size);
}

void ScreenFit::fixSizeWithin(QWidget* widget, QSize wanted)
{
    widget->setFixedSize(yielding(wanted, widget));
}

void ScreenFit::keepInside(QWidget* window)
{
    fitNow(window);
    new FitWatcher(window);
}

} // namespace dozi
