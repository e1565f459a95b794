#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace dozi {

// The symbol names the views use, drawn with the desktop's icon theme (Adwaita's symbolic
// icons); our own pictures fill the theme's gaps, and an unknown name draws "folder".
struct SymbolImages {
    // The freedesktop icon name for a symbol name, or empty when none is known.
    static QString themeName(const QString& symbol);
    // The resource path of our own picture for a symbol, or empty.
    static QString ownPicture(const QString& symbol);
    // Whether the symbol has an entry of its own (theme icon or our picture).
    static bool isKnown(const QString& symbol);
    static QIcon icon(const QString& symbol);
    // The symbol drawn at `pixelSize` logical pixels in one colour (its alpha kept).
    static QPixmap pixmap(const QString& symbol, int pixelSize, const QColor& tint, qreal devicePixelRatio = 1.0);
    // An icon of the desktop's theme by its freedesktop name, else `fallback`.
    static QIcon themeIcon(const QString& name, const QIcon& fallback = {});
    // The same tinted picture as an icon, for buttons.
    static QIcon tintedIcon(const QString& symbol, int pixelSize, const QColor& tint);
    // What the symbol shows, in words, for a picture's accessible name ("Drive" for
    // "externaldrive"); a symbol without words of its own is described by its name's words.
    static QString description(const QString& symbol);
};

} // namespace dozi
