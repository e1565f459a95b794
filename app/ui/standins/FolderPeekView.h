#pragma once

// Stand-in: the summary panel of a folder's contents, empty until folder presentation lands.

#include "model/FileEntry.h"
#include "state/AppModel.h"

#include <QPointer>
#include <QWidget>

namespace dozi {

class FolderPeekView : public QWidget {
    Q_OBJECT

public:
    FolderPeekView(const FileEntry& entry, AppModel* app, QWidget* parent = nullptr)
        : QWidget(parent), entry_(entry), app_(app)
    {
    }

private:
    FileEntry entry_;
    QPointer<AppModel> app_;
};

} // namespace dozi
