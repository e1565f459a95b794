#include "ui/kit/EmptyStateView.h"

#include "ui/kit/sheet/SheetStyle.h"

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace dozi {

EmptyStateView::EmptyStateView(const QString& symbol, const QString& title, const QString& description, QWidget* parent)
    : QWidget(parent)
{
    using SheetStyle::Colour;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 12, 0, 12);
    layout->setSpacing(12);
    layout->addStretch(1);
    layout->addWidget(SheetStyle::symbolLabel(symbol, 38, Colour::accentText, this), 0, Qt::AlignHCenter);
    title_ = SheetStyle::label(title, 19, QFont::DemiBold, Colour::ink, this);
    title_->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title_, 0, Qt::AlignHCenter);
    description_ = SheetStyle::label(description, 12, QFont::Normal, Colour::secondaryInk, this);
    description_->setAlignment(Qt::AlignHCenter);
    description_->setWordWrap(true);
    // At most 440 wide; a short description keeps its own width.
    const int width = std::min(440, description_->fontMetrics().horizontalAdvance(description) + 4);
    description_->setFixedSize(width, description_->heightForWidth(width));
    layout->addWidget(description_, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    setAccessibleName(title);
}

} // namespace dozi
