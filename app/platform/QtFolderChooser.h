#pragma once

#include "state/Seams.h"

#include <functional>

namespace dozi {

// A free-standing folder dialog (folders only, one, no parent window).
class QtFolderChooser : public FolderChooser {
public:
    // The folder a dialog opens in (the active pane's, or home); the process's working folder
    // means nothing to the user.
    std::function<QString()> startFolder;

    void chooseFolder(std::function<void(std::optional<QUrl> folder)> done, const QString& title = {},
                      const QString& prompt = {}) override;
};

} // namespace dozi
