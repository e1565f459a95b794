#include "ui/space/SpaceReviewView.h"

#include "state/window/AppModel.h"
#include "ui/kit/ChoiceGroup.h"
#include "ui/kit/ScreenFit.h"
#include "ui/kit/sheet/SheetStyle.h"
#include "ui/space/DuplicateSheet.h"
#include "ui/space/SpaceOverviewView.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace dozi {

SpaceReviewView::SpaceReviewView(AppModel* app, QWidget* parent)
    : QWidget(parent), app_(app), picker_(new QWidget(this)), segments_(new ChoiceGroup(this)),
      content_(new QWidget(this))
{
    setWindowTitle(QStringLiteral("Space Review"));
    setAccessibleName(QStringLiteral("Space Review"));
    ScreenFit::fixSizeWithin(this, QSize(800, 680));
    SheetStyle::applySheetLook(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 22, 0, 0);
    column->setSpacing(0);

    // A segmented control: two adjoining buttons, one checked.
    picker_->setAccessibleName(QStringLiteral("Review"));
    picker_->setFixedWidth(320);
    auto* segments = new QHBoxLayout(picker_);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    const QString titles[] = {QStringLiteral("Space Overview"), QStringLiteral("Exact Duplicates")};
    for (int i = 0; i < 2; ++i) {
        auto* segment = SheetStyle::button(titles[i], picker_);
        segment->setCheckable(true);
        segment->setAccessibleName(titles[i]);
        segments_->addButton(segment, i);
        segments->addWidget(segment, 1);
    }
    connect(segments_, &ChoiceGroup::chosen, this, &SpaceReviewView::setTab);
    column->addWidget(picker_, 0, Qt::AlignHCenter);

    auto* holder = new QVBoxLayout(content_);
    holder->setContentsMargins(0, 0, 0, 0);
    holder->setSpacing(0);
    column->addWidget(content_, 1);
    setTab(0);
}

QPushButton* SpaceReviewView::segment(int tab) const { return qobject_cast<QPushButton*>(segments_->button(tab)); }

SpaceOverviewView* SpaceReviewView::overview() const { return overview_.data(); }

DuplicateSheet* SpaceReviewView::duplicates() const { return duplicates_.data(); }

void SpaceReviewView::setTab(int tab)
{
    tab = tab == 0 ? 0 : 1;
    if (tab == tab_)
        return;
    tab_ = tab;
    segments_->show(tab);
    // The other tab's view goes first: its destruction cancels its scan.
    delete overview_.data();
    delete duplicates_.data();
    QWidget* view = nullptr;
    if (tab == 0) {
        overview_ = new SpaceOverviewView(app_, content_);
        view = overview_;
    } else {
        duplicates_ = new DuplicateSheet(app_, content_);
        view = duplicates_;
    }
    content_->layout()->addWidget(view);
    if (tab == 1)
        static_cast<QVBoxLayout*>(content_->layout())->setAlignment(view, Qt::AlignHCenter | Qt::AlignTop);
    view->show();
}

void SpaceReviewView::escape()
{
    if (overview_)
        overview_->escape();
    else if (duplicates_)
        duplicates_->escape();
}

} // namespace dozi
