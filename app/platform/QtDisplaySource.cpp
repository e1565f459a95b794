#include "platform/QtDisplaySource.h"

#include "platform/DesktopWindowPolicy.h"

#include <QGuiApplication>
#include <QScreen>

namespace dozi {

QtDisplaySource::QtDisplaySource(QObject* parent) : DisplaySource(parent)
{
    coalesce_.setSingleShot(true);
    coalesce_.setInterval(0);
    connect(&coalesce_, &QTimer::timeout, this, &DisplaySource::changed);
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application)
        return;
    connect(application, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watch(screen);
        coalesce_.start();
    });
    connect(application, &QGuiApplication::screenRemoved, this, [this] { coalesce_.start(); });
    connect(application, &QGuiApplication::primaryScreenChanged, this, [this] { coalesce_.start(); });
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
}

void QtDisplaySource::watch(QScreen* screen)
{
    connect(screen, &QScreen::geometryChanged, this, [this] { coalesce_.start(); });
    connect(screen, &QScreen::availableGeometryChanged, this, [this] { coalesce_.start(); });
}

std::vector<DesktopDisplayDescriptor> QtDisplaySource::displays() const { return DesktopWindowPolicy::displays(); }

} // namespace dozi
