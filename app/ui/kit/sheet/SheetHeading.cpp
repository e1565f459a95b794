#include "ui/kit/sheet/SheetHeading.h"

#include "ui/kit/SymbolImages.h"
#include "ui/kit/sheet/SheetStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace dozi {

SheetHeading::SheetHeading(const QString& title, const QString& subtitle, const QString& symbol, QWidget* parent)
    : QWidget(parent), symbolName_(symbol), symbol_(new QLabel(this)),
      title_(SheetStyle::label(title, 21, QFont::DemiBold, this)),
      subtitle_(SheetStyle::label(subtitle, 12, QFont::Normal, SheetStyle::Colour::secondaryInk, this))
{
    symbol_->setFixedSize(34, 34);
    symbol_->setAlignment(Qt::AlignCenter);
    symbol_->setAccessibleName(SymbolImages::description(symbol));
    subtitle_->setWordWrap(true);
    title_->setAccessibleName(title);
    subtitle_->setAccessibleName(subtitle);
    drawSymbol();

    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->addWidget(title_);
    texts->addWidget(subtitle_);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    row->addWidget(symbol_, 0, Qt::AlignTop);
    row->addLayout(texts, 1);
    // The subtitle takes the free width; the stretch after it pushes both to the leading edge.
    row->addStretch(0);
}

void SheetHeading::setTitle(const QString& title)
{
    title_->setText(title);
    title_->setAccessibleName(title);
}

void SheetHeading::setSubtitle(const QString& subtitle)
{
    subtitle_->setText(subtitle);
    subtitle_->setAccessibleName(subtitle);
}

QString SheetHeading::title() const { return title_->text(); }
QString SheetHeading::subtitle() const { return subtitle_->text(); }

void SheetHeading::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        drawSymbol();
}

void SheetHeading::drawSymbol()
{
    symbol_->setPixmap(SheetStyle::symbol(symbolName_, 23, SheetStyle::colour(SheetStyle::Colour::accentText, this)));
}

} // namespace dozi
