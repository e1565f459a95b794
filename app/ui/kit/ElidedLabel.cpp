#include "ui/kit/ElidedLabel.h"

#include "ui/kit/Typography.h"
#include "ui/theme/DoziTheme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QPainter>

#include <cmath>

namespace dozi {

namespace {

// Text to a screen reader, as a label is: read by its name, the whole text however it is cut.
QAccessibleInterface* elidedAccessible(const QString&, QObject* object)
{
    if (auto* label = qobject_cast<ElidedLabel*>(object))
        return new QAccessibleWidget(label, QAccessible::StaticText);
    return nullptr;
}

} // namespace

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text)
{
    static const bool installed = [] {
        QAccessible::installFactory(elidedAccessible);
        return true;
    }();
    (void)installed;
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(text);
}

void ElidedLabel::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ElidedLabel::setColor(const std::optional<QColor>& color)
{
    if (color == color_ && !themeColor_)
        return;
    color_ = color;
    themeColor_ = nullptr;
    update();
}

void ElidedLabel::setColor(const DoziColor& color)
{
    if (themeColor_ == &color)
        return;
    themeColor_ = &color;
    color_.reset();
    update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment)
{
    alignment_ = alignment;
    update();
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode)
{
    elideMode_ = mode;
    update();
}

QString ElidedLabel::shownText() const { return fontMetrics().elidedText(text_, elideMode_, width()); }

QSize ElidedLabel::sizeHint() const
{
    const QFontMetricsF metrics(font());
    return {int(std::ceil(metrics.horizontalAdvance(text_))) + 2, Typography::wholeLineHeight(font())};
}

QSize ElidedLabel::minimumSizeHint() const { return {1, Typography::wholeLineHeight(font())}; }

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(themeColor_ ? themeColor_->color() : color_.value_or(palette().color(QPalette::WindowText)));
    painter.setFont(font());
    // The line's box holds the glyphs that reach below the font's descent ("_"): the text sits
    // on a baseline placed in that box, not centred by the font's height alone.
    const int line = Typography::wholeLineHeight(font());
    int top = 0;
    if (alignment_ & Qt::AlignBottom)
        top = height() - line;
    else if (!(alignment_ & Qt::AlignTop))
        top = (height() - line) / 2;
    const QRect box(0, top, width(), line);
    painter.drawText(box, int(alignment_ & Qt::AlignHorizontal_Mask) | Qt::AlignTop | Qt::TextSingleLine, shownText());
}

void ElidedLabel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    if (themeColor_ && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange))
        update();
}

} // namespace dozi
