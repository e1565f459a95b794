#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace dozi {

class AppModel;

// The desktop's sharing picker, shown over the window of the given model; nothing happens
// when that model has no window.
class SharePicker {
public:
    virtual ~SharePicker() = default;
    virtual void share(const QList<QUrl>& urls, AppModel* model) = 0;
};

// A free-standing dialog for one folder; answers later with the folder or nothing, on the
// main thread. An empty title or prompt keeps the dialog's own ("Open Folder").
class FolderChooser {
public:
    virtual ~FolderChooser() = default;
    virtual void chooseFolder(std::function<void(std::optional<QUrl> folder)> done, const QString& title = {},
                              const QString& prompt = {}) = 0;
};

// The modal file dialogs of the views; answers with the files the user confirmed, in the
// dialog's order, or none when the dialog was cancelled, on the main thread.
class FilePanels {
public:
    struct OpenFiles {
        QString title;
        QStringList mimeTypes;  // files of these types only; every file when empty
        bool multiple = false;
    };

    struct SaveFile {
        QString title;
        QString suggestedName;  // filled in, selected for typing over
        QStringList mimeTypes;  // the only types offered
    };

    virtual ~FilePanels() = default;
    virtual void openFiles(const OpenFiles& request, std::function<void(QList<QUrl> files)> done) = 0;
    // The file the user named to save to (replacing one there was confirmed), or none when
    // the dialog was cancelled.
    virtual void saveFile(const SaveFile& request, std::function<void(std::optional<QUrl> file)> done) = 0;
};

} // namespace dozi
