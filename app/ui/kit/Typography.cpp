#include "ui/kit/Typography.h"

#include <QApplication>
#include <QFontDatabase>

namespace dozi {

QFont Typography::font(qreal pixels, Weight weight, qreal tracking)
{
    QFont made = QApplication::font();
    made.setPixelSize(qMax(1, qRound(pixels)));
    switch (weight) {
    case Weight::regular:
        made.setWeight(QFont::Normal);
        break;
    case Weight::medium:
        made.setWeight(QFont::Medium);
        break;
    case Weight::semibold:
        made.setWeight(QFont::DemiBold);
        break;
    }
    if (tracking != 0)
        made.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return made;
}

QFont Typography::monospaced(qreal pixels)
{
    QFont made = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    made.setPixelSize(qMax(1, qRound(pixels)));
    made.setWeight(QFont::Normal);
    return made;
}

} // namespace dozi
