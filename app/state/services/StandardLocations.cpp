#include "state/services/StandardLocations.h"

#include "common/FileUrl.h"

#include <QDir>
#include <QStandardPaths>

namespace dozi {

namespace {

std::optional<QUrl> location(QStandardPaths::StandardLocation which, const QString& home)
{
    const QString path = QStandardPaths::writableLocation(which);
    if (path.isEmpty() || QDir::cleanPath(path) == QDir::cleanPath(home))
        return std::nullopt;
    return fileUrl(path);
}

} // namespace

StandardLocations StandardLocations::fromSystem()
{
    const QString home = QDir::homePath();
    StandardLocations result;
    result.home = fileUrl(home);
    result.desktop = location(QStandardPaths::DesktopLocation, home);
    result.documents = location(QStandardPaths::DocumentsLocation, home);
    result.downloads = location(QStandardPaths::DownloadLocation, home);
    return result;
}

bool StandardLocations::isDownloads(const QUrl& folder) const { return isDownloads(folder, downloads); }

bool StandardLocations::isDownloads(const QUrl& folder, const std::optional<QUrl>& downloads)
{
    return downloads && folder.isValid() && !folder.isEmpty() && standardized(folder) == standardized(*downloads);
}

} // namespace dozi
