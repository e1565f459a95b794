#pragma once

#include "state/AppEnvironment.h"

#include <QString>

namespace dozi {

// The split-view layouts of the process, keyed by each window's layout namespace.
class SplitLayoutRegistry {
public:
    explicit SplitLayoutRegistry(AppEnvironment environment) : environment_(std::move(environment)) {}

    // "qa." + UUID for every remembering window while DOZI_START_DIRECTORY is present; else
    // "primary" for the first and "window." + UUID after; "desktop." + UUID for a window
    // that does not remember its location. UUIDs in upper case.
    QString newWindowNamespace(bool persistent);

private:
    AppEnvironment environment_;
    bool primaryClaimed_ = false;
};

} // namespace dozi
