#include "state/application/SystemOpener.h"

#include "common/FileUrl.h"

namespace dozi {

QString SystemOpener::couldNotOpenText(const QUrl& url)
{
    return QStringLiteral("No application could open “%1”.").arg(urlName(url));
}

QString SystemOpener::noSuchFileText(const QUrl& url)
{
    return QStringLiteral("The file “%1” couldn’t be opened because there is no such file.").arg(urlName(url));
}

} // namespace dozi
