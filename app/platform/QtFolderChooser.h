#pragma once

#include "state/Seams.h"

namespace dozi {

// A free-standing folder dialog (folders only, one, no parent window).
class QtFolderChooser : public FolderChooser {
public:
    void chooseFolder(std::function<void(std::optional<QUrl> folder)> done, const QString& title = {},
                      const QString& prompt = {}) override;
};

} // namespace dozi
