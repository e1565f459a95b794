#pragma once

#include <QUrl>

#include <vector>

namespace dozi {

// A pane's back and forward list, as a saved session keeps it.
struct PaneNavigationHistory {
    std::vector<QUrl> locations;
    qint64 position = 0;
};

} // namespace dozi
