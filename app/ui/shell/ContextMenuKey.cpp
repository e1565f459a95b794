#include "ui/shell/ContextMenuKey.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QWidget>

namespace dozi {

ContextMenuKey::ContextMenuKey(QObject* parent) : QObject(parent) { qApp->installEventFilter(this); }

ContextMenuKey::~ContextMenuKey()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool ContextMenuKey::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_F10 || (key->modifiers() & ~Qt::KeypadModifier) != Qt::ShiftModifier)
        return false;
    // The press reaches the focused widget first; an open menu keeps its keys.
    auto* widget = static_cast<QWidget*>(watched);
    if (QApplication::activePopupWidget() || widget != (QApplication::focusWidget() ? QApplication::focusWidget() : widget->window()))
        return false;
    if (key->isAutoRepeat() || !widget->isEnabled())
        return true;
    // The event the Menu key makes: at the control's text cursor, or its middle.
    const QPoint at = widget->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, widget->mapToGlobal(at), key->modifiers());
    QApplication::sendEvent(widget, &menu);
    return true;
}

} // namespace dozi
