#pragma once

#include <QIcon>
#include <QString>

namespace dozi {

// The symbol names the views use, drawn with the desktop's icon theme; our own pictures
// fill the theme's gaps, and an unknown name gets a neutral fallback.
struct SymbolImages {
    // The freedesktop icon name for a symbol name, or empty when none is known.
    static QString themeName(const QString& symbol);
    static QIcon icon(const QString& symbol);
};

} // namespace dozi
