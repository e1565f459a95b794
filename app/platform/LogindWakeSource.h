#pragma once

#include "state/desktop/DesktopController.h"

namespace dozi {

// logind's PrepareForSleep(false) on the system bus; with no system bus it never fires.
class LogindWakeSource : public WakeSource {
    Q_OBJECT
public:
    explicit LogindWakeSource(QObject* parent = nullptr);

private Q_SLOTS:
    void prepareForSleep(bool starting);
};

} // namespace dozi
