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

Q_SIGNALS:
    void isEnabledChanged(bool enabled);
};

} // namespace dozi
