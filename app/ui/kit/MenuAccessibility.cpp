#include "ui/kit/MenuAccessibility.h"

#include "ui/kit/MenuButton.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMenu>
#include <QToolButton>

namespace dozi {

namespace {

class MenuButtonAccessible : public QAccessibleWidget {
public:
    explicit MenuButtonAccessible(QToolButton* button) : QAccessibleWidget(button, QAccessible::PushButton)
    {
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }

    QToolButton* button() const { return static_cast<QToolButton*>(widget()); }
    QMenu* shownMenu() const
    {
        QMenu* menu = button()->menu();
        if (!menu)
            if (auto* own = qobject_cast<MenuButton*>(button()))
                return own->shownPopup();
        return menu && menu->isVisible() ? menu : nullptr;
    }

    int childCount() const override { return shownMenu() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override
    {
        QMenu* menu = shownMenu();
        return index == 0 && menu ? QAccessible::queryAccessibleInterface(menu) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        QMenu* menu = shownMenu();
        return menu && child && child->object() == menu ? 0 : -1;
    }

    QString text(QAccessible::Text kind) const override
    {
        QString text = QAccessibleWidget::text(kind);
        if (kind == QAccessible::Name && text.isEmpty())
            text = button()->text();
        return text;
    }

    QAccessible::State state() const override
    {
        QAccessible::State shown = QAccessibleWidget::state();
        shown.hasPopup = button()->menu() != nullptr || qobject_cast<MenuButton*>(button());
        shown.pressed = button()->isDown();
        if (button()->isCheckable()) {
            shown.checkable = true;
            shown.checked = button()->isChecked();
        }
        return shown;
    }

    QStringList actionNames() const override
    {
        QStringList names{pressAction()};
        if (button()->menu())
            names.append(showMenuAction());
        for (const QString& name : QAccessibleWidget::actionNames())
            if (!names.contains(name))
                names.append(name);
        return names;
    }

    void doAction(const QString& action) override
    {
        if ((action == pressAction() || action == showMenuAction()) && button()->menu())
            button()->showMenu();
        else if (action == pressAction())
            button()->click();
        else
            QAccessibleWidget::doAction(action);
    }
};

QAccessibleInterface* factory(const QString& className, QObject* object)
{
    // A menu button is known by its popup mode too: its name may be set (and its interface
    // made) before its menu.
    auto* button = qobject_cast<QToolButton*>(object);
    if (!button || (!button->menu() && button->popupMode() != QToolButton::InstantPopup))
        return nullptr;
    if (className != QLatin1String("QToolButton") && className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    return new MenuButtonAccessible(button);
}

} // namespace

void MenuAccessibility::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

} // namespace dozi
