#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace dozi {

// What the appearance preference acts on: the application and its windows. An appearance
// is "light" or "dark"; none follows the system. The widget side lives with the theme.
class AppearanceSurface : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual std::optional<QString> applicationAppearance() const = 0;
    virtual void setApplicationAppearance(const std::optional<QString>& appearance) = 0;
    // Every window of the application, in its window order.
    virtual QList<QObject*> windows() const = 0;
    virtual std::optional<QString> windowAppearance(QObject* window) const = 0;
    // Sets the window's appearance and marks its content for repainting.
    virtual void setWindowAppearance(QObject* window, const std::optional<QString>& appearance) = 0;

Q_SIGNALS:
    // A window became the active one.
    void windowActivated(QObject* window);
};

} // namespace dozi
