#pragma once

#include "state/application/SystemOpener.h"

namespace dozi {

// Opens files through QDesktopServices (xdg-open): the desktop's own policy applies to
// launchers and executables, so a file is never started directly. Needs a QGuiApplication.
class DesktopOpener : public SystemOpener {
public:
    void open(const QUrl& url, std::function<void(std::optional<QString> failure)> done) override;
};

} // namespace dozi
