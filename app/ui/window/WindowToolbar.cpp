#include "ui/window/WindowToolbar.h"

#include "state/window/AppModel.h"
#include "ui/kit/ChoiceGroup.h"
#include "ui/kit/DisplayNames.h"
#include "ui/kit/AppearanceFollower.h"
#include "ui/kit/MenuButton.h"
#include "ui/kit/SymbolImages.h"
#include "ui/kit/MenuShortcuts.h"
#include "ui/kit/Tint.h"
#include "ui/theme/DoziTheme.h"
#include "ui/window/FileActionsMenu.h"
#include "ui/window/MainWindowView.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace dozi {

namespace {

using Command = MenuShortcuts::Command;

QWidget* expandingSpacer(QWidget* parent)
{
    auto* spacer = new QWidget(parent);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return spacer;
}

struct Segment {
    BrowserViewMode mode;
    const char* symbol;
    const char* tooltip;
};
constexpr Segment segments[] = {
    {BrowserViewMode::grid, "square.grid.2x2", "Icon view"},
    {BrowserViewMode::list, "list.bullet", "List view"},
    {BrowserViewMode::columns, "rectangle.split.3x1", "Column view"},
    {BrowserViewMode::gallery, "rectangle.bottomthird.inset.filled", "Gallery view"},
};

} // namespace

SearchFieldFrame::SearchFieldFrame(QWidget* parent) : QWidget(parent) {}

void SearchFieldFrame::setFocused(bool focused)
{
    if (focused == focused_)
        return;
    focused_ = focused;
    update();
}

void SearchFieldFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal line = 0.75;
    const QRectF shape = QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2);
    QPainterPath path;
    path.addRoundedRect(shape, 7, 7);
    painter.fillPath(path, DoziTheme::card().color());
    painter.setPen(QPen(focused_ ? withOpacity(DoziTheme::accent().color(), 0.7)
                                 : withOpacity(DoziTheme::border().color(), 0.65),
                        line));
    painter.drawPath(path);
}

WindowToolbar::WindowToolbar(MainWindowView* window, QWidget* parent) : QToolBar(parent), window_(window)
{
    setAccessibleName(QStringLiteral("Toolbar"));
    setMovable(false);
    setFloatable(false);
    setIconSize(QSize(16, 16));
    setContentsMargins(8, 4, 8, 4);

    // Named before the first refresh: a window with no pane yet still has a named control.
    sidebar_ = iconButton(QStringLiteral("sidebar.left"),
                          MenuShortcuts::tooltip(QStringLiteral("Compact sidebar"), Command::toggleSidebar));
    sidebar_->setAccessibleName(QStringLiteral("Compact sidebar"));
    connect(sidebar_, &QToolButton::clicked, this, [this] {
        if (window_ && window_->app())
            window_->app()->setShowSidebar(!window_->app()->showSidebar());
    });
    back_ = iconButton(QStringLiteral("chevron.left"), MenuShortcuts::tooltip(QStringLiteral("Back"), Command::back));
    back_->setAccessibleName(QStringLiteral("Back"));
    connect(back_, &QToolButton::clicked, this, [this] {
        if (PaneModel* pane = window_ && window_->app() ? window_->app()->activePane() : nullptr)
            pane->back();
    });
    forward_ =
        iconButton(QStringLiteral("chevron.right"), MenuShortcuts::tooltip(QStringLiteral("Forward"), Command::forward));
    forward_->setAccessibleName(QStringLiteral("Forward"));
    connect(forward_, &QToolButton::clicked, this, [this] {
        if (PaneModel* pane = window_ && window_->app() ? window_->app()->activePane() : nullptr)
            pane->forward();
    });
    addWidget(sidebar_);
    addWidget(back_);
    addWidget(forward_);
    addWidget(expandingSpacer(this));

    picker_ = new QFrame(this);
    picker_->setFixedWidth(166);
    picker_->setAccessibleName(QStringLiteral("View"));
    auto* pickerLayout = new QHBoxLayout(picker_);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    pickerLayout->setSpacing(0);
    modes_ = new ChoiceGroup(picker_);
    for (const Segment& segment : segments) {
        auto* button = new QToolButton(picker_);
        button->setCheckable(true);
        button->setAutoRaise(true);
        AppearanceFollower::setIcon(button, QString::fromLatin1(segment.symbol), 16, DoziTheme::ink());
        button->setToolTip(QString::fromUtf8(segment.tooltip));
        button->setAccessibleName(QString::fromUtf8(segment.tooltip));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        modes_->addButton(button, int(segment.mode));
        pickerLayout->addWidget(button);
    }
    // Picking the selected segment again still stores.
    connect(modes_, &ChoiceGroup::chosen, this, &WindowToolbar::pick);
    addWidget(picker_);
    addWidget(expandingSpacer(this));

    actions_ = iconButton(QStringLiteral("ellipsis.circle"), QStringLiteral("File actions"), new MenuButton(this));
    actions_->setAccessibleName(QStringLiteral("File actions"));
    split_ = iconButton(QStringLiteral("rectangle.split.2x1"),
                        MenuShortcuts::tooltip(QStringLiteral("Toggle split view"), Command::toggleSplit));
    split_->setAccessibleName(QStringLiteral("Toggle split view"));
    connect(split_, &QToolButton::clicked, this, [this] {
        if (window_ && window_->app())
            window_->app()->toggleSplit();
    });
    inspector_ = iconButton(QStringLiteral("sidebar.right"),
                            MenuShortcuts::tooltip(QStringLiteral("Show inspector"), Command::showInspector));
    inspector_->setAccessibleName(QStringLiteral("Show inspector"));
    connect(inspector_, &QToolButton::clicked, this, [this] {
        if (window_ && window_->app())
            window_->app()->setShowInspector(!window_->app()->showInspector());
    });
    addWidget(actions_);
    addWidget(split_);
    addWidget(inspector_);

    searchFrame_ = new SearchFieldFrame(this);
    searchFrame_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto* searchLayout = new QHBoxLayout(searchFrame_);
    searchLayout->setContentsMargins(7, 7, 7, 7);
    searchLayout->setSpacing(6);
    auto* glass = new QLabel(searchFrame_);
    AppearanceFollower::setPixmap(glass, QStringLiteral("magnifyingglass"), 14, DoziTheme::secondaryInk());
    search_ = new QLineEdit(searchFrame_);
    search_->setFrame(false);
    search_->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Transparent through the palette: a style sheet would keep the text in the colours of the
    // appearance it was made in.
    QPalette transparent = search_->palette();
    transparent.setColor(QPalette::Base, Qt::transparent);
    search_->setPalette(transparent);
    search_->setMinimumWidth(120);
    search_->setMaximumWidth(220);
    search_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    search_->installEventFilter(this);
    connect(search_, &QLineEdit::textEdited, this, &WindowToolbar::edited);
    clear_ = new QToolButton(searchFrame_);
    clear_->setAutoRaise(true);
    AppearanceFollower::setIcon(clear_, QStringLiteral("xmark.circle.fill"), 14, DoziTheme::secondaryInk());
    clear_->setAccessibleName(QStringLiteral("Clear search"));
    clear_->setFocusPolicy(Qt::NoFocus);
    // Its place is kept while hidden: the toolbar's controls never move as a query comes and goes.
    QSizePolicy keepPlace = clear_->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    clear_->setSizePolicy(keepPlace);
    clear_->hide();
    connect(clear_, &QToolButton::clicked, this, &WindowToolbar::clear);
    searchLayout->addWidget(glass);
    searchLayout->addWidget(search_, 1);
    searchLayout->addWidget(clear_);
    addWidget(searchFrame_);
}

QToolButton* WindowToolbar::iconButton(const QString& symbol, const QString& tooltip, QToolButton* made)
{
    QToolButton* button = made ? made : new QToolButton(this);
    AppearanceFollower::setIcon(button, symbol, 16, DoziTheme::ink());
    button->setAutoRaise(true);
    button->setToolTip(tooltip);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

void WindowToolbar::setActionMenu(FileActionsMenu* menu) { actions_->setMenu(menu); }

QToolButton* WindowToolbar::segment(BrowserViewMode mode) const
{
    return qobject_cast<QToolButton*>(modes_->button(int(mode)));
}

void WindowToolbar::refresh()
{
    AppModel* app = window_ ? window_->app() : nullptr;
    PaneModel* pane = app ? app->activePane() : nullptr;
    if (!pane)
        return;
    const QString sidebarText = app->showSidebar() ? QStringLiteral("Compact sidebar") : QStringLiteral("Expand sidebar");
    if (sidebar_->accessibleName() != sidebarText) {
        sidebar_->setAccessibleName(sidebarText);
        sidebar_->setToolTip(MenuShortcuts::tooltip(sidebarText, Command::toggleSidebar));
    }
    const qint64 count = qint64(pane->history().size());
    back_->setEnabled(pane->position() >= 1);
    forward_->setEnabled(pane->position() < count - 1);

    const std::optional<Workspace> workspace = window_->selectedWorkspace();
    modes_->show(int(pane->preferences().view));
    picker_->setEnabled(!workspace);

    const QString placeholder =
        QStringLiteral("Search ") + (workspace ? workspace->name : placeName(pane->location()));
    if (search_->placeholderText() != placeholder) {
        search_->setPlaceholderText(placeholder);
        search_->setAccessibleName(placeholder);
    }
    const QString query = window_->currentQuery();
    if (search_->text() != query)
        search_->setText(query);
    clear_->setVisible(!query.isEmpty());
    searchFrame_->setFocused(search_->hasFocus());
}

void WindowToolbar::pick(int mode)
{
    PaneModel* pane = window_ && window_->app() ? window_->app()->activePane() : nullptr;
    if (!pane)
        return;
    FolderViewPreferences preferences = pane->preferences();
    preferences.view = BrowserViewMode(mode);
    pane->setPreferences(preferences);
    pane->persistView();
}

void WindowToolbar::edited(const QString& text)
{
    AppModel* app = window_ ? window_->app() : nullptr;
    if (!app)
        return;
    if (window_->selectedWorkspace()) {
        app->setWorkspaceQuery(text);
        return;
    }
    if (PaneModel* pane = app->activePane()) {
        pane->setQuery(text);
        pane->runSearch();
    }
}

void WindowToolbar::clear()
{
    AppModel* app = window_ ? window_->app() : nullptr;
    if (!app)
        return;
    if (window_->selectedWorkspace()) {
        app->setWorkspaceQuery(QString());
        return;
    }
    if (PaneModel* pane = app->activePane()) {
        pane->setQuery(QString());
        pane->refresh();
    }
}

void WindowToolbar::focusSearch()
{
    search_->setFocus(Qt::ShortcutFocusReason);
    searchFrame_->setFocused(true);
}

bool WindowToolbar::searchHasFocus() const { return search_->hasFocus(); }

bool WindowToolbar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == search_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        searchFrame_->setFocused(event->type() == QEvent::FocusIn);
    return QToolBar::eventFilter(watched, event);
}

} // namespace dozi
