#include "ui/shell/FileManagerCommands.h"

#include "state/window/AppModel.h"
#include "state/services/DoziServices.h"
#include "state/window/PaneModel.h"
#include "ui/collection/DoziCollectionView.h"
#include "ui/shell/TextFieldKeys.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>

namespace dozi {

namespace {

// An item's title as a menu shows it: "&" is a mnemonic marker there.
QString menuText(const QString& title) { return QString(title).replace(QLatin1Char('&'), QStringLiteral("&&")); }

std::optional<EditAction> editActionOf(MenuItem item)
{
    switch (item) {
    case MenuItem::undo: return EditAction::undo;
    case MenuItem::redo: return EditAction::redo;
    case MenuItem::cut: return EditAction::cut;
    case MenuItem::copy: return EditAction::copy;
    case MenuItem::paste: return EditAction::paste;
    case MenuItem::selectAll: return EditAction::selectAll;
    default: return std::nullopt;
    }
}

// A text control's own edit slots; false when the widget is not one.
template <typename Text>
bool editText(Text* text, EditAction action)
{
    if (!text)
        return false;
    switch (action) {
    case EditAction::undo: text->undo(); break;
    case EditAction::redo: text->redo(); break;
    case EditAction::cut: text->cut(); break;
    case EditAction::copy: text->copy(); break;
    case EditAction::paste: text->paste(); break;
    case EditAction::selectAll: text->selectAll(); break;
    }
    return true;
}

// The file collection answers through its own edit slots; it does not answer redo.
class CollectionResponder : public EditResponder {
public:
    explicit CollectionResponder(DoziCollectionView* view) : view_(view) {}
    bool canEdit(EditAction action) const override
    {
        using Its = DoziCollectionView::EditAction;
        switch (action) {
        case EditAction::copy: return view_->validateEditAction(Its::copy);
        case EditAction::cut: return view_->validateEditAction(Its::cut);
        case EditAction::paste: return view_->validateEditAction(Its::paste);
        case EditAction::selectAll: return view_->validateEditAction(Its::selectAll);
        case EditAction::undo: return true;
        case EditAction::redo: return false;
        }
        return false;
    }
    void edit(EditAction action) override
    {
        switch (action) {
        case EditAction::copy: view_->copy(); break;
        case EditAction::cut: view_->cut(); break;
        case EditAction::paste: view_->paste(); break;
        case EditAction::selectAll: view_->selectAll(); break;
        case EditAction::undo: view_->undo(); break;
        case EditAction::redo: break;
        }
    }

private:
    DoziCollectionView* view_;
};

DoziCollectionView* collectionOf(QWidget* widget)
{
    for (QWidget* at = widget; at; at = at->parentWidget()) {
        if (auto* view = qobject_cast<DoziCollectionView*>(at))
            return view;
        if (at->isWindow())
            break;
    }
    return nullptr;
}

EditResponder* responderOf(QWidget* widget)
{
    for (QWidget* at = widget; at; at = at->parentWidget()) {
        if (auto* responder = dynamic_cast<EditResponder*>(at))
            return responder;
        if (at->isWindow())
            break;
    }
    return nullptr;
}

bool isMenu(const QWidget* widget) { return qobject_cast<const QMenuBar*>(widget) || qobject_cast<const QMenu*>(widget); }

} // namespace

FileManagerCommands::FileManagerCommands(DoziServices* services, QObject* parent)
    : QObject(parent), activeWindow([] { return QApplication::activeWindow(); }),
      focusWidget([] { return QApplication::focusWidget(); }), services_(services)
{
    for (int i = 0; i < menuItemCount; ++i) {
        const MenuItemEntry& entry = MenuRules::entry(MenuItem(i));
        auto* action = new QAction(menuText(entry.title), this);
        QList<QKeySequence> keys;
        for (const QString& key : entry.shortcuts)
            keys.append(QKeySequence::fromString(key, QKeySequence::PortableText));
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, [this, item = entry.item] { trigger(item); });
        actions_[size_t(i)] = action;
    }
    // Installed before the field keys' filter, which then sees a press first: keys typed into
    // a field stay in the field.
    qApp->installEventFilter(this);
    new TextFieldKeys(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && !isMenu(now))
            workFocus_ = now;
        followFocus();
    });
    // A window can become key without its focus widget changing.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] { followFocus(); });
    // Paste follows what the clipboard holds.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &FileManagerCommands::scheduleUpdate);
    update();
}

FileManagerCommands::~FileManagerCommands() = default;

void FileManagerCommands::addMenus(QMenuBar* bar)
{
    for (const MenuEntry& entry : MenuRules::menus()) {
        QMenu* menu = bar->addMenu(entry.title);
        for (const std::optional<MenuItem>& item : entry.items) {
            if (item)
                menu->addAction(action(*item));
            else
                menu->addSeparator();
        }
        connect(menu, &QMenu::aboutToShow, this, [this] {
            followFocus();
            update();
        });
    }
}

void FileManagerCommands::addShelfAction(QAction* action) { shelfActions_.append(action); }

CommandTargets FileManagerCommands::targets() const
{
    FocusState focus;
    if (!services_)
        return CommandTargets::resolve(focus);
    focus.shelfModel = services_->desktop().commandModel();
    focus.active = services_->activeModel();
    if (QWidget* window = activeWindow ? activeWindow() : nullptr)
        for (const auto& [key, entry] : services_->managers())
            if (entry.window == window && entry.model)
                focus.focused = entry.model;
    return CommandTargets::resolve(focus);
}

void FileManagerCommands::update()
{
    updateQueued_ = false;
    const MenuState state = MenuRules::evaluate(targets());
    for (int i = 0; i < menuItemCount; ++i) {
        QAction* shown = actions_[size_t(i)];
        const MenuItemState& item = state[size_t(i)];
        const QString text = menuText(item.title);
        if (shown->text() != text)
            shown->setText(text);
        bool enabled = item.enabled;
        if (const std::optional<EditAction> edit = editActionOf(MenuItem(i)))
            enabled = editEnabled(*edit);
        shown->setEnabled(enabled);
    }
}

void FileManagerCommands::scheduleUpdate()
{
    if (updateQueued_)
        return;
    updateQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        if (updateQueued_)
            update();
    });
}

bool FileManagerCommands::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    // A shelf has no menu bar to carry the actions' shortcuts: while it is the key window a
    // command's key reaches the action here, and the action reaches the shelves' model.
    auto* widget = static_cast<QWidget*>(watched);
    QWidget* window = activeWindow ? activeWindow() : nullptr;
    QWidget* focused = focusWidget ? focusWidget() : nullptr;
    if (!window || widget->window() != window || widget != (focused ? focused : window))
        return false;
    if (TextFieldKeys::isTextControl(focused) || !targets().shelfKey)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const QKeyCombination pressed(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key()));
    QList<QAction*> answered(actions_.begin(), actions_.end());
    for (const QPointer<QAction>& action : shelfActions_)
        if (action)
            answered.append(action);
    for (QAction* shown : answered) {
        const QList<QKeySequence> keys = shown->shortcuts();
        if (!std::any_of(keys.begin(), keys.end(),
                         [pressed](const QKeySequence& k) { return k.count() == 1 && k[0] == pressed; }))
            continue;
        update();
        if (shown->isEnabled())
            shown->trigger();
        return true;
    }
    return false;
}

void FileManagerCommands::followFocus()
{
    AppModel* focused = targets().manager;
    if (focused != observed_) {
        QObject::disconnect(observation_);
        observed_ = focused;
        if (focused)
            observation_ = connect(focused, &AppModel::changed, this, &FileManagerCommands::scheduleUpdate);
    }
    scheduleUpdate();
}

void FileManagerCommands::trigger(MenuItem item)
{
    const CommandTargets now = targets();
    const MenuItemEntry& entry = MenuRules::entry(item);
    // The state shown may be older than the models: check the rule again.
    if (entry.rule != MenuRule::edit && entry.rule != MenuRule::never
        && MenuRules::disabled(entry.rule, TargetFacts::of(now.manager), TargetFacts::of(now.commandTarget),
                               now.shelfKey, MenuRules::workspaceSlot(item)))
        return;
    switch (entry.action) {
    case MenuAction::command:
        if (now.commandTarget)
            now.commandTarget->perform(FileCommand::make(*entry.command));
        break;
    case MenuAction::newWindow:
        if (services_)
            services_->newWindow(std::nullopt);
        break;
    case MenuAction::closeTab:
        if (now.manager)
            now.manager->closeTab();
        break;
    case MenuAction::refresh:
        if (now.commandTarget)
            now.commandTarget->refresh();
        break;
    case MenuAction::folder: {
        const StandardLocations* locations = services_ ? &services_->context()->locations : nullptr;
        std::optional<QUrl> folder;
        if (locations) {
            if (item == MenuItem::home)
                folder = locations->home;
            else if (item == MenuItem::desktop)
                folder = locations->desktop;
            else if (item == MenuItem::downloads)
                folder = locations->downloads;
            else
                folder = locations->documents;
        }
        openLocation(folder, now);
        break;
    }
    case MenuAction::edit:
        edit(*editActionOf(item));
        break;
    case MenuAction::windowAction:
        if (!now.manager) {
            // Nothing to act on: the user gets a window to work in.
            if (services_)
                services_->newWindow(std::nullopt);
            break;
        }
        if (now.shelfKey && services_)
            if (PaneModel* pane = now.manager->activePane())
                services_->open(pane->location());
        if (now.manager)
            runWindowAction(item, *now.manager);
        break;
    }
    scheduleUpdate();
}

void FileManagerCommands::runWindowAction(MenuItem item, AppModel& model)
{
    PaneModel* pane = model.activePane();
    switch (item) {
    case MenuItem::newTab: model.addTab(); break;
    case MenuItem::sidebar: model.setShowSidebar(!model.showSidebar()); break;
    case MenuItem::asIcons: view(model, int(BrowserViewMode::grid)); break;
    case MenuItem::asList: view(model, int(BrowserViewMode::list)); break;
    case MenuItem::asColumns: view(model, int(BrowserViewMode::columns)); break;
    case MenuItem::asGallery: view(model, int(BrowserViewMode::gallery)); break;
    case MenuItem::toggleSplit: model.toggleSplit(); break;
    case MenuItem::switchPane: model.switchPane(); break;
    case MenuItem::swapPanes: model.swapPanes(); break;
    case MenuItem::showHidden:
        if (pane) {
            FolderViewPreferences preferences = pane->preferences();
            preferences.showHidden = !preferences.showHidden;
            pane->setPreferences(preferences);
            pane->persistView();
            pane->refresh();
        }
        break;
    case MenuItem::back:
        if (pane)
            pane->back();
        break;
    case MenuItem::forward:
        if (pane)
            pane->forward();
        break;
    case MenuItem::enclosingFolder:
        if (pane)
            pane->up();
        break;
    case MenuItem::nextTab: model.changeTab(1); break;
    case MenuItem::previousTab: model.changeTab(-1); break;
    case MenuItem::saveSession: model.saveSession(sessionName); break;
    case MenuItem::restoreSession: model.restoreSession(sessionName); break;
    default:
        if (const int slot = MenuRules::workspaceSlot(item); slot >= 0)
            model.openWorkspace(slot);
        break;
    }
}

void FileManagerCommands::view(AppModel& model, int mode)
{
    // A column of the column view stops standing in for the active pane.
    model.clearColumnPane();
    PaneModel* pane = model.activePane();
    if (!pane)
        return;
    FolderViewPreferences preferences = pane->preferences();
    preferences.view = BrowserViewMode(mode);
    pane->setPreferences(preferences);
    pane->persistView();
}

void FileManagerCommands::openLocation(const std::optional<QUrl>& folder, const CommandTargets& targets)
{
    if (!folder)
        return;
    if (targets.shelfKey) {
        if (services_)
            services_->open(*folder);
        return;
    }
    if (targets.commandTarget)
        targets.commandTarget->open(*folder);
}

QWidget* FileManagerCommands::commandFocus() const
{
    QWidget* focused = focusWidget ? focusWidget() : nullptr;
    if (!isMenu(focused))
        return focused;
    return workFocus_ && workFocus_->window() == focused->window() ? workFocus_.data() : nullptr;
}

bool FileManagerCommands::editEnabled(EditAction action) const
{
    QWidget* focused = commandFocus();
    if (!focused)
        return false;
    if (TextFieldKeys::isTextControl(focused))
        return true;
    if (DoziCollectionView* collection = collectionOf(focused))
        return CollectionResponder(collection).canEdit(action);
    const EditResponder* responder = responderOf(focused);
    return responder && responder->canEdit(action);
}

void FileManagerCommands::edit(EditAction action)
{
    QWidget* focused = commandFocus();
    if (!focused)
        return;
    // A spin box or an editable combo box edits through the line edit inside it.
    QWidget* text = focused;
    if (TextFieldKeys::isTextControl(focused) && !qobject_cast<QLineEdit*>(focused)
        && !qobject_cast<QTextEdit*>(focused) && !qobject_cast<QPlainTextEdit*>(focused))
        text = focused->findChild<QLineEdit*>();
    if (TextFieldKeys::isTextControl(focused)) {
        if (!editText(qobject_cast<QLineEdit*>(text), action))
            if (!editText(qobject_cast<QTextEdit*>(text), action))
                editText(qobject_cast<QPlainTextEdit*>(text), action);
        return;
    }
    if (DoziCollectionView* collection = collectionOf(focused)) {
        CollectionResponder responder(collection);
        if (responder.canEdit(action))
            responder.edit(action);
        return;
    }
    if (EditResponder* responder = responderOf(focused); responder && responder->canEdit(action))
        responder->edit(action);
}

} // namespace dozi
