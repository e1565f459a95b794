#pragma once

#include <QString>

namespace dozi {

// A tooltip (help tag) that shows `text` as it is. Qt reads a tooltip that looks like markup
// ("<b>", "<h1>Big", a path through such a folder) as rich text; names and paths are text.
QString plainToolTip(const QString& text);

} // namespace dozi
