#pragma once

#include "state/desktop/DesktopController.h"

#include <QRect>
#include <QString>

#include <optional>
#include <vector>

namespace dozi {

// What a screen tells about itself, in Qt's global coordinates (y down).
struct ScreenFacts {
    QString manufacturer;
    QString model;
    QString serialNumber;
    QString name;        // the output's name ("HDMI-1")
    QRect availableGeometry;
};

// The screens as the shelves see them, and the shelf windows' platform: Qt's xcb platform.
struct DesktopWindowPolicy {
    // "edid:<manufacturer>:<model>:<serial>" with a serial number, else "output:<name>", else
    // the decimal index.
    static QString displayID(const ScreenFacts& screen, int index);
    // "<manufacturer> <model>", else the output's name.
    static QString displayName(const ScreenFacts& screen);
    // Between Qt's space and the planner's, whose origin is the primary screen's bottom left.
    static ShelfFrame toPlanner(const QRect& rect, const QRect& primary);
    static QRect toScreen(const ShelfFrame& frame, const QRect& primary);
    static std::vector<DesktopDisplayDescriptor> descriptors(const std::vector<ScreenFacts>& screens,
                                                             const QRect& primary);
    // QGuiApplication's screens, in its order.
    static std::vector<DesktopDisplayDescriptor> displays();
    // The primary screen's geometry (empty without a screen).
    static QRect primaryGeometry();
    // Nothing on Qt's xcb platform; the reason everywhere else.
    static std::optional<QString> unavailableReason(const QString& platformName);
    static std::optional<QString> unavailableReason();
    // The platform Dozi asks Qt for before the application exists: xcb when DISPLAY is set and
    // the user chose none; nothing keeps Qt's own choice.
    static std::optional<QByteArray> preferredPlatform(const QByteArray& display, const QByteArray& chosen,
                                                       bool chosenSet);
};

} // namespace dozi
