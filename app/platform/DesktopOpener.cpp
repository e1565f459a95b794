#include "platform/DesktopOpener.h"

#include <QDesktopServices>

namespace dozi {

void DesktopOpener::open(const QUrl& url, std::function<void(std::optional<QString> failure)> done)
{
    if (QDesktopServices::openUrl(url))
        done(std::nullopt);
    else
        done(couldNotOpenText(url));
}

} // namespace dozi
