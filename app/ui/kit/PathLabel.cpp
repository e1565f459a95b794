#include "ui/kit/PathLabel.h"

#include "ui/kit/PlainToolTip.h"
#include "ui/kit/sheet/SheetStyle.h"

#include <QFontDatabase>
#include <QPainter>

#include <cmath>

namespace dozi {

PathLabel::PathLabel(const QString& path, double pixels, QWidget* parent) : QWidget(parent)
{
    setFont(pathFont(pixels));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setPath(path);
}

QFont PathLabel::pathFont(double pixels)
{
    static const bool monaco = QFontDatabase::families().contains(QStringLiteral("Monaco"));
    if (!monaco)
        return SheetStyle::monospaceFont(pixels);
    QFont font(QStringLiteral("Monaco"));
    font.setPixelSize(int(pixels + 0.5));
    return font;
}

void PathLabel::setPath(const QString& path)
{
    path_ = path;
    setToolTip(plainToolTip(path));
    setAccessibleName(path);
    updateGeometry();
    update();
}

QString PathLabel::shownText() const { return fontMetrics().elidedText(path_, Qt::ElideMiddle, width()); }

QSize PathLabel::sizeHint() const
{
    return {int(std::ceil(QFontMetricsF(font()).horizontalAdvance(path_))) + 2, fontMetrics().height()};
}

QSize PathLabel::minimumSizeHint() const { return {1, fontMetrics().height()}; }

void PathLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

} // namespace dozi
