#pragma once

#include "model/FileEntry.h"

#include <QColor>
#include <QImage>

namespace dozi {

// Folder artwork and file icons until the folder presentation's own artwork exists: a drawn
// folder in the colour of the folder's appearance, and for files the desktop's icon for the
// type their name gives (the file is never read). Images are cached per look and size.
struct FolderArt {
    static QImage image(const FileEntry& entry, int pixels = 256);
    static QColor colour(const QString& name);
    // Hands these images to the thumbnail cache for folders, items that are not local and
    // files without a thumbnail. Once per process.
    static void install();
};

} // namespace dozi
