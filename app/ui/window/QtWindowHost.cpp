#include "ui/window/QtWindowHost.h"

#include "platform/DesktopPortalSettings.h"
#include "state/window/AppModel.h"
#include "state/services/DoziServices.h"
#include "ui/kit/ScreenFit.h"
#include "ui/kit/WindowFront.h"
#include "ui/window/FileWindow.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QScreen>
#include <QThreadPool>

#include <mutex>

namespace dozi {

namespace {

// Keeps an extra window's size under the window's name in the user defaults.
class GeometryKeeper : public QObject {
public:
    GeometryKeeper(QWidget* window, std::shared_ptr<UserDefaults> defaults)
        : QObject(window), window_(window), defaults_(std::move(defaults))
    {
        window->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Close)
            defaults_->setValue(QtWindowHost::geometryKey, QString::fromLatin1(window_->saveGeometry().toBase64()));
        return false;
    }

private:
    QWidget* window_;
    std::shared_ptr<UserDefaults> defaults_;
};

} // namespace

QtWindowHost::QtWindowHost()
{
    // The first image a window reads (the toolbar's own icons) loads every image-format plugin
    // first, tens of milliseconds of linking: a worker loads them while the window is made.
    static std::once_flag loading;
    std::call_once(loading, [] {
        QThreadPool::globalInstance()->start([] { (void)QImageReader::supportedImageFormats(); });
    });
    // The window reads the desktop's motion and contrast settings from the session bus.
    DesktopPortalSettings::connectAhead();
}

QObject* QtWindowHost::makeFileWindow(AppModel* model, bool extra)
{
    auto* window = new FileWindow(*services_, model);
    if (onWindowMade)
        onWindowMade(window, model);
    if (!extra) {
        ScreenFit::resizeWithin(window, QSize(1440, 960));
        ScreenFit::keepInside(window);
        return window;
    }
    ScreenFit::resizeWithin(window, QSize(1280, 840));
    const std::shared_ptr<UserDefaults>& defaults = model->context()->defaults;
    const QVariant kept = defaults->value(geometryKey);
    if (kept.isValid())
        window->restoreGeometry(QByteArray::fromBase64(kept.toString().toLatin1()));
    // A size saved on a larger screen is cut to this one before the window is centred.
    ScreenFit::keepInside(window);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    new GeometryKeeper(window, defaults);
    return window;
}

void QtWindowHost::show(QObject* window)
{
    if (auto* widget = qobject_cast<QWidget*>(window))
        widget->show();
}

bool QtWindowHost::isVisible(QObject* window) const
{
    auto* widget = qobject_cast<QWidget*>(window);
    return widget && widget->isVisible() && !widget->isMinimized();
}

void QtWindowHost::bringToFront(QObject* window)
{
    WindowFront::bring(qobject_cast<QWidget*>(window));
}

} // namespace dozi
