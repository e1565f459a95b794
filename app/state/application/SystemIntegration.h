#pragma once

#include "common/Result.h"
#include "state/services/UserDefaults.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace dozi {

// The desktop's record of which application opens folders (the XDG MIME-apps lookup). Its
// calls only read and write files, so they may run on any thread.
class FolderHandlers {
public:
    virtual ~FolderHandlers() = default;
    // The desktop-file id that opens folders now, or none.
    virtual std::optional<QString> defaultFolderHandler() const = 0;
    virtual bool isInstalled(const QString& desktopID) const = 0;
    // Names the id as the folder handler in the user's own list, every other line kept.
    virtual Status setUserFolderHandler(const QString& desktopID) = 0;
    // Takes the id out of the user's folder entry, so the system's default applies.
    virtual Status removeUserFolderHandler(const QString& desktopID) = 0;
};

// The connect-to-server alerts.
class ServerPrompt {
public:
    virtual ~ServerPrompt() = default;
    // The field's text after "Connect", or none after "Cancel".
    virtual std::optional<QString> askForAddress() = 0;
    virtual void showInvalidAddress() = 0;
};

// Hands a server address to the system, which mounts it; false when it cannot start.
class ServerMounter {
public:
    virtual ~ServerMounter() = default;
    virtual bool open(const QString& address) = 0;
};

// The default-folder-handler controller with the desktop-settings and connect-to-server
// helpers; one per process, made first by the services. Main thread.
class SystemIntegration : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isDefaultFolderApp READ isDefaultFolderApp NOTIFY isDefaultFolderAppChanged)
    Q_PROPERTY(std::optional<QString> message READ message NOTIFY messageChanged)

public:
    static inline const QString previousKey = QStringLiteral("integration.previousFolderHandler");
    static inline const QString desktopEntryID = QStringLiteral("dozi.desktop");
    static inline const QString madeDefault = QStringLiteral("Folders now open in Dozi where the desktop supports it.");
    static inline const QString keptExisting = QStringLiteral("The desktop kept the existing folder handler.");
    static inline const QString notInstalled = QStringLiteral("Dozi’s desktop entry isn’t installed.");
    static inline const QString restored = QStringLiteral("The previous folder application has been restored.");

    struct Desktop {
        std::shared_ptr<FolderHandlers> handlers;
        std::shared_ptr<ServerPrompt> prompt;
        std::shared_ptr<ServerMounter> mounter;
        // XDG_CURRENT_DESKTOP.
        QString currentDesktop;
        // Starts a program without waiting for it; false when it cannot start.
        std::function<bool(const QString& program, const QStringList& arguments)> startDetached;
    };

    SystemIntegration(std::shared_ptr<UserDefaults> defaults, Desktop desktop, QObject* parent = nullptr);

    bool isDefaultFolderApp() const { return isDefaultFolderApp_; }
    const std::optional<QString>& message() const { return message_; }

    QFuture<void> refresh();
    QFuture<void> makeDefault();
    QFuture<void> restoreDefault();
    void openDesktopSettings();
    // The desktop's accessibility settings; nothing on a desktop whose program is unknown.
    void openAccessibilitySettings();
    void connectToServer();

    // The settings program of a desktop (XDG_CURRENT_DESKTOP), program first; empty when
    // none is known.
    static QStringList desktopSettingsCommand(const QString& currentDesktop);
    // The same for the accessibility settings.
    static QStringList accessibilitySettingsCommand(const QString& currentDesktop);
    // Whether an address of this scheme is one a server connection mounts (through gvfs):
    // smb, sftp, ftp, dav and davs (WebDAV) and nfs, in any case.
    static bool isServerScheme(const QString& scheme);
    // The address to mount: trimmed, a server scheme with a host; none otherwise.
    static std::optional<QString> serverAddress(const QString& text);

Q_SIGNALS:
    void isDefaultFolderAppChanged();
    void messageChanged();

private:
    void startSettings(QStringList command);
    void setIsDefaultFolderApp(bool value);
    void setMessage(const QString& value);

    std::shared_ptr<UserDefaults> defaults_;
    Desktop desktop_;
    bool isDefaultFolderApp_ = false;
    std::optional<QString> message_;
    // A refresh reads the handler before it lands: it is shown only when no later refresh was
    // started and no change landed since it started, or an older reading would undo a newer.
    quint64 refreshesStarted_ = 0;
    quint64 changesLanded_ = 0;
};

} // namespace dozi
