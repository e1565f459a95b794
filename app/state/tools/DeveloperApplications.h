#pragma once

#include "common/Result.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace dozi {

// The installed applications the developer tools open folders with, found by identifier.
// Called on the developer tools' own worker, never on the main thread: every call may read
// the disk or start a process.
class DeveloperApplications {
public:
    virtual ~DeveloperApplications() = default;
    // The application installed for the identifier (the URL it is known by), or none.
    virtual std::optional<QUrl> application(const QString& identifier) const = 0;
    // Whether a usable application is still at the URL.
    virtual bool exists(const QUrl& application) const = 0;
    // Starts the application on the folder; a failure's text is what the user is shown.
    virtual Status open(const QUrl& folder, const QUrl& application) const = 0;
};

// Asks the user, modally, which application is their editor; none when cancelled.
class EditorChooser {
public:
    virtual ~EditorChooser() = default;
    virtual std::optional<QUrl> chooseEditor() = 0;
};

} // namespace dozi
