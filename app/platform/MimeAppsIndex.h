#pragma once

#include "platform/DesktopEntry.h"
#include "state/application/SystemIntegration.h"

#include <QHash>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace dozi {

// Our reader and writer of the XDG MIME-apps lookup (mimeapps.list): which installed
// desktop entry is the default application for a type, read afresh on every call, and the
// applications that open a file, from an index of the installed entries that is built again
// when an application folder, an entry or a list has changed. Calls may come from any thread.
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

    // How installed entries are read: where TryExec and the terminal are looked for (empty:
    // the process's PATH) and the messages locale of localised names.
    struct Reading {
        QStringList searchPath;
        QString locale;

        // PATH, and LC_ALL, LC_MESSAGES or LANG, the first set.
        static Reading from(const QProcessEnvironment& environment);
    };

    explicit MimeAppsIndex(Paths paths, Reading reading = Reading::from(QProcessEnvironment::systemEnvironment()));
    ~MimeAppsIndex() override;

    // The process's index, on its own environment.
    static std::shared_ptr<MimeAppsIndex> shared();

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

    // The applications that open the item, best first: for its type and then each of the
    // type's ancestors, the defaults, the added associations and the entries listing it;
    // removed, hidden, unusable and other desktops' entries left out, none twice.
    std::vector<DesktopEntry> applications(const QUrl& url, bool directory) const;
    std::vector<DesktopEntry> applications(const QString& mimeType) const;
    // The type by name only (contents are never read): folders "inode/directory", unknown
    // names "application/octet-stream".
    static QString mimeTypeFor(const QUrl& url, bool directory);
    // The usable installed entry with the id (the first application folder holding the id
    // owns it, so a hidden user entry shadows a system one), or none.
    std::optional<DesktopEntry> usableEntry(const QString& desktopID) const;
    // The entry in the file at the path when it reads as a usable application, or none.
    std::optional<DesktopEntry> usableEntryAt(const QString& path) const;
    // The usable installed entries whose Categories name the category, by id.
    std::vector<DesktopEntry> entriesInCategory(const QString& category) const;
    // How often the index was built (a test sees a rebuild).
    quint64 builds() const;

    // The text of a list with the type's default entry replaced (none: removed); every other
    // line as it was.
    static QByteArray withDefault(const QByteArray& list, const QString& mimeType,
                                  const std::optional<QString>& value);

private:
    struct Index;

    Status rewriteUserList(const std::optional<QString>& value, const QString& removing);
    QStringList applicationFolders() const;
    // Builds the index again when what it was read from has changed; under the lock.
    void refreshIndex() const;
    std::unique_ptr<Index> buildIndex() const;
    bool usable(const DesktopEntry& entry) const;
    bool findable(const QString& program) const;

    Paths paths_;
    Reading reading_;
    mutable std::mutex mutex_;
    mutable std::unique_ptr<Index> index_;
    mutable quint64 builds_ = 0;
};

} // namespace dozi
