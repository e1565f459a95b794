#pragma once

#include <QString>

namespace dozi {

// A display's usable area (the screen without panels and docks), in points, with the
// origin at the bottom left of the primary screen and y growing upwards. Not persisted.
struct DisplayBounds {
    QString id;  // stable identifier of the display
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const DisplayBounds&) const = default;
};

} // namespace dozi
