#include "ui/kit/Typography.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHash>

#include <algorithm>
#include <cmath>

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

int Typography::overhangBelow(const QFont& font)
{
    // Measured once per font: it is asked for on every size hint of every line.
    static QHash<QString, int> measured;
    const QString key = font.key();
    if (const auto found = measured.constFind(key); found != measured.constEnd())
        return *found;
    const QFontMetrics metrics(font);
    int below = int(std::ceil(QFontMetricsF(font).descent()));
    for (const QChar glyph : QStringLiteral("_gjpqy|,;()[]{}"))
        below = std::max(below, metrics.tightBoundingRect(QString(glyph)).bottom() + 1);
    const int overhang = std::max(0, below - metrics.descent());
    measured.insert(key, overhang);
    return overhang;
}

int Typography::wholeLineHeight(const QFont& font) { return QFontMetrics(font).height() + overhangBelow(font); }

} // namespace dozi
