#pragma once

#include "AppModelFixture.h"

#include "ui/window/MainWindowView.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace dozi::test {

// A window model on the real store and engine over a small home tree: Desktop, Documents,
// Downloads, and "Projects" holding each kind, a tagged file, a link, a hidden file and a deep
// path.
struct WindowFixture : AppModelFixture {
    WindowFixture();
    ~WindowFixture() override;

    QUrl folder(const QString& relative) const { return temp.url(QStringLiteral("home/") + relative); }
    // A shown main window on `start`, its first listing done.
    MainWindowView* openWindow(const QUrl& start, QSize size = QSize(1200, 800));
    // Waits until the pane has listed its folder and the views caught up.
    void waitListed(PaneModel* pane);
    // Runs the event loop briefly so queued updates land.
    void settleViews();
    // Opens a window on `start` in the light and then the dark appearance, runs `shoot` in each
    // and closes it again; the light appearance is restored after.
    void inBothAppearances(const QUrl& start, QSize size, const std::function<void()>& shoot);

    std::unique_ptr<AppModel> app;
    std::unique_ptr<MainWindowView> window;
};

// Light or dark palette for the whole application.
void useAppearance(bool dark);
// Saves a grab of the widget as <issue>/<name>-<light|dark>.png under DOZI_SHOTS (or the
// build tree's test folder).
void saveShot(QWidget* widget, const QString& issue, const QString& name);

} // namespace dozi::test
