#pragma once

#include "state/application/SystemIntegration.h"

#include <QPointer>
#include <QWidget>

namespace dozi {

// The connect-to-server alerts as modal message boxes over a window (or free-standing).
class QtServerPrompt : public ServerPrompt {
public:
    static inline const QString title = QStringLiteral("Connect to Server");
    static inline const QString informative =
        QStringLiteral("Enter an SMB, SFTP, FTP, WebDAV or NFS server address. The system handles authentication and "
                       "mounts the share.");
    static inline const QString invalidTitle = QStringLiteral("Enter a valid server address");
    static inline const QString example = QStringLiteral("For example: smb://server/share");

    explicit QtServerPrompt(QWidget* parent = nullptr) : parent_(parent) {}
    std::optional<QString> askForAddress() override;
    void showInvalidAddress() override;

private:
    QPointer<QWidget> parent_;
};

} // namespace dozi
