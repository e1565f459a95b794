#pragma once

#include "model/FileEntry.h"
#include "model/FileKind.h"
#include "presentation/FolderAppearance.h"
#include "ui/presentation/GlassFolderRenderer.h"

#include <QColor>
#include <QImage>

#include <memory>
#include <optional>

namespace dozi {

// The picture of a folder or a listed item: the glass folder in a folder's colour, and for
// files the desktop's icon for the type their name gives (the file is never read).
struct FolderArt {
    // The glass folder in the appearance's colour, else in the kind's.
    static std::shared_ptr<const GlassFolderImage> image(FileKind kind, const std::optional<FolderAppearance>& appearance);
    // A square picture `pixels` on a side: for a real folder the glass folder in its stored
    // colour, for anything else (packages included) the icon of its type.
    static QImage image(const FileEntry& entry, int pixels = 256);

    // The colour a kind draws in when no appearance is given.
    static QString colourName(FileKind kind);
    // The tint of a colour name (unknown names are teal).
    static QColor colour(const QString& name);

    // Hands these images to the thumbnail cache for folders, items that are not local and
    // files without a thumbnail. Once per process.
    static void install();
};

} // namespace dozi
