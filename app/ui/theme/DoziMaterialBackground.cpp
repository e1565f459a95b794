/*
 * Keeps a material view as the bottom layer of a host widget. The view is created and placed
 * first, then an event filter is attached that tracks the host. Both objects are children of the
 * host, which deletes them.
 */
#include "ui/theme/DoziMaterialBackground.h"

#include <QEvent>

namespace dozi {

DoziMaterialBackground::DoziMaterialBackground(QWidget* host, DoziMaterialView* view) : QObject(host), view_(view)
{
    host->installEventFilter(this);
}

DoziMaterialView* DoziMaterialBackground::install(QWidget* host, const DoziColor& tint, double opacity)
{
    auto* view = new DoziMaterialView(host);
    view->setTint(tint);
    view->setTintOpacity(opacity);
    view->setGeometry(host->rect());
    view->lower();
    view->show();
    new DoziMaterialBackground(host, view);
    return view;
}

bool DoziMaterialBackground::eventFilter(QObject* watched, QEvent* event)
{
    // A new child can land anywhere relative to the view's needs, so the view is lowered again
    // each time.
    if (event->type() == QEvent::Resize)
        view_->setGeometry(static_cast<QWidget*>(watched)->rect());
    else if (event->type() == QEvent::ChildAdded)
        view_->lower();
    return QObject::eventFilter(watched, event);
}

} // namespace dozi
