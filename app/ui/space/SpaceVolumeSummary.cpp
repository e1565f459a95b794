#include "ui/space/SpaceVolumeSummary.h"

#include "ui/kit/sheet/SheetStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace dozi {

namespace {

using SheetStyle::Colour;

class Ring : public QWidget {
public:
    Ring(const double* fraction, QWidget* parent) : QWidget(parent), fraction_(fraction) { setFixedSize(64, 64); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF circle = QRectF(rect()).adjusted(4, 4, -4, -4);
        QColor track = SheetStyle::colour(Colour::border, this);
        track.setAlphaF(track.alphaF() * 0.6);
        painter.setPen(QPen(track, 8, Qt::SolidLine, Qt::FlatCap));
        painter.drawEllipse(circle);
        if (*fraction_ > 0) {
            painter.setPen(QPen(SheetStyle::colour(Colour::accent, this), 8, Qt::SolidLine, Qt::RoundCap));
            // From the top, clockwise.
            painter.drawArc(circle, 90 * 16, -int(std::round(*fraction_ * 360 * 16)));
        }
        const QPixmap drive = SheetStyle::symbol(QStringLiteral("externaldrive"), 24,
                                                 SheetStyle::colour(Colour::accentText, this));
        painter.drawPixmap(QPointF((width() - 24) / 2.0, (height() - 24) / 2.0), drive);
    }

private:
    const double* fraction_;
};

} // namespace

SpaceVolumeSummary::SpaceVolumeSummary(QWidget* parent)
    : QWidget(parent), ring_(new Ring(&fraction_, this)),
      capacity_(SheetStyle::label(unavailableText, 14, QFont::DemiBold, Colour::ink, this)),
      result_(SheetStyle::label(noResultText, 12, QFont::Normal, Colour::secondaryInk, this)),
      note_(SheetStyle::label(noteText, 10, QFont::Normal, Colour::secondaryInk, this))
{
    setAccessibleName(QStringLiteral("Volume capacity"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(18);
    row->addWidget(ring_, 0, Qt::AlignVCenter);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(6);
    for (QLabel* line : {capacity_, result_, note_}) {
        line->setWordWrap(true);
        line->setAccessibleName(line->text());
        lines->addWidget(line);
    }
    row->addLayout(lines, 1);
    row->addStretch(0);
}

void SpaceVolumeSummary::show(double fraction, const QString& capacity, const QString& result)
{
    if (fraction != fraction_) {
        fraction_ = fraction;
        ring_->update();
    }
    capacity_->setText(capacity);
    capacity_->setAccessibleName(capacity);
    result_->setText(result);
    result_->setAccessibleName(result);
}

void SpaceVolumeSummary::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
    painter.fillPath(card, SheetStyle::colour(Colour::card, this));
    painter.setPen(QPen(SheetStyle::colour(Colour::border, this), 1));
    painter.drawPath(card);
}

void SpaceVolumeSummary::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        update();
}

} // namespace dozi
