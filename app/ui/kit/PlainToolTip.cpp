#include "ui/kit/PlainToolTip.h"

#include <QTextDocument>

namespace dozi {

QString plainToolTip(const QString& text)
{
    // Only what Qt would take for markup is escaped: other tooltips stay exactly their text.
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap) : text;
}

} // namespace dozi
