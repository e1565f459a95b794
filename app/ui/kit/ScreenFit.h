#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

namespace dozi {

// Keeps windows and sheets inside the screen they open on: a default, restored or fixed size
// larger than the screen's available area (a laptop screen, a monitor unplugged since the size
// was saved) is cut to it, frame included, and the window is moved into view.
struct ScreenFit {
    // The available area of the screen the window opens on (its parent's, else the primary).
    static QRect available(const QWidget* window);
    // The window manager's frame around a client area: known once a top-level window has been
    // framed, until then room for a title bar.
    static QMargins decoration();
    // The largest client size within `wanted` that fits `available` with its frame.
    static QSize fitted(QSize wanted, const QRect& available, const QMargins& decoration);
    // A frame rectangle cut to `available` and moved inside it.
    static QRect inside(QRect frame, const QRect& available);
    // The largest client area a window can have on the screen it opens on, its frame taken
    // off; empty where no screen is known (offscreen).
    static QSize room(const QWidget* window);
    // `wanted` cut to the window's room: a minimum size that never holds a window larger than
    // its screen.
    static QSize yielding(QSize wanted, const QWidget* window);

    // Resizes the window to `wanted`, cut to its screen.
    static void resizeWithin(QWidget* window, QSize wanted);
    // Fixes the widget's size at `wanted`, cut to the screen its window opens on.
    static void fixSizeWithin(QWidget* widget, QSize wanted);
    // Cuts the content of a window that takes its size from its content (a sheet) to the
    // room of `window`'s screen: its fixed, minimum and maximum sizes alike.
    static void boundWithin(QWidget* content, const QWidget* window);
    // Cuts and moves the window into its screen now, and again once it is shown and the window
    // manager has framed it.
    static void keepInside(QWidget* window);
};

} // namespace dozi
