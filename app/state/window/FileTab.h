#pragma once

#include "state/window/PaneModel.h"

#include <QPointer>
#include <QUuid>

namespace dozi {

// One tab of a window: its primary pane and, in split view, a second one. Copies refer to
// the same panes, which the window model parents and drops.
struct FileTab {
    QUuid id;
    QPointer<PaneModel> pane;
    QPointer<PaneModel> second;
};

} // namespace dozi
