#pragma once

#include <QUrl>

#include <optional>

namespace dozi {

// The user's standard folders as the desktop reports them; any but home may be missing.
struct StandardLocations {
    QUrl home;
    std::optional<QUrl> desktop;
    std::optional<QUrl> documents;
    std::optional<QUrl> downloads;

    // From the XDG user directories (QStandardPaths); a folder the desktop does not name, or
    // that is only the home folder itself, is missing.
    static StandardLocations fromSystem();

    // Whether `folder` is the user's Downloads folder (the XDG one, whatever its name).
    bool isDownloads(const QUrl& folder) const;
    static bool isDownloads(const QUrl& folder, const std::optional<QUrl>& downloads);
};

} // namespace dozi
