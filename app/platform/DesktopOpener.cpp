#include "platform/DesktopOpener.h"

#include "common/FileUrl.h"
#include "state/services/DetachedWork.h"
#include "state/services/MainThread.h"

#include <QCoreApplication>
#include <QDesktopServices>

#include <sys/stat.h>

namespace dozi {

namespace {

void openNow(const QUrl& url, const std::function<void(std::optional<QString> failure)>& done)
{
    if (QDesktopServices::openUrl(url))
        done(std::nullopt);
    else
        done(SystemOpener::couldNotOpenText(url));
}

} // namespace

void DesktopOpener::open(const QUrl& url, std::function<void(std::optional<QString> failure)> done)
{
    if (!url.isLocalFile()) {
        openNow(url, done);
        return;
    }
    // xdg-open starts for a missing file too and fails out of sight: refuse it here. The path's
    // own bytes (a name that is not UTF-8 is still there), looked at off the main thread: the
    // file may be on a mount that stopped answering.
    const QByteArray path = pathBytes(url);
    whenFinished(runDetached([path] {
                     struct stat status {};
                     return ::lstat(path.constData(), &status) == 0;
                 }),
                 QCoreApplication::instance(), [url, done](bool present) {
                     if (!present) {
                         done(noSuchFileText(url));
                         return;
                     }
                     openNow(url, done);
                 });
}

} // namespace dozi
