#pragma once

#include "state/application/WindowHost.h"

#include <QPointer>

#include <functional>

class QWidget;

namespace dozi {

class DoziServices;

// File windows as Qt top-level widgets.
class QtWindowHost : public WindowHost {
public:
    static inline const QString geometryKey = QStringLiteral("Dozi.FileWindow");

    QtWindowHost();

    void setServices(DoziServices* services) { services_ = services; }
    // Called with every file window made, before it is shown (its menu bar).
    std::function<void(QWidget* window, AppModel* model)> onWindowMade;
    QObject* makeFileWindow(AppModel* model, bool extra) override;
    void show(QObject* window) override;
    bool isVisible(QObject* window) const override;
    void bringToFront(QObject* window) override;

private:
    QPointer<DoziServices> services_;
};

} // namespace dozi
