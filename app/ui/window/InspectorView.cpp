#include "ui/window/InspectorView.h"

#include "ui/standins/ThemeColors.h"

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
    painter.fillRect(rect(), ThemeColors::withOpacity(ThemeColors::nativeCard(), 0.94));
}

} // namespace dozi
