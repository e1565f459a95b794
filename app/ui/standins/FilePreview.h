#pragma once

// Stand-in for the preview tile: folder artwork for a folder, else the icon of the entry's
// MIME type; the file is never read.

#include "model/FileEntry.h"

#include <QWidget>

namespace dozi {

class FilePreview : public QWidget {
    Q_OBJECT

public:
    FilePreview(const FileEntry& entry, int size, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FileEntry entry_;
    int size_;
};

} // namespace dozi
