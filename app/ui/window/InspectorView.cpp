#include "ui/window/InspectorView.h"

#include "ui/downloads/SmartDownloadsBreakdownView.h"
#include "ui/kit/Tint.h"
#include "ui/theme/DoziTheme.h"

#include <QPainter>
#include <QVBoxLayout>

namespace dozi {

InspectorView::InspectorView(PaneModel* pane, AppModel* app, QWidget* parent) : QWidget(parent), pane_(pane), app_(app)
{
    setAccessibleName(QStringLiteral("Inspector"));
    setMinimumWidth(264);
    setMaximumWidth(360);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addStretch(1);
    setPane(pane);
}

void InspectorView::setPane(PaneModel* pane)
{
    if (pane == pane_ && (breakdown_ || !pane))
        return;
    if (pane_)
        disconnect(pane_, nullptr, this, nullptr);
    pane_ = pane;
    delete breakdown_;
    if (!pane)
        return;
    breakdown_ = new SmartDownloadsBreakdownView(pane, app_, this);
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, breakdown_);
    connect(pane, &PaneModel::changed, this, &InspectorView::follow);
    follow();
}

// The Downloads breakdown while nothing is selected in a Downloads folder without a search.
void InspectorView::follow()
{
    if (!pane_ || !breakdown_)
        return;
    const bool downloads = pane_->location().fileName().compare(QStringLiteral("Downloads"), Qt::CaseInsensitive) == 0;
    breakdown_->setVisible(downloads && pane_->query().isEmpty() && !pane_->tagFilter() && pane_->selection().isEmpty());
}

void InspectorView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), withOpacity(DoziTheme::nativeCard().color(), 0.94));
}

} // namespace dozi
