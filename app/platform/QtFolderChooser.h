#pragma once

#include "state/services/Seams.h"

#include <QUrl>

#include <functional>
#include <vector>

class QWidget;

namespace dozi {

// A free-standing folder dialog (folders only, one, no parent window).
class QtFolderChooser : public FolderChooser {
public:
    // The folder a dialog opens in (the active pane's, or home); the process's working folder
    // means nothing to the user.
    std::function<QString()> startFolder;

    void chooseFolder(std::function<void(std::optional<QUrl> folder)> done, const QString& title = {},
                      const QString& prompt = {}) override;

    struct Request {
        QString title;
        QString prompt;  // the accept button's text; empty: "Open Folder"
        QString message; // a note under the lists, if any
        bool multiple = false;
        QString startFolder;
        QWidget* parent = nullptr; // window-modal over it when given
    };
    // Every folder dialog of the application. A folder typed into the name field is that folder
    // (a whole path or one relative to the shown folder, "~" for home, any characters); otherwise
    // the folders selected in the lists, or the shown folder. `done` gets them, or nothing when
    // the dialog is cancelled.
    static void open(const Request& request, std::function<void(std::vector<QUrl> chosen)> done);
};

} // namespace dozi
