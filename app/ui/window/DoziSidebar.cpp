#include "ui/window/DoziSidebar.h"

#include "ui/standins/ThemeColors.h"

#include <QPainter>

namespace dozi {

DoziSidebar::DoziSidebar(AppModel* app, FolderAppearanceStore* appearances, const QUrl& home, QWidget* parent)
    : QWidget(parent), app_(app), appearances_(appearances), home_(home)
{
    setAccessibleName(QStringLiteral("Sidebar"));
    setMinimumWidth(184);
    setMaximumWidth(280);
}

void DoziSidebar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ThemeColors::withOpacity(ThemeColors::nativeSidebar(), 0.84));
    painter.fillRect(QRectF(width() - 0.5, 0, 0.5, height()), ThemeColors::border());
}

} // namespace dozi
