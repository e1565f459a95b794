#include "ui/window/InspectorView.h"

#include "ui/kit/Tint.h"
#include "ui/theme/DoziTheme.h"

#include <QPainter>

namespace dozi {

InspectorView::InspectorView(PaneModel* pane, AppModel* app, QWidget* parent) : QWidget(parent), pane_(pane), app_(app)
{
    setAccessibleName(QStringLiteral("Inspector"));
    setMinimumWidth(264);
    setMaximumWidth(360);
}

void InspectorView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), withOpacity(DoziTheme::nativeCard().color(), 0.94));
}

} // namespace dozi
