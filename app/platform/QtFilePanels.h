#pragma once

#include "state/services/Seams.h"

#include <functional>

namespace dozi {

// Application-modal Qt file dialogs, without a parent window.
class QtFilePanels : public FilePanels {
public:
    // The folder a dialog opens in (the active pane's, or home); the process's working folder
    // means nothing to the user.
    std::function<QString()> startFolder;

    void openFiles(const OpenFiles& request, std::function<void(QList<QUrl> files)> done) override;
    void saveFile(const SaveFile& request, std::function<void(std::optional<QUrl> file)> done) override;

    // One name filter for all the types ("Images (*.png *.jpg …)"), so every readable file shows at once.
    static QString nameFilter(const QString& label, const QStringList& mimeTypes);
};

} // namespace dozi
