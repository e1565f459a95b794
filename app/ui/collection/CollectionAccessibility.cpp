#include "ui/collection/CollectionAccessibility.h"

#include "common/FileUrl.h"
#include "common/ShownName.h"
#include "ui/collection/DoziCollectionView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QWindow>

namespace dozi {

namespace {

class ItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ItemAccessible(DoziCollectionView* view, int flat) : view_(view), flat_(flat) {}

    bool isValid() const override { return view_ && flat_ < view_->collectionLayout().totalItems(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    void setText(QAccessible::Text, const QString&) override {}
    QAccessible::Role role() const override { return QAccessible::Button; }

    QString text(QAccessible::Text kind) const override
    {
        const FileEntry* entry = this->entry();
        if (!entry)
            return {};
        switch (kind) {
        case QAccessible::Name: {
            const auto item = view_->visibleItem(path());
            return item && item->currentEntry && item->currentEntry->id() == entry->id()
                       ? item->accessibleLabel
                       : FileCollectionItem::accessibleLabelFor(*entry);
        }
        case QAccessible::Description:
        case QAccessible::Help: return shownPath(entry->url());
        default: break;
        }
        return {};
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid())
            return state;
        state.selectable = true;
        state.multiSelectable = true;
        state.focusable = true;
        state.selected = view_->selection().contains(flat_);
        state.focused = view_->hasFocus() && view_->selection().current == flat_;
        const QRect rect = view_->viewportRect(flat_);
        state.offscreen = !view_->viewport()->rect().intersects(rect);
        state.invisible = state.offscreen;
        return state;
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect rect = view_->viewportRect(flat_).intersected(view_->viewport()->rect());
        if (rect.isEmpty())
            return {};
        return QRect(view_->viewport()->mapToGlobal(rect.topLeft()), rect.size());
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    void doAction(const QString& name) override
    {
        if (name == pressAction() && isValid() && view_->dataSource())
            view_->dataSource()->pressItem(path());
    }

private:
    IndexPath path() const { return view_->collectionLayout().pathOf(flat_); }
    const FileEntry* entry() const
    {
        return isValid() && view_->dataSource() ? view_->dataSource()->entryAt(path()) : nullptr;
    }

    QPointer<DoziCollectionView> view_;
    int flat_;
};

class CollectionAccessible : public QAccessibleWidget {
public:
    explicit CollectionAccessible(DoziCollectionView* view) : QAccessibleWidget(view, QAccessible::List) {}
    ~CollectionAccessible() override { dropChildren(); }

    DoziCollectionView* view() const { return static_cast<DoziCollectionView*>(widget()); }

    int items() const { return view()->collectionLayout().totalItems(); }
    QLineEdit* editor() const
    {
        const auto* item = view()->renamingItem();
        return item ? item->editor() : nullptr;
    }

    // The context menu on screen: a popup is no child of the application's tree, so the
    // collection it belongs to lists it.
    QMenu* menu() const
    {
        QMenu* shown = view()->shownContextMenu();
        return shown && shown->isVisible() ? shown : nullptr;
    }

    int childCount() const override { return items() + (editor() ? 1 : 0) + (menu() ? 1 : 0); }

    QAccessibleInterface* child(int index) const override
    {
        if (index < 0)
            return nullptr;
        if (index >= items()) {
            const int extra = index - items();
            if (editor() && extra == 0)
                return QAccessible::queryAccessibleInterface(editor());
            if (menu() && extra == (editor() ? 1 : 0))
                return QAccessible::queryAccessibleInterface(menu());
            return nullptr;
        }
        if (const auto id = children_.find(index); id != children_.end())
            return QAccessible::accessibleInterface(*id);
        auto* item = new ItemAccessible(view(), index);
        children_.insert(index, QAccessible::registerAccessibleInterface(item));
        return item;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (child && child->object() && child->object() == editor())
            return items();
        if (child && child->object() && child->object() == menu())
            return items() + (editor() ? 1 : 0);
        for (auto it = children_.cbegin(); it != children_.cend(); ++it) {
            if (QAccessible::accessibleInterface(*it) == child)
                return it.key();
        }
        return -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QPoint local = view()->viewport()->mapFromGlobal(QPoint(x, y));
        const auto hit = view()->itemAtViewportPoint(local);
        return hit ? child(view()->collectionLayout().flatIndex(*hit)) : nullptr;
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name)
            return view()->accessibleName();
        return QAccessibleWidget::text(kind);
    }

    void dropChildren()
    {
        for (const QAccessible::Id id : std::as_const(children_))
            QAccessible::deleteAccessibleInterface(id);
        children_.clear();
    }

private:
    mutable QHash<int, QAccessible::Id> children_;
};

QAccessibleInterface* factory(const QString& className, QObject* object)
{
    if (className == QLatin1String("dozi::DoziCollectionView") && object && object->isWidgetType())
        return new CollectionAccessible(static_cast<DoziCollectionView*>(object));
    return nullptr;
}

} // namespace

void CollectionAccessibility::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

void CollectionAccessibility::reloaded(DoziCollectionView* view)
{
    if (!QAccessible::isActive())
        return;
    if (auto* accessible = dynamic_cast<CollectionAccessible*>(QAccessible::queryAccessibleInterface(view)))
        accessible->dropChildren();
    QAccessibleEvent event(view, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&event);
}

void CollectionAccessibility::selectionChanged(DoziCollectionView* view, const std::vector<int>& added,
                                               const std::vector<int>& removed)
{
    if (!QAccessible::isActive() || added.size() + removed.size() > size_t(mostAnnouncedChanges))
        return;
    QAccessibleEvent event(view, QAccessible::SelectionWithin);
    QAccessible::updateAccessibility(&event);
}

} // namespace dozi
