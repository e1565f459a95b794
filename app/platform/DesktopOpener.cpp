#include "platform/DesktopOpener.h"

#include "common/FileUrl.h"

#include <QDesktopServices>

#include <sys/stat.h>

namespace dozi {

void DesktopOpener::open(const QUrl& url, std::function<void(std::optional<QString> failure)> done)
{
    // xdg-open starts for a missing file too and fails out of sight: refuse it here.
    // The path's own bytes: a name that is not UTF-8 is still there.
    struct stat status;
    if (url.isLocalFile() && ::lstat(pathBytes(url).constData(), &status) != 0) {
        done(noSuchFileText(url));
        return;
    }
    if (QDesktopServices::openUrl(url))
        done(std::nullopt);
    else
        done(couldNotOpenText(url));
}

} // namespace dozi
