#include "ui/kit/DisplayNames.h"

#include "common/FileUrl.h"
#include "common/ShownName.h"
#include "platform/TrashLocations.h"

namespace dozi {

QString rootDisplayName() { return QStringLiteral("Computer"); }

QString lastPathComponent(const QUrl& url)
{
    const QString path = url.path();
    if (path.isEmpty() || path == QStringLiteral("/"))
        return QStringLiteral("/");
    const QString name = shownName(url);
    return name.isEmpty() ? QStringLiteral("/") : name;
}

QString placeName(const QUrl& url)
{
    // The folder that holds a Trash's items is the Trash to the user, whatever it is called.
    if (url.isLocalFile() && TrashLocations::isTrashItemsFolder(pathBytes(url)))
        return QStringLiteral("Trash");
    return lastPathComponent(url);
}

QString folderDisplayName(const QUrl& url)
{
    const QString name = placeName(url);
    return name == QStringLiteral("/") ? rootDisplayName() : name;
}

QString mnemonicFree(const QString& title) { return QString(title).replace(QLatin1Char('&'), QStringLiteral("&&")); }

} // namespace dozi
