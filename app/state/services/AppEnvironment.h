#pragma once

#include <QByteArray>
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
    // DOZI_START_DIRECTORY's bytes as the process has them, where they are not UTF-8 text
    // (a folder's name need not be); empty otherwise.
    QByteArray startDirectoryBytes;

    // The start folder's path for system calls.
    QByteArray startDirectoryPath() const;

    static AppEnvironment from(const QProcessEnvironment& environment);
    static AppEnvironment fromProcess();
};

} // namespace dozi
