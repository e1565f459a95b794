#include "platform/DesktopWindowPolicy.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace dozi {

QString DesktopWindowPolicy::displayID(const ScreenFacts& screen, int index)
{
    if (!screen.serialNumber.isEmpty())
        return QStringLiteral("edid:%1:%2:%3").arg(screen.manufacturer, screen.model, screen.serialNumber);
    if (!screen.name.isEmpty())
        return QStringLiteral("output:") + screen.name;
    return QString::number(index);
}

QString DesktopWindowPolicy::displayName(const ScreenFacts& screen)
{
    const QString joined = (screen.manufacturer + QLatin1Char(' ') + screen.model).trimmed();
    return joined.isEmpty() ? screen.name : joined;
}

ShelfFrame DesktopWindowPolicy::toPlanner(const QRect& rect, const QRect& primary)
{
    return ShelfFrame{double(rect.x() - primary.x()), double(primary.y() + primary.height() - (rect.y() + rect.height())),
                      double(rect.width()), double(rect.height())};
}

QRect DesktopWindowPolicy::toScreen(const ShelfFrame& frame, const QRect& primary)
{
    const int width = int(std::lround(frame.width));
    const int height = int(std::lround(frame.height));
    const int x = int(std::lround(frame.x)) + primary.x();
    const int y = primary.y() + primary.height() - int(std::lround(frame.y)) - height;
    return QRect(x, y, width, height);
}

std::vector<DesktopDisplayDescriptor> DesktopWindowPolicy::descriptors(const std::vector<ScreenFacts>& screens,
                                                                       const QRect& primary)
{
    std::vector<DesktopDisplayDescriptor> displays;
    for (size_t i = 0; i < screens.size(); ++i) {
        const ScreenFacts& screen = screens[i];
        const QString id = displayID(screen, int(i));
        const ShelfFrame area = toPlanner(screen.availableGeometry, primary);
        displays.push_back({id, displayName(screen), DisplayBounds{id, area.x, area.y, area.width, area.height}});
    }
    return displays;
}

QRect DesktopWindowPolicy::primaryGeometry()
{
    QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->geometry() : QRect();
}

std::vector<DesktopDisplayDescriptor> DesktopWindowPolicy::displays()
{
    std::vector<ScreenFacts> facts;
    for (QScreen* screen : QGuiApplication::screens())
        facts.push_back({screen->manufacturer(), screen->model(), screen->serialNumber(), screen->name(),
                         screen->availableGeometry()});
    return descriptors(facts, primaryGeometry());
}

std::optional<QString> DesktopWindowPolicy::unavailableReason(const QString& platformName)
{
    if (platformName == QLatin1String("xcb"))
        return std::nullopt;
    return DesktopController::unavailableText;
}

std::optional<QString> DesktopWindowPolicy::unavailableReason()
{
    return unavailableReason(QGuiApplication::platformName());
}

std::optional<QByteArray> DesktopWindowPolicy::preferredPlatform(const QByteArray& display, const QByteArray& chosen,
                                                                 bool chosenSet)
{
    if (chosenSet && !chosen.isEmpty())
        return std::nullopt;
    if (display.isEmpty())
        return std::nullopt;
    return QByteArrayLiteral("xcb");
}

} // namespace dozi
