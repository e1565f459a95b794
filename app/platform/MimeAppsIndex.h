#pragma once

#include "state/SystemIntegration.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace dozi {

// Our reader and writer of the XDG MIME-apps lookup (mimeapps.list): which installed
// desktop entry is the default application for a type. Files are read afresh on every call.
class MimeAppsIndex : public FolderHandlers {
public:
    static inline const QString folderType = QStringLiteral("inode/directory");

    struct Paths {
        QString configHome;
        QStringList configDirs;
        QString dataHome;
        QStringList dataDirs;
        // XDG_CURRENT_DESKTOP's names, lower case.
        QStringList desktops;

        static Paths from(const QProcessEnvironment& environment);
    };

    explicit MimeAppsIndex(Paths paths) : paths_(std::move(paths)) {}

    // The lists in lookup order: per folder, the desktop-specific ones first.
    QStringList listFiles() const;
    // The first [Default Applications] entry for the type naming an installed entry.
    std::optional<QString> defaultApplication(const QString& mimeType) const;
    // The entry's file in an XDG application folder, or none.
    std::optional<QString> desktopFile(const QString& desktopID) const;
    QString userListFile() const { return paths_.configHome + QStringLiteral("/mimeapps.list"); }

    std::optional<QString> defaultFolderHandler() const override { return defaultApplication(folderType); }
    bool isInstalled(const QString& desktopID) const override { return desktopFile(desktopID).has_value(); }
    Status setUserFolderHandler(const QString& desktopID) override;
    Status removeUserFolderHandler(const QString& desktopID) override;

    // The text of a list with the type's default entry replaced (none: removed); every other
    // line as it was.
    static QByteArray withDefault(const QByteArray& list, const QString& mimeType,
                                  const std::optional<QString>& value);

private:
    Status rewriteUserList(const std::optional<QString>& value, const QString& removing);

    Paths paths_;
};

} // namespace dozi
