#include "ui/window/CompactSidebarView.h"

#include "common/FileUrl.h"
#include "ui/kit/DisplayNames.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/SymbolImages.h"
#include "ui/kit/Tint.h"
#include "ui/theme/DoziTheme.h"
#include "ui/window/SidebarPlaces.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dozi {

namespace {

constexpr QSize railIconSize(44, 38);
constexpr int symbolPixels = 17;
constexpr double iconRadius = 8;

void paintSelection(QWidget* widget)
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(DoziTheme::selection().color());
    painter.drawRoundedRect(QRectF(widget->rect()), iconRadius, iconRadius);
}

// The symbol centred, in the accent text colour when selected, else the secondary ink.
void paintSymbol(QWidget* widget, const QString& symbol, bool selected)
{
    QPainter painter(widget);
    const qreal ratio = widget->devicePixelRatioF();
    const QColor tint = selected ? DoziTheme::accentText().color() : DoziTheme::secondaryInk().color();
    const QPixmap picture = SymbolImages::pixmap(symbol, symbolPixels, tint, ratio);
    const QSizeF size = QSizeF(picture.size()) / ratio;
    painter.drawPixmap(QPointF((widget->width() - size.width()) / 2, (widget->height() - size.height()) / 2), picture);
}

// The thin line between the rail's groups: the border colour at 0.55, 0.5 high, inset 10
// left and right and 5 above and below.
class RailDivider : public QWidget {
public:
    explicit RailDivider(QWidget* parent = nullptr) : QWidget(parent)
    {
        setFixedHeight(11);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAccessibleName(QStringLiteral("Divider"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRectF(10, 5, width() - 20, 0.5), withOpacity(DoziTheme::border().color(), 0.55));
    }
};

// Rail icons as buttons with a value: "Selected" while selected (widgets have no value of
// their own to set).
class RailIconAccessible : public QAccessibleWidget {
public:
    explicit RailIconAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Button) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value) {
            auto* icon = qobject_cast<RailIconButton*>(widget());
            return icon && icon->selected() ? QStringLiteral("Selected") : QString();
        }
        return QAccessibleWidget::text(kind);
    }
    QStringList actionNames() const override { return QStringList(pressAction()) + QAccessibleWidget::actionNames(); }
    void doAction(const QString& name) override
    {
        if (name == pressAction()) {
            if (auto* icon = qobject_cast<RailIconButton*>(widget()))
                icon->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface* railAccessibility(const QString& key, QObject* object)
{
    if (key == QLatin1String(RailIconButton::staticMetaObject.className()) && object && object->isWidgetType())
        return new RailIconAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

QMenu* popupMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setSeparatorsCollapsible(false);
    return menu;
}

} // namespace

// --- RailIconButton ---

RailIconButton::RailIconButton(const QString& symbol, bool selected, QWidget* parent)
    : DoziInteractiveStyle(parent), symbol_(symbol), selected_(selected)
{
    setFixedSize(railIconSize);
    setCursor(Qt::ArrowCursor);
}

void RailIconButton::setSymbol(const QString& symbol)
{
    if (symbol == symbol_)
        return;
    symbol_ = symbol;
    update();
}

void RailIconButton::setSelected(bool selected)
{
    if (selected == selected_)
        return;
    selected_ = selected;
    update();
    QAccessibleValueChangeEvent event(this, selected ? QStringLiteral("Selected") : QString());
    QAccessible::updateAccessibility(&event);
}

void RailIconButton::paintEvent(QPaintEvent* event)
{
    // The selection, then the shared hover wash, then the symbol.
    if (selected_)
        paintSelection(this);
    DoziInteractiveStyle::paintEvent(event);
    paintSymbol(this, symbol_, selected_);
}

// --- RailMenuButton ---

RailMenuButton::RailMenuButton(const QString& title, const QString& symbol, QWidget* parent)
    : QToolButton(parent), symbol_(symbol)
{
    setFixedSize(railIconSize);
    setPopupMode(QToolButton::InstantPopup);
    setToolTip(plainToolTip(title));
    setAccessibleName(title);
}

void RailMenuButton::setSelected(bool selected)
{
    if (selected == selected_)
        return;
    selected_ = selected;
    update();
}

void RailMenuButton::paintEvent(QPaintEvent*)
{
    if (selected_)
        paintSelection(this);
    paintSymbol(this, symbol_, selected_);
}

bool RailMenuButton::hitButton(const QPoint& pos) const
{
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), iconRadius, iconRadius);
    return shape.contains(pos);
}

// --- CompactSidebarView ---

void CompactSidebarView::installAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(railAccessibility);
        return true;
    }();
    (void)installed;
}

CompactSidebarView::CompactSidebarView(AppModel* app, FolderAppearanceStore* appearances, const QUrl& home, QWidget* parent)
    : QWidget(parent), app_(app), appearances_(appearances), home_(home)
{
    installAccessibility();
    setAccessibleName(QStringLiteral("Compact sidebar"));
    setFixedWidth(railWidth);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(8, 12, 8, 12);
    column->setSpacing(6);
    favourites_ = new QVBoxLayout();
    favourites_->setContentsMargins(0, 0, 0, 0);
    favourites_->setSpacing(6);
    column->addLayout(favourites_);
    column->addWidget(new RailDivider(content));

    locations_ = new RailMenuButton(QStringLiteral("Locations"), QStringLiteral("externaldrive"), content);
    tags_ = new RailMenuButton(QStringLiteral("Tags"), QStringLiteral("tag"), content);
    workspaces_ = new RailMenuButton(QStringLiteral("Workspaces"), QStringLiteral("rectangle.3.group"), content);
    searches_ = new RailMenuButton(QStringLiteral("Saved Searches"), QStringLiteral("line.3.horizontal.decrease.circle"),
                                   content);
    const std::pair<RailMenuButton*, void (CompactSidebarView::*)(QMenu*)> menus[] = {
        {locations_, &CompactSidebarView::fillLocations},
        {tags_, &CompactSidebarView::fillTags},
        {workspaces_, &CompactSidebarView::fillWorkspaces},
        {searches_, &CompactSidebarView::fillSearches},
    };
    for (const auto& [button, fill] : menus) {
        QMenu* menu = popupMenu(button);
        connect(menu, &QMenu::aboutToShow, menu, [this, menu, fill = fill] { (this->*fill)(menu); });
        button->setMenu(menu);
        column->addWidget(button, 0, Qt::AlignHCenter);
    }
    searches_->hide();
    column->addWidget(new RailDivider(content));

    QPointer<AppModel> model = app_;
    auto sheet = [model](AppSheet value) {
        return [model, value] {
            if (model)
                model->setSheet(value);
        };
    };
    tools_ = {
        railButton(QStringLiteral("Activity & Recovery"), QStringLiteral("clock.arrow.circlepath"), [model] {
            if (model)
                model->showActivity();
        }),
        railButton(QStringLiteral("Smart Clean"), QStringLiteral("sparkles"), sheet(AppSheet::smartClean)),
        railButton(QStringLiteral("Space Review"), QStringLiteral("square.stack.3d.up"), sheet(AppSheet::duplicates)),
        railButton(QStringLiteral("Creative Tools"), QStringLiteral("viewfinder"), sheet(AppSheet::creativeTools)),
    };
    for (RailIconButton* tool : tools_)
        column->addWidget(tool, 0, Qt::AlignHCenter);
    column->addStretch(1);
    scroll->setWidget(content);

    auto* bottom = new QWidget(this);
    auto* bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(8, 10, 8, 10);
    bottomLayout->setSpacing(4);
    desktop_ = railButton(QStringLiteral("Desktop Shelves"), QStringLiteral("rectangle.3.group"), [model] {
        if (model && model->onToggleDesktop)
            model->onToggleDesktop();
    });
    settings_ = railButton(QStringLiteral("Settings"), QStringLiteral("gearshape"), [model] {
        if (model && model->onOpenSettings)
            model->onOpenSettings();
    });
    bottomLayout->addWidget(desktop_, 0, Qt::AlignHCenter);
    bottomLayout->addWidget(settings_, 0, Qt::AlignHCenter);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(scroll, 1);
    root->addWidget(new RailDivider(this));
    root->addWidget(bottom);

    if (app_)
        connect(app_, &AppModel::changed, this, &CompactSidebarView::scheduleRefresh);
    if (appearances_)
        connect(appearances_, &FolderAppearanceStore::changed, this, &CompactSidebarView::scheduleRefresh);
    refresh();
}

RailIconButton* CompactSidebarView::railButton(const QString& title, const QString& symbol, std::function<void()> action)
{
    auto* button = new RailIconButton(symbol, false);
    button->setToolTip(plainToolTip(title));
    button->setAccessibleName(title);
    connect(button, &QAbstractButton::clicked, button, [action = std::move(action)] { action(); });
    return button;
}

void CompactSidebarView::scheduleRefresh() { refreshes_.scheduleWhenVisible(isVisible()); }

void CompactSidebarView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refreshes_.flush();
}

void CompactSidebarView::refresh()
{
    refreshes_.done();
    if (!app_)
        return;
    if (!built_ || app_->favourites() != shownFavourites_)
        buildFavourites();
    built_ = true;
    searches_->setVisible(!app_->savedSearches().empty());
    updateStates();
}

QString CompactSidebarView::favouriteSymbol(const QUrl& favourite) const
{
    if (favourite == home_)
        return QStringLiteral("house");
    if (!appearances_)
        return QStringLiteral("folder");
    const FolderAppearance appearance = appearances_->appearance(favourite);
    if (appearance.symbol)
        return *appearance.symbol;
    if (appearance.defaultSymbol)
        return *appearance.defaultSymbol;
    return QStringLiteral("folder");
}

QMenu* CompactSidebarView::favouriteMenu(const QUrl& favourite)
{
    QMenu* menu = popupMenu(this);
    QPointer<AppModel> app = app_;
    const std::vector<QUrl> list = app_ ? app_->favourites() : std::vector<QUrl>();
    menu->addAction(QStringLiteral("Open in New Tab"), menu, [app, favourite] {
        if (app)
            app->addTab(favourite);
    });
    menu->addSeparator();
    QAction* up = menu->addAction(QStringLiteral("Move Up"), menu, [app, favourite] {
        if (app)
            app->moveFavourite(favourite, -1);
    });
    up->setEnabled(!list.empty() && list.front() != favourite);
    QAction* down = menu->addAction(QStringLiteral("Move Down"), menu, [app, favourite] {
        if (app)
            app->moveFavourite(favourite, 1);
    });
    down->setEnabled(!list.empty() && list.back() != favourite);
    menu->addAction(QStringLiteral("Remove from Favourites"), menu, [app, favourite] {
        if (app)
            app->removeFavourite(favourite);
    });
    return menu;
}

void CompactSidebarView::buildFavourites()
{
    // Icons go later: one of them may be running the click that changed the list.
    for (RailIconButton* icon : std::as_const(favouriteIcons_)) {
        favourites_->removeWidget(icon);
        icon->hide();
        icon->deleteLater();
    }
    favouriteIcons_.clear();
    shownFavourites_ = app_->favourites();
    QPointer<AppModel> app = app_;
    for (const QUrl& favourite : shownFavourites_) {
        const QString title = favouriteTitle(favourite, home_);
        auto* icon = new RailIconButton(favouriteSymbol(favourite), false);
        icon->setToolTip(plainToolTip(title + QLatin1Char('\n') + urlPath(favourite)));
        icon->setAccessibleName(title);
        icon->setProperty("url", favourite);
        connect(icon, &QAbstractButton::clicked, icon, [app, favourite] {
            if (app)
                app->open(favourite);
        });
        icon->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(icon, &QWidget::customContextMenuRequested, icon, [this, icon, favourite](const QPoint& at) {
            QMenu* menu = favouriteMenu(favourite);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(icon->mapToGlobal(at));
        });
        favourites_->addWidget(icon, 0, Qt::AlignHCenter);
        favouriteIcons_.append(icon);
    }
}

void CompactSidebarView::updateStates()
{
    PaneModel* pane = app_->activePane();
    const std::optional<QUuid>& workspace = app_->selectedWorkspaceID();
    for (int i = 0; i < favouriteIcons_.size(); ++i) {
        const QUrl& favourite = shownFavourites_[size_t(i)];
        favouriteIcons_[i]->setSymbol(favouriteSymbol(favourite));
        favouriteIcons_[i]->setSelected(pane && isShownFolder(pane->location(), favourite, workspace));
    }
    tags_->setSelected(pane && pane->tagFilter().has_value() && !workspace);
    workspaces_->setSelected(workspace.has_value());
    desktop_->setSelected(app_->desktopEnabled());
    const std::optional<QString>& unavailable = app_->desktopUnavailableReason();
    desktop_->setEnabled(!unavailable);
    desktop_->setToolTip(unavailable.value_or(QStringLiteral("Desktop Shelves")));
}

void CompactSidebarView::fillLocations(QMenu* menu)
{
    menu->clear();
    if (!app_)
        return;
    QPointer<AppModel> app = app_;
    auto open = [app](const QUrl& url) {
        return [app, url] {
            if (app)
                app->open(url);
        };
    };
    menu->addAction(QStringLiteral("Applications"), menu, open(applicationsFolder()));
    for (const QUrl& cloud : app_->cloudLocations())
        menu->addAction(mnemonicFree(cloudTitle(cloud)), menu, open(cloud));
    menu->addSeparator();
    for (const QUrl& volume : app_->mountedVolumes()) {
        QMenu* submenu = menu->addMenu(mnemonicFree(volumeTitle(volume)));
        submenu->addAction(QStringLiteral("Open"), submenu, open(volume));
        if (canEject(volume))
            submenu->addAction(QStringLiteral("Eject"), submenu, [app, volume] {
                if (app)
                    app->eject(volume);
            });
    }
    menu->addSeparator();
    menu->addAction(QStringLiteral("Connect to Server…"), menu, [app] {
        if (app)
            app->setSheet(AppSheet::connect);
    });
    menu->addAction(QStringLiteral("Open Folder…"), menu, [app] {
        if (app)
            app->chooseLocation();
    });
}

void CompactSidebarView::fillTags(QMenu* menu)
{
    menu->clear();
    QPointer<AppModel> app = app_;
    for (const SidebarTag& tag : sidebarTags()) {
        const QString name = QString::fromLatin1(tag.name);
        menu->addAction(name, menu, [app, name] {
            if (app)
                app->filterTag(name);
        });
    }
}

void CompactSidebarView::fillWorkspaces(QMenu* menu)
{
    menu->clear();
    if (!app_)
        return;
    QPointer<AppModel> app = app_;
    for (const Workspace& workspace : app_->workspaceList()) {
        const QUuid id = workspace.id();
        menu->addAction(mnemonicFree(workspace.name), menu, [app, id] {
            if (!app)
                return;
            // The page always opens unfiltered.
            app->setWorkspaceQuery(QString());
            app->setSelectedWorkspaceID(id);
        });
    }
    if (!app_->workspaceList().empty())
        menu->addSeparator();
    menu->addAction(QStringLiteral("New Workspace…"), menu, [app] {
        if (app)
            app->setSheet(AppSheet::workspace);
    });
}

void CompactSidebarView::fillSearches(QMenu* menu)
{
    menu->clear();
    if (!app_)
        return;
    QPointer<AppModel> app = app_;
    for (const SavedFileSearch& search : app_->savedSearches()) {
        QMenu* submenu = menu->addMenu(mnemonicFree(search.name));
        submenu->addAction(QStringLiteral("Open Search"), submenu, [app, search] {
            if (app)
                app->openSearch(search);
        });
        submenu->addAction(QStringLiteral("Remove Saved Search"), submenu, [app, search] {
            if (app)
                app->removeSearch(search);
        });
    }
}

void CompactSidebarView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), withOpacity(DoziTheme::nativeSidebar().color(), 0.84));
    painter.fillRect(QRectF(width() - 0.5, 0, 0.5, height()), DoziTheme::border().color());
}

} // namespace dozi
