#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace dozi {

// Opens a file with the desktop's default application; the desktop applies its own policy
// to launchers and executables. `done` gets the failure text, if any, on the main thread.
class SystemOpener {
public:
    virtual ~SystemOpener() = default;
    virtual void open(const QUrl& url, std::function<void(std::optional<QString> failure)> done) = 0;

    // "No application could open “NAME”."
    static QString couldNotOpenText(const QUrl& url);
    // "The file “NAME” couldn’t be opened because there is no such file."
    static QString noSuchFileText(const QUrl& url);
};

} // namespace dozi
