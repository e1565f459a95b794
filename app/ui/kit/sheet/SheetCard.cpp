#include "ui/kit/sheet/SheetCard.h"

#include "ui/kit/sheet/SheetStyle.h"

#include <QDateTime>
#include <QLocale>
#include <QPainter>

namespace dozi {

void SheetCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(SheetStyle::colour(SheetStyle::Colour::card, this));
    painter.drawRoundedRect(QRectF(rect()), radius_, radius_);
}

QString abbreviatedDateTime(const QDateTime& moment)
{
    const QLocale locale;
    const QDateTime local = moment.toLocalTime();
    return locale.toString(local.date(), QStringLiteral("d MMM yyyy")) + QStringLiteral(", ")
           + locale.toString(local.time(), QLocale::ShortFormat);
}

} // namespace dozi
