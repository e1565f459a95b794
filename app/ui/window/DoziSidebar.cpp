#include "ui/window/DoziSidebar.h"

#include "common/FileUrl.h"
#include "ui/kit/AppearanceFollower.h"
#include "ui/kit/DisplayNames.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/SymbolImages.h"
#include "ui/kit/Tint.h"
#include "ui/kit/Typography.h"
#include "ui/presentation/FolderArtwork.h"
#include "ui/presentation/FolderReferenceArtwork.h"
#include "ui/presentation/ResourceBundle.h"
#include "ui/theme/DoziTheme.h"
#include "ui/window/SidebarPlaces.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace dozi {

namespace {

constexpr const char* retiredProperty = "doziRetired";

// Symbols a location row shows as they are; every other location row shows folder artwork.
bool isPlainSymbol(const QString& symbol)
{
    return symbol == QStringLiteral("externaldrive") || symbol == QStringLiteral("icloud");
}

QLabel* symbolLabel(const QString& symbol, const QColor& tint, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(SymbolImages::pixmap(symbol, 16, tint, parent ? parent->devicePixelRatioF() : 1.0));
    label->setFixedWidth(24);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

void paintSelection(QWidget* widget, double radius)
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(DoziTheme::selection().color());
    painter.drawRoundedRect(QRectF(widget->rect()), radius, radius);
}

// The dot of a tag row: 8 × 8, inset 6 on both sides.
class TagDot : public QWidget {
public:
    TagDot(QRgb color, QWidget* parent) : QWidget(parent), color_(color) { setFixedSize(20, 8); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(color_));
        painter.drawEllipse(QRectF(6, 0, 8, 8));
    }

private:
    QRgb color_;
};

// A workspace row's frame, filled with the selection while its workspace is selected.
class WorkspaceRowFrame : public QWidget {
public:
    using QWidget::QWidget;
    void setSelected(bool on)
    {
        if (on != selected_) {
            selected_ = on;
            update();
        }
    }
    bool selected() const { return selected_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (selected_)
            paintSelection(this, 7);
    }

private:
    bool selected_ = false;
};

void colourText(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

} // namespace

// --- SidebarRow ---

SidebarRow::SidebarRow(QWidget* icon, const QString& title, int height, int spacing, QWidget* parent)
    : DoziInteractiveStyle(parent), title_(title)
{
    setAccessibleName(title);
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(spacing);
    icon->setParent(this);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(icon, 0, Qt::AlignVCenter);
    auto* label = new ElidedLabel(title, this);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setColor(DoziTheme::ink());
    layout->addWidget(label, 1, Qt::AlignVCenter);
}

void SidebarRow::setHighlighted(bool on)
{
    if (on == highlighted_)
        return;
    highlighted_ = on;
    update();
}

QString SidebarRow::dimmedDescription() { return QStringLiteral("Not available"); }

void SidebarRow::setDimmed(bool on)
{
    if (on == dimmed_)
        return;
    dimmed_ = on;
    if (on) {
        auto* faint = new QGraphicsOpacityEffect(this);
        faint->setOpacity(0.45);
        setGraphicsEffect(faint);
    } else {
        setGraphicsEffect(nullptr);
    }
    setAccessibleDescription(on ? dimmedDescription() : QString());
}

void SidebarRow::paintEvent(QPaintEvent* event)
{
    if (highlighted_)
        paintSelection(this, 7);
    DoziInteractiveStyle::paintEvent(event);
}

// --- DoziSidebar ---

DoziSidebar::DoziSidebar(AppModel* app, FolderAppearanceStore* appearances, const QUrl& home, QWidget* parent)
    : QWidget(parent), app_(app), appearances_(appearances), home_(home), desktopFolder_(desktopDirectory(home))
{
    setAccessibleName(QStringLiteral("Sidebar"));
    setMinimumWidth(184);
    setMaximumWidth(280);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setAccessibleName(QStringLiteral("Sidebar places"));
    auto* content = new QWidget(scroll_);
    content->setAutoFillBackground(false);
    content_ = new QVBoxLayout(content);
    content_->setContentsMargins(12, 0, 12, 20);
    content_->setSpacing(24);
    scroll_->setWidget(content);

    // Header: the mascot when the application carries it, and the title.
    auto* header = new QWidget(content);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(12, 8, 12, 0);
    headerLayout->setSpacing(8);
    if (const std::optional<QImage> image = ResourceBundle::image(mascotName)) {
        mascot_ = new QLabel(header);
        mascot_->setFixedSize(34, 36);
        mascot_->setAlignment(Qt::AlignCenter);
        mascot_->setPixmap(QPixmap::fromImage(image->scaled(QSize(34, 36) * devicePixelRatioF(), Qt::KeepAspectRatio,
                                                            Qt::SmoothTransformation)));
        mascot_->setAccessibleName(QStringLiteral("Dozi mascot"));
        headerLayout->addWidget(mascot_, 0, Qt::AlignVCenter);
    }
    title_ = new QLabel(QStringLiteral("Dozi"), header);
    title_->setFont(Typography::font(23, Typography::Weight::semibold, -0.5));
    headerLayout->addWidget(title_, 0, Qt::AlignVCenter);
    headerLayout->addStretch(1);
    content_->addWidget(header);

    favourites_ = makeSection(QStringLiteral("Favourites"), -1);
    locations_ = makeSection(QStringLiteral("Locations"), -1);
    tags_ = makeSection(QStringLiteral("Tags"), -1);
    workspaces_ = makeSection(QStringLiteral("Workspaces"), -1);
    savedSearches_ = makeSection(QStringLiteral("Saved Searches"), -1);
    savedSearches_.box->hide();
    tools_ = makeSection(QStringLiteral("Tools"), -1);
    content_->addStretch(1);

    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    divider->setObjectName(QStringLiteral("divider"));

    auto* bottom = new QWidget(this);
    auto* bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(16, 16, 16, 16);
    desktop_ = new QToolButton(bottom);
    desktop_->setText(QStringLiteral("Desktop Shelves"));
    desktop_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    desktop_->setAutoRaise(true);
    desktop_->setToolTip(QStringLiteral("Set up the Dozi desktop"));
    desktop_->setAccessibleName(QStringLiteral("Desktop Shelves"));
    desktop_->setFont(Typography::font(11));
    desktop_->setIconSize(QSize(14, 14));
    settings_ = new QToolButton(bottom);
    settings_->setAutoRaise(true);
    settings_->setToolTip(QStringLiteral("Settings"));
    settings_->setAccessibleName(QStringLiteral("Settings"));
    settings_->setIconSize(QSize(14, 14));
    bottomLayout->addWidget(desktop_);
    bottomLayout->addStretch(1);
    bottomLayout->addWidget(settings_);
    connect(desktop_, &QToolButton::clicked, this, [this] {
        if (app_ && app_->onToggleDesktop)
            app_->onToggleDesktop();
    });
    connect(settings_, &QToolButton::clicked, this, [this] {
        if (app_ && app_->onOpenSettings)
            app_->onOpenSettings();
    });

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(scroll_, 1);
    root->addWidget(divider);
    root->addWidget(bottom);

    retint();
    if (app_)
        connect(app_, &AppModel::changed, this, &DoziSidebar::scheduleRefresh);
    refresh();
}

DoziSidebar::Section DoziSidebar::makeSection(const QString& title, int)
{
    Section section;
    section.box = new QWidget(scroll_->widget());
    section.box->setAccessibleName(title);
    section.box->setObjectName(title);
    auto* layout = new QVBoxLayout(section.box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* label = new QLabel(title, section.box);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(QStringLiteral("sectionTitle"));
    label->setFont(Typography::font(11, Typography::Weight::semibold));
    label->setContentsMargins(12, 0, 12, 3);
    layout->addWidget(label);
    section.rows = new QVBoxLayout();
    section.rows->setContentsMargins(0, 0, 0, 0);
    section.rows->setSpacing(4);
    layout->addLayout(section.rows);
    content_->addWidget(section.box);
    return section;
}

void DoziSidebar::clearRows(Section& section)
{
    // Rows go later: one of them may be running the click that changed the list.
    while (QLayoutItem* item = section.rows->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->setProperty(retiredProperty, true);
            for (QWidget* inner : widget->findChildren<QWidget*>())
                inner->setProperty(retiredProperty, true);
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

void DoziSidebar::scheduleRefresh() { refreshes_.scheduleWhenVisible(isVisible()); }

void DoziSidebar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refreshes_.flush();
}

void DoziSidebar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange) {
        if (!built_)
            return;
        // Icons are drawn in the theme's colours: everything is built again.
        retint();
        built_ = false;
        scheduleRefresh();
    }
}

void DoziSidebar::retint()
{
    const QColor secondary = DoziTheme::secondaryInk().color();
    for (QLabel* label : scroll_->widget()->findChildren<QLabel*>(QStringLiteral("sectionTitle")))
        colourText(label, secondary);
    colourText(title_, DoziTheme::ink().color());
    colourText(desktop_, secondary);
    desktop_->setIcon(SymbolImages::tintedIcon(QStringLiteral("rectangle.3.group"), 14, secondary));
    settings_->setIcon(SymbolImages::tintedIcon(QStringLiteral("gearshape"), 14, secondary));
    if (auto* divider = findChild<QFrame*>(QStringLiteral("divider"))) {
        QPalette palette = divider->palette();
        palette.setColor(QPalette::Window, DoziTheme::border().color());
        divider->setPalette(palette);
    }
}

void DoziSidebar::refresh()
{
    refreshes_.done();
    if (!app_)
        return;
    const bool all = !built_;
    const std::optional<QString>& unavailable = app_->desktopUnavailableReason();
    desktop_->setEnabled(!unavailable);
    desktop_->setToolTip(plainToolTip(unavailable.value_or(QStringLiteral("Set up the Dozi desktop"))));
    if (all || app_->favourites() != shownFavourites_)
        buildFavourites();
    dimFavourites();
    if (all || app_->cloudLocations() != shownCloud_ || app_->mountedVolumes() != shownVolumes_)
        buildLocations();
    if (all)
        buildTags();
    if (all || app_->workspaceList() != shownWorkspaces_ || app_->damagedWorkspaceKeys() != shownDamagedWorkspaces_)
        buildWorkspaces();
    if (all || app_->savedSearches() != shownSearches_)
        buildSavedSearches();
    if (all)
        buildTools();
    built_ = true;
    updateHighlights();
}

SidebarRow* DoziSidebar::location(const QUrl& url, const QString& title, const std::optional<QString>& symbol)
{
    QWidget* icon = symbol && isPlainSymbol(*symbol)
                        ? static_cast<QWidget*>(symbolLabel(*symbol, DoziTheme::accentText().color(), this))
                        : new FolderReferenceArtwork(url, 26, symbol, appearances_, this);
    auto* row = new SidebarRow(icon, title, 32, 8);
    row->url = url;
    row->setFont(Typography::font(13));
    row->setToolTip(plainToolTip(urlPath(url)));
    QPointer<AppModel> app = app_;
    connect(row, &QAbstractButton::clicked, row, [app, url] {
        if (app)
            app->open(url);
    });
    locationRows_.append(row);
    return row;
}

SidebarRow* DoziSidebar::sidebarButton(const QString& title, const QString& symbol, std::function<void()> action)
{
    auto* row = new SidebarRow(symbolLabel(symbol, DoziTheme::secondaryInk().color(), this), title, 30, 8);
    row->setFont(Typography::font(12));
    if (action)
        connect(row, &QAbstractButton::clicked, row, [action = std::move(action)] { action(); });
    return row;
}

QMenu* DoziSidebar::favouriteMenu(const QUrl& favourite)
{
    auto* menu = new QMenu(this);
    QPointer<AppModel> app = app_;
    const std::vector<QUrl>& list = app_ ? app_->favourites() : std::vector<QUrl>();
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
    menu->addSeparator();
    menu->addAction(QStringLiteral("Remove from Favourites"), menu, [app, favourite] {
        if (app)
            app->removeFavourite(favourite);
    });
    return menu;
}

void DoziSidebar::buildFavourites()
{
    clearRows(favourites_);
    shownFavourites_ = app_->favourites();
    favouriteRows_.clear();
    for (const QUrl& favourite : shownFavourites_) {
        std::optional<QString> symbol;
        if (favourite == home_)
            symbol = QStringLiteral("house");
        else if (favourite == desktopFolder_)
            symbol = QStringLiteral("desktopcomputer");
        SidebarRow* row = location(favourite, favouriteTitle(favourite, home_), symbol);
        row->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(row, &QWidget::customContextMenuRequested, row, [this, row, favourite](const QPoint& at) {
            QMenu* menu = favouriteMenu(favourite);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(row->mapToGlobal(at));
        });
        favourites_.rows->addWidget(row);
        favouriteRows_.push_back(row);
    }
}

void DoziSidebar::dimFavourites()
{
    const std::vector<QUrl>& unavailable = app_->unavailableFavourites();
    for (size_t i = 0; i < favouriteRows_.size() && i < shownFavourites_.size(); ++i)
        if (SidebarRow* row = favouriteRows_[i])
            row->setDimmed(std::find(unavailable.begin(), unavailable.end(), shownFavourites_[i]) != unavailable.end());
}

void DoziSidebar::buildLocations()
{
    clearRows(locations_);
    shownCloud_ = app_->cloudLocations();
    shownVolumes_ = app_->mountedVolumes();
    locations_.rows->addWidget(
        location(applicationsFolder(), QStringLiteral("Applications"), QStringLiteral("square.grid.2x2")));
    for (const QUrl& cloud : shownCloud_)
        locations_.rows->addWidget(location(cloud, cloudTitle(cloud), QStringLiteral("icloud")));
    for (const QUrl& volume : shownVolumes_) {
        auto* box = new QWidget();
        auto* layout = new QHBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(location(volume, volumeTitle(volume), QStringLiteral("externaldrive")), 1);
        if (canEject(volume)) {
            auto* eject = new QToolButton(box);
            eject->setAutoRaise(true);
            AppearanceFollower::setIcon(eject, QStringLiteral("eject.fill"), 10, DoziTheme::secondaryInk());
            eject->setIconSize(QSize(10, 10));
            const QString tip = QStringLiteral("Eject %1").arg(lastPathComponent(volume));
            eject->setToolTip(plainToolTip(tip));
            eject->setAccessibleName(tip);
            eject->setContentsMargins(0, 0, 8, 0);
            QPointer<AppModel> app = app_;
            connect(eject, &QToolButton::clicked, eject, [app, volume] {
                if (app)
                    app->eject(volume);
            });
            layout->addWidget(eject);
            layout->addSpacing(8);
        }
        locations_.rows->addWidget(box);
    }
    QPointer<AppModel> app = app_;
    locations_.rows->addWidget(sidebarButton(QStringLiteral("Connect to Server"), QStringLiteral("network"), [app] {
        if (app)
            app->setSheet(AppSheet::connect);
    }));
}

void DoziSidebar::buildTags()
{
    clearRows(tags_);
    QPointer<AppModel> app = app_;
    for (const SidebarTag& tag : sidebarTags()) {
        const QString name = QString::fromLatin1(tag.name);
        auto* row = new SidebarRow(new TagDot(tag.color, this), name, 29, 11);
        connect(row, &QAbstractButton::clicked, row, [app, name] {
            if (app)
                app->filterTag(name);
        });
        tags_.rows->addWidget(row);
    }
}

QWidget* DoziSidebar::workspaceRow(const Workspace& workspace)
{
    auto* row = new WorkspaceRowFrame();
    row->setAccessibleName(workspace.name);
    row->setFixedHeight(32);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(8);
    layout->addWidget(new FolderArtwork(FileKind::folder,
                                        FolderAppearance(workspace.color, QStringLiteral("link"), std::nullopt), 26,
                                        nullptr, row),
                      0, Qt::AlignVCenter);
    auto* name = new QPushButton(mnemonicFree(workspace.name), row);
    name->setFlat(true);
    name->setAutoDefault(false);
    name->setFont(Typography::font(13));
    name->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; }"));
    name->setAccessibleName(workspace.name);
    name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    QPointer<AppModel> app = app_;
    const QUuid id = workspace.id();
    connect(name, &QPushButton::clicked, name, [app, id] {
        if (!app)
            return;
        // The page always opens unfiltered.
        app->setWorkspaceQuery(QString());
        app->setSelectedWorkspaceID(id);
    });
    layout->addWidget(name, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    auto* more = new QToolButton(row);
    more->setAutoRaise(true);
    more->setPopupMode(QToolButton::InstantPopup);
    AppearanceFollower::setIcon(more, QStringLiteral("ellipsis"), 12, DoziTheme::secondaryInk());
    more->setIconSize(QSize(12, 12));
    more->setStyleSheet(QStringLiteral("QToolButton { border: none; } QToolButton::menu-indicator { image: none; width: 0; }"));
    more->setAccessibleName(QStringLiteral("Actions for %1").arg(workspace.name));
    auto* menu = new QMenu(more);
    menu->setToolTipsVisible(true);
    connect(menu, &QMenu::aboutToShow, menu, [this, menu, id] { fillWorkspaceMenu(menu, id); });
    more->setMenu(menu);
    layout->addWidget(more, 0, Qt::AlignVCenter);
    workspaceRows_.insert(id, row);
    return row;
}

QMenu* DoziSidebar::workspaceMenu(const QUuid& workspace)
{
    QWidget* row = workspaceRows_.value(workspace).data();
    auto* more = row ? row->findChild<QToolButton*>() : nullptr;
    if (!more)
        return nullptr;
    Q_EMIT more->menu()->aboutToShow();
    return more->menu();
}

void DoziSidebar::fillWorkspaceMenu(QMenu* menu, const QUuid& id)
{
    menu->clear();
    std::optional<Workspace> shown;
    for (const Workspace& workspace : shownWorkspaces_)
        if (workspace.id() == id)
            shown = workspace;
    if (!shown)
        return;
    QPointer<AppModel> app = app_;
    for (const QUrl& reference : shown->references) {
        QAction* open = menu->addAction(mnemonicFree(lastPathComponent(reference)), menu, [app, reference] {
            if (app)
                app->open(reference);
        });
        open->setToolTip(plainToolTip(urlPath(reference)));
    }
    menu->addSeparator();
    const Workspace workspace = *shown;
    menu->addAction(QStringLiteral("Edit Workspace…"), menu, [app, workspace] {
        if (!app)
            return;
        app->setEditingWorkspace(workspace);
        app->setSheet(AppSheet::editWorkspace);
    });
    const QString session = workspaceSessionName(id);
    menu->addAction(QStringLiteral("Save Current Session"), menu, [app, session] {
        if (app)
            app->saveSession(session);
    });
    menu->addAction(QStringLiteral("Resume Session"), menu, [app, session] {
        if (app)
            app->restoreSession(session);
    });
    menu->addAction(QStringLiteral("Add Current Folder Reference"), menu, [app, id] {
        addCurrentFolderReference(app, id);
    });
    QAction* remove = menu->addAction(QStringLiteral("Remove Workspace"), menu, [app, id] { removeWorkspace(app, id); });
    remove->setToolTip(QStringLiteral("Removes only the workspace; original files stay in place."));
}

void DoziSidebar::buildWorkspaces()
{
    clearRows(workspaces_);
    shownWorkspaces_ = app_->workspaceList();
    shownDamagedWorkspaces_ = app_->damagedWorkspaceKeys();
    for (const Workspace& workspace : shownWorkspaces_)
        workspaces_.rows->addWidget(workspaceRow(workspace));
    QPointer<AppModel> app = app_;
    // A record that cannot be read is listed where it would be, so it can be removed on purpose.
    for (const QString& key : std::as_const(shownDamagedWorkspaces_)) {
        SidebarRow* row = sidebarButton(QStringLiteral("Damaged Workspace"), QStringLiteral("exclamationmark.triangle"), {});
        row->setToolTip(AppModel::unreadableWorkspacesText());
        row->setAccessibleDescription(AppModel::unreadableWorkspacesText());
        auto showMenu = [this, row, app, key](const QPoint& at) {
            auto* menu = new QMenu(this);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->addAction(QStringLiteral("Remove Damaged Record…"), menu, [this, app, key] {
                if (!app)
                    return;
                QMessageBox confirm(QMessageBox::Warning, QStringLiteral("Remove Damaged Record?"),
                                    QStringLiteral("This workspace record cannot be read. Removing it keeps a copy "
                                                   "of the record in Dozi’s data folder; the files it refers to stay "
                                                   "in place."),
                                    QMessageBox::Cancel, this);
                QPushButton* remove = confirm.addButton(QStringLiteral("Remove"), QMessageBox::DestructiveRole);
                confirm.setDefaultButton(QMessageBox::Cancel);
                confirm.exec();
                if (confirm.clickedButton() == remove && app)
                    removeDamagedWorkspace(app, key);
            });
            menu->popup(row->mapToGlobal(at));
        };
        connect(row, &QAbstractButton::clicked, row, [row, showMenu] { showMenu(QPoint(0, row->height())); });
        row->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(row, &QWidget::customContextMenuRequested, row, showMenu);
        workspaces_.rows->addWidget(row);
    }
    workspaces_.rows->addWidget(sidebarButton(QStringLiteral("New Workspace…"), QStringLiteral("plus"), [app] {
        if (app)
            app->setSheet(AppSheet::workspace);
    }));
}

void DoziSidebar::buildSavedSearches()
{
    clearRows(savedSearches_);
    shownSearches_ = app_->savedSearches();
    savedSearches_.box->setVisible(!shownSearches_.empty());
    QPointer<AppModel> app = app_;
    for (const SavedFileSearch& search : shownSearches_) {
        SidebarRow* row = sidebarButton(search.name, QStringLiteral("line.3.horizontal.decrease.circle"), [app, search] {
            if (app)
                app->openSearch(search);
        });
        row->setToolTip(plainToolTip(QStringLiteral("Search in ") + urlPath(search.root)));
        row->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(row, &QWidget::customContextMenuRequested, row, [this, row, app, search](const QPoint& at) {
            auto* menu = new QMenu(this);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->addAction(QStringLiteral("Remove Saved Search"), menu, [app, search] {
                if (app)
                    app->removeSearch(search);
            });
            menu->popup(row->mapToGlobal(at));
        });
        savedSearches_.rows->addWidget(row);
    }
}

void DoziSidebar::buildTools()
{
    clearRows(tools_);
    QPointer<AppModel> app = app_;
    auto sheet = [app](AppSheet value) {
        return [app, value] {
            if (app)
                app->setSheet(value);
        };
    };
    tools_.rows->addWidget(sidebarButton(QStringLiteral("Activity & Recovery"), QStringLiteral("clock.arrow.circlepath"), [app] {
        if (app)
            app->showActivity();
    }));
    tools_.rows->addWidget(sidebarButton(QStringLiteral("Smart Clean"), QStringLiteral("sparkles"), sheet(AppSheet::smartClean)));
    tools_.rows->addWidget(
        sidebarButton(QStringLiteral("Space Review"), QStringLiteral("square.stack.3d.up"), sheet(AppSheet::duplicates)));
    tools_.rows->addWidget(
        sidebarButton(QStringLiteral("Creative Tools"), QStringLiteral("viewfinder"), sheet(AppSheet::creativeTools)));
}

void DoziSidebar::updateHighlights()
{
    PaneModel* pane = app_->activePane();
    const QUrl location = pane ? pane->location() : QUrl();
    // Rows of a rebuilt section stay until they go.
    locationRows_.removeIf([](const QPointer<SidebarRow>& row) { return !row || row->property(retiredProperty).toBool(); });
    for (const QPointer<SidebarRow>& row : std::as_const(locationRows_))
        row->setHighlighted(pane && isShownFolder(location, row->url, app_->selectedWorkspaceID()));
    workspaceRows_.removeIf([](const auto& entry) { return !entry.value() || entry.value()->property(retiredProperty).toBool();
    });
    for (auto it = workspaceRows_.cbegin(); it != workspaceRows_.cend(); ++it)
        static_cast<WorkspaceRowFrame*>(it.value().data())->setSelected(app_->selectedWorkspaceID() == it.key());
}

QStringList DoziSidebar::sectionTitles() const
{
    QStringList titles;
    for (const Section* section : {&favourites_, &locations_, &tags_, &workspaces_, &savedSearches_, &tools_})
        if (!section->box->isHidden())
            titles.append(section->box->accessibleName());
    return titles;
}

QWidget* DoziSidebar::section(const QString& title) const
{
    for (const Section* section : {&favourites_, &locations_, &tags_, &workspaces_, &savedSearches_, &tools_})
        if (section->box->accessibleName() == title)
            return section->box;
    return nullptr;
}

QList<QWidget*> DoziSidebar::rows(const QString& title) const
{
    QList<QWidget*> found;
    for (const Section* section : {&favourites_, &locations_, &tags_, &workspaces_, &savedSearches_, &tools_}) {
        if (section->box->accessibleName() != title)
            continue;
        for (int i = 0; i < section->rows->count(); ++i)
            if (QWidget* widget = section->rows->itemAt(i)->widget())
                found.append(widget);
    }
    return found;
}

void DoziSidebar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), withOpacity(DoziTheme::nativeSidebar().color(), 0.84));
    painter.fillRect(QRectF(width() - 0.5, 0, 0.5, height()), DoziTheme::border().color());
}

} // namespace dozi
