#pragma once

#include "state/AppEnvironment.h"
#include "state/DesktopController.h"
#include "state/StandardLocations.h"

namespace dozi {

// Shelves that never switch on: the services and windows can rely on the controller's
// interface before the shelves themselves exist.
class DesktopControllerStandIn final : public DesktopController {
    Q_OBJECT

public:
    DesktopControllerStandIn(const AppEnvironment& environment, const StandardLocations& locations,
                             QObject* parent = nullptr);

    bool isEnabled() const override { return false; }
    void toggle() override {}
    QUrl desktopURL() const override { return desktopURL_; }
    AppModel* commandModel() const override { return nullptr; }

private:
    QUrl desktopURL_;
};

} // namespace dozi
