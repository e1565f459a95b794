#include "ui/kit/MenuButton.h"

#include <QCursor>
#include <QMenu>
#include <QPointer>
#include <QStyleOptionToolButton>

namespace dozi {

MenuButton::MenuButton(QWidget* parent) : QToolButton(parent) { setPopupMode(QToolButton::InstantPopup); }

void MenuButton::mousePressEvent(QMouseEvent* event)
{
    QPointer<MenuButton> self(this);
    QToolButton::mousePressEvent(event);
    if (!self)
        return;
    setDown(false);
    // The pointer has usually moved on while the menu was open.
    setAttribute(Qt::WA_UnderMouse, rect().contains(mapFromGlobal(QCursor::pos())));
    update();
}

void MenuButton::popUp(QMenu* menu)
{
    popup_ = menu;
    menu->popup(mapToGlobal(QPoint(0, height())));
    setDown(false);
}

QMenu* MenuButton::shownPopup() const { return popup_ && popup_->isVisible() ? popup_.data() : nullptr; }

void MenuButton::initStyleOption(QStyleOptionToolButton* option) const
{
    QToolButton::initStyleOption(option);
    option->features &= ~QStyleOptionToolButton::HasMenu;
}

} // namespace dozi
