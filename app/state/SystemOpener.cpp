#include "state/SystemOpener.h"

#include "common/FileUrl.h"

namespace dozi {

QString SystemOpener::couldNotOpenText(const QUrl& url)
{
    return QStringLiteral("No application could open “%1”.").arg(urlName(url));
}

} // namespace dozi
