#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <optional>

namespace dozi {

// The four variables the application reads from its environment, read once. A variable
// that is present counts even when its value is empty.
struct AppEnvironment {
    std::optional<QString> dataDirectory;    // DOZI_DATA_DIRECTORY
    std::optional<QString> startDirectory;   // DOZI_START_DIRECTORY
    std::optional<QString> desktopDirectory; // DOZI_DESKTOP_DIRECTORY
    std::optional<QString> appearance;       // DOZI_APPEARANCE

    static AppEnvironment from(const QProcessEnvironment& environment);
    static AppEnvironment fromProcess();
};

} // namespace dozi
