#include "state/standins/DesktopControllerStandIn.h"

#include "common/FileUrl.h"

namespace dozi {

DesktopControllerStandIn::DesktopControllerStandIn(const AppEnvironment& environment,
                                                   const StandardLocations& locations, QObject* parent)
    : DesktopController(parent)
{
    if (environment.desktopDirectory)
        desktopURL_ = fileUrl(*environment.desktopDirectory);
    else if (locations.desktop)
        desktopURL_ = *locations.desktop;
    else
        desktopURL_ = childUrl(locations.home, QStringLiteral("Desktop"));
}

} // namespace dozi
