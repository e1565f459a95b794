#pragma once

#include "state/services/AppEnvironment.h"

namespace dozi {

// A fixture run (a test's own Desktop, start folder or data folder) never switches the
// shelves on by itself and never writes "desktop.enabled".
struct DesktopSessionPolicy {
    static bool isFixture(const AppEnvironment& environment)
    {
        return environment.desktopDirectory || environment.startDirectory || environment.dataDirectory;
    }
};

} // namespace dozi
