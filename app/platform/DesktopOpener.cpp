#include "platform/DesktopOpener.h"

#include <QDesktopServices>
#include <QFileInfo>

namespace dozi {

void DesktopOpener::open(const QUrl& url, std::function<void(std::optional<QString> failure)> done)
{
    // xdg-open starts for a missing file too and fails out of sight: refuse it here.
    if (url.isLocalFile() && !QFileInfo(url.toLocalFile()).exists() && !QFileInfo(url.toLocalFile()).isSymLink()) {
        done(noSuchFileText(url));
        return;
    }
    if (QDesktopServices::openUrl(url))
        done(std::nullopt);
    else
        done(couldNotOpenText(url));
}

} // namespace dozi
