#pragma once

#include "state/Seams.h"

namespace dozi {

// A free-standing folder dialog ("Open Folder", folders only, no parent window).
class QtFolderChooser : public FolderChooser {
public:
    void chooseFolder(std::function<void(std::optional<QUrl> folder)> done) override;
};

} // namespace dozi
