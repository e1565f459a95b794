#include "ui/kit/DisclosureGroup.h"

#include "ui/kit/sheet/SheetStyle.h"

#include <QToolButton>
#include <QVBoxLayout>

namespace dozi {

DisclosureGroup::DisclosureGroup(const QString& title, std::function<void(QVBoxLayout*, QWidget*)> makeRows,
                                 QWidget* parent)
    : QWidget(parent), makeRows_(std::move(makeRows))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    toggle_ = new QToolButton(this);
    toggle_->setText(title);
    toggle_->setAccessibleName(title);
    toggle_->setCheckable(true);
    toggle_->setAutoRaise(true);
    toggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle_->setArrowType(Qt::RightArrow);
    toggle_->setFont(SheetStyle::font(11));
    toggle_->setIconSize(QSize(9, 9));
    layout->addWidget(toggle_, 0, Qt::AlignLeft);
    content_ = new QWidget(this);
    auto* rows = new QVBoxLayout(content_);
    rows->setContentsMargins(18, 0, 0, 0);
    rows->setSpacing(4);
    content_->hide();
    layout->addWidget(content_);
    connect(toggle_, &QToolButton::toggled, this, &DisclosureGroup::setExpanded);
}

QString DisclosureGroup::title() const { return toggle_->text(); }

bool DisclosureGroup::isExpanded() const { return !content_->isHidden(); }

void DisclosureGroup::setExpanded(bool expanded)
{
    if (expanded == isExpanded())
        return;
    if (expanded && !made_) {
        made_ = true;
        if (makeRows_)
            makeRows_(static_cast<QVBoxLayout*>(content_->layout()), content_);
    }
    {
        const QSignalBlocker quiet(toggle_);
        toggle_->setChecked(expanded);
    }
    toggle_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    content_->setVisible(expanded);
    Q_EMIT expandedChanged(expanded);
}

} // namespace dozi
