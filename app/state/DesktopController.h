#pragma once

#include "state/FileCommand.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace dozi {

class AppModel;

// The desktop shelves' controller as the services and the windows use it.
class DesktopController : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Empty until the services set them.
    std::function<void(const QUrl& url, const QSet<QString>& selection, const std::optional<FileCommand>& command)>
        onOpen;
    std::function<void()> onActivity;
    std::function<void(const QString& message)> onError;

    virtual bool isEnabled() const = 0;
    virtual void toggle() = 0;
    virtual QUrl desktopURL() const = 0;
    virtual AppModel* commandModel() const = 0;

    // The published state the settings follow; shelves that never switch on keep these.
    virtual bool isEnabling() const { return false; }
    virtual int shelfCount() const { return 0; }
    virtual std::optional<QString> error() const { return std::nullopt; }
    // Why shelves cannot be switched on in this session at all, or nothing.
    virtual std::optional<QString> unavailableReason() const { return std::nullopt; }
    // One enable run; its outcome shows in the published state.
    virtual void enable() {}
    virtual void disable() {}
    // The default layout on the connected displays, arranged and saved.
    virtual void resetLayout() {}

Q_SIGNALS:
    void isEnabledChanged(bool enabled);
    void isEnablingChanged();
    void shelfCountChanged();
    void errorChanged();
};

} // namespace dozi
