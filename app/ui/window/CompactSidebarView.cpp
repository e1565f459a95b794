#include "ui/window/CompactSidebarView.h"

#include "ui/standins/ThemeColors.h"

#include <QPainter>

namespace dozi {

CompactSidebarView::CompactSidebarView(AppModel* app, FolderAppearanceStore* appearances, const QUrl& home, QWidget* parent)
    : QWidget(parent), app_(app), appearances_(appearances), home_(home)
{
    setAccessibleName(QStringLiteral("Compact sidebar"));
    setMinimumWidth(60);
    setMaximumWidth(60);
}

void CompactSidebarView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ThemeColors::withOpacity(ThemeColors::nativeSidebar(), 0.84));
    painter.fillRect(QRectF(width() - 0.5, 0, 0.5, height()), ThemeColors::border());
}

} // namespace dozi
