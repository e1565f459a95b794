#include "ui/kit/DisplayNames.h"

#include "common/FileUrl.h"
#include "common/ShownName.h"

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

QString folderDisplayName(const QUrl& url)
{
    const QString name = lastPathComponent(url);
    return name == QStringLiteral("/") ? rootDisplayName() : name;
}

QString countText(qint64 count, const QString& singular, const QString& plural)
{
    return QString::number(count) + QLatin1Char(' ') + (count == 1 ? singular : plural);
}

QString mnemonicFree(const QString& title) { return QString(title).replace(QLatin1Char('&'), QStringLiteral("&&")); }

} // namespace dozi
