#pragma once

#include "state/application/SystemIntegration.h"

#include <QPointer>
#include <QWidget>

namespace dozi {

// The one server layer: GIO mounts the share (smb, sftp, ftp, WebDAV and nfs through gvfs). Requests for a
// password or an answer get our own dialog; a password lives for its request only, never in
// an argument list, a URL or a log. GIO's callbacks run on the main thread.
class ServerConnector : public ServerMounter {
public:
    // Dialogs and failures appear over `parent` (free-standing when it is gone).
    explicit ServerConnector(QWidget* parent = nullptr) : parent_(parent) {}

    // True when GIO supports the scheme and the mount has started.
    bool open(const QString& address) override;
    // Whether the VFS in use supports the scheme.
    static bool supportsScheme(const QString& scheme);

private:
    QPointer<QWidget> parent_;
};

} // namespace dozi
