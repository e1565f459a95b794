#pragma once

#include <QImage>
#include <QString>

#include <optional>

namespace dozi {

// Pictures shipped inside the application (app/resources).
struct ResourceBundle {
    // The picture in `name` + ".png" among the application's resources; nothing when absent
    // or unreadable.
    static std::optional<QImage> image(const QString& name);
};

} // namespace dozi
