#pragma once

#include "state/commands/FileCommand.h"

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace dozi {

// org.freedesktop.FileManager1 on the session bus: how other programs ask the desktop's file
// manager to show folders, items and their properties. Any program on the bus can call it,
// so only local file URIs get through, and the caller chooses neither a selection nor a
// command beyond what the method means.
class FileManagerBus : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    using Open = std::function<void(const QUrl& url, const std::optional<FileCommand>& command)>;
    static inline const QString serviceName = QStringLiteral("org.freedesktop.FileManager1");
    static inline const QString objectPath = QStringLiteral("/org/freedesktop/FileManager1");

    // Owns the name when the session bus has one and nobody holds the name; otherwise nothing
    // (and no message): the other file manager keeps it.
    static std::unique_ptr<FileManagerBus> start(Open open);
    ~FileManagerBus() override;
    // Gives the name and the object up, so that another file manager (or a later Dozi) can
    // take them at once.
    void release();

    // The file URL a caller's URI stands for, or nothing.
    static std::optional<QUrl> acceptedURL(const QString& uri);

public Q_SLOTS:
    Q_SCRIPTABLE void ShowFolders(const QStringList& uris, const QString& startupId);
    Q_SCRIPTABLE void ShowItems(const QStringList& uris, const QString& startupId);
    Q_SCRIPTABLE void ShowItemProperties(const QStringList& uris, const QString& startupId);

private:
    explicit FileManagerBus(Open open) : open_(std::move(open)) {}
    void openEach(const QStringList& uris, const std::optional<FileCommand>& command);

    Open open_;
    bool registered_ = false;
    bool owned_ = false;
};

} // namespace dozi
