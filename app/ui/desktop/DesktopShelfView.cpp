#include "ui/desktop/DesktopShelfView.h"

#include "desktop/DesktopLayoutPlanner.h"
#include "state/window/AppModel.h"
#include "state/desktop/DesktopController.h"
#include "state/application/DoziAppearanceController.h"
#include "state/window/PaneModel.h"
#include "ui/collection/CollectionLayout.h"
#include "ui/collection/NativeFileCollection.h"
#include "ui/desktop/ShelfWindow.h"
#include "ui/kit/AppearanceFollower.h"
#include "ui/kit/Divider.h"
#include "ui/kit/MenuButton.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/SymbolImages.h"
#include "ui/kit/Typography.h"
#include "ui/presentation/FolderArtwork.h"
#include "ui/theme/DoziTheme.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace dozi {

namespace {

QLabel* label(const QString& text, qreal size, Typography::Weight weight, const DoziColor& colour, QWidget* parent)
{
    auto* made = new QLabel(text, parent);
    made->setTextFormat(Qt::PlainText);
    made->setFont(Typography::font(size, weight));
    AppearanceFollower::setRole(made, QPalette::WindowText, colour);
    return made;
}

QToolButton* symbolButton(const QString& symbol, int size, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::TabFocus);
    button->setIconSize(QSize(size, size));
    AppearanceFollower::setIcon(button, symbol, size, DoziTheme::secondaryInk());
    button->setToolTip(plainToolTip(name));
    button->setAccessibleName(name);
    return button;
}

// A centred column of texts, 8 points apart, inset 18 on every side.
QVBoxLayout* overlayColumn(QWidget* host)
{
    auto* column = new QVBoxLayout(host);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(8);
    column->addStretch(1);
    return column;
}

} // namespace

// --- Drag handle ---

ShelfDragRegion::ShelfDragRegion(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_NoSystemBackground);
}

void ShelfDragRegion::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    if (auto* shelf = qobject_cast<ShelfWindow*>(window()))
        shelf->performShelfDrag(event->globalPosition().toPoint());
}

void ShelfDragRegion::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    if (auto* shelf = qobject_cast<ShelfWindow*>(window()))
        shelf->followPointer(event->globalPosition().toPoint());
}

void ShelfDragRegion::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

// --- The card ---

DesktopShelfView::DesktopShelfView(DesktopController* controller, AppModel* app, FileKind kind,
                                   const ShelfPlacement& placement, bool translucent, QWidget* parent)
    : QWidget(parent),
      controller_(controller),
      app_(app),
      kind_(kind),
      placement_(placement),
      translucent_(translucent),
      title_(kind.title())
{
    setAccessibleName(title_ + QStringLiteral(" Desktop shelf"));
    AppearanceFollower::setRole(this, QPalette::WindowText, DoziTheme::ink());
    auto* stack = new QVBoxLayout(this);
    // The card is inset by 1 point from the window's edges.
    stack->setContentsMargins(1, 1, 1, 1);
    stack->setSpacing(0);
    stack->addWidget(makeHeader());
    if (!placement.collapsed)
        stack->addWidget(makeBody(), 1);
    else
        stack->addStretch(1);

    if (controller)
        connect(controller, &DesktopController::changed, this, [this] { updates_.schedule(); });
    if (app) {
        connect(app, &AppModel::changed, this, [this] { updates_.schedule(); });
        if (PaneModel* pane = app->activePane())
            connect(pane, &PaneModel::changed, this, [this] { updates_.schedule(); });
    }
    if (DoziAppearanceController* appearance = DoziAppearanceController::shared())
        connect(appearance, &DoziAppearanceController::preferenceChanged, this, [this] { update(); });
    refresh();
}

QWidget* DesktopShelfView::makeHeader()
{
    auto* header = new QWidget(this);
    header->setFixedHeight(headerHeight);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(13, 0, 13, 0);
    row->setSpacing(9);

    const QString collapseName = (placement_.collapsed ? QStringLiteral("Expand ") : QStringLiteral("Collapse "))
                                 + title_ + QStringLiteral(" shelf");
    collapse_ = symbolButton(placement_.collapsed ? QStringLiteral("chevron.right") : QStringLiteral("chevron.down"),
                             10, collapseName, header);
    AppearanceFollower::setIcon(collapse_,
                                placement_.collapsed ? QStringLiteral("chevron.right") : QStringLiteral("chevron.down"),
                                10, DoziTheme::ink());
    collapse_->setToolTip(QStringLiteral("Collapse or expand shelf"));
    connect(collapse_, &QToolButton::clicked, this, [this] {
        if (controller_)
            controller_->collapse(kind_);
    });
    row->addWidget(collapse_);

    auto* emblem = new FolderArtwork(kind_, std::nullopt, 31, nullptr, header);
    row->addWidget(emblem);

    auto* titleRow = new QWidget(header);
    titleRow->setToolTip(QStringLiteral("Drag to arrange this shelf"));
    auto* titleLayout = new QHBoxLayout(titleRow);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(6);
    auto* title = label(title_, 13, Typography::Weight::semibold, DoziTheme::ink(), titleRow);
    titleLayout->addWidget(title);
    count_ = label(QString(), 11, Typography::Weight::regular, DoziTheme::secondaryInk(), titleRow);
    // The system font's digits are of one width already (Qt 6.4 cannot ask for "tnum").
    titleLayout->addWidget(count_);
    titleLayout->addStretch(1);
    dragRegion_ = new ShelfDragRegion(titleRow);
    dragRegion_->setToolTip(QStringLiteral("Drag to arrange this shelf"));
    dragRegion_->setAccessibleName(QStringLiteral("Drag to arrange this shelf"));
    // Laid over the whole row, whatever its size.
    struct Cover : QObject {
        ShelfDragRegion* region;
        explicit Cover(ShelfDragRegion* r) : QObject(r), region(r) {}
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Resize) {
                region->setGeometry(static_cast<QWidget*>(watched)->rect());
                region->raise();
            }
            return false;
        }
    };
    titleRow->installEventFilter(new Cover(dragRegion_));
    row->addWidget(titleRow, 1);

    menuButton_ = new MenuButton(header);
    menuButton_->setAutoRaise(true);
    menuButton_->setIconSize(QSize(14, 14));
    AppearanceFollower::setIcon(menuButton_, QStringLiteral("ellipsis"), 14, DoziTheme::ink());
    menuButton_->setToolTip(QStringLiteral("Shelf options"));
    menuButton_->setAccessibleName(title_ + QStringLiteral(" shelf options"));
    // Made afresh at each opening: the display list may have changed.
    connect(menuButton_, &QToolButton::pressed, this, [this] {
        QMenu* menu = buildMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menuButton_->popUp(menu);
    });
    row->addWidget(menuButton_);
    return header;
}

QString DesktopShelfView::menuText(const QString& name)
{
    QString escaped = name;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QMenu* DesktopShelfView::buildMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    QPointer<DesktopController> controller = controller_;
    QPointer<AppModel> app = app_;
    const FileKind kind = kind_;
    menu->addAction(QStringLiteral("Open Desktop in Dozi"), this, [this] { openDesktop(); });
    menu->addAction(QStringLiteral("Activity && Recovery…"), this, [app] {
        if (app)
            app->perform(FileCommand::make(FileCommand::Kind::activity));
    });
    menu->addAction(QStringLiteral("Asset Lens && Folder Checkpoints…"), this, [app] {
        if (app)
            app->perform(FileCommand::make(FileCommand::Kind::creativeTools));
    });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Compact Icons"), this, [controller, kind] {
        if (controller)
            controller->setDensity(kind, true);
    });
    menu->addAction(QStringLiteral("Comfortable Icons"), this, [controller, kind] {
        if (controller)
            controller->setDensity(kind, false);
    });
    menu->addAction(QStringLiteral("Larger Shelf"), this, [controller, kind] {
        if (controller)
            controller->resize(kind, true);
    });
    menu->addAction(QStringLiteral("Smaller Shelf"), this, [controller, kind] {
        if (controller)
            controller->resize(kind, false);
    });
    QMenu* displays = menu->addMenu(QStringLiteral("Move Shelf to Display"));
    if (controller_) {
        for (const auto& [id, name] : controller_->displayChoices()) {
            displays->addAction(menuText(name), this, [controller, kind, id = id] {
                if (controller)
                    controller->place(kind, id);
            });
        }
    }
    menu->addSeparator();
    menu->addAction(QStringLiteral("Reset Shelf Layout"), this, [controller] {
        if (controller)
            controller->resetLayout();
    });
    menu->addAction(QStringLiteral("Disable Desktop Shelves"), this, [controller] {
        if (controller)
            controller->disable();
    });
    return menu;
}

QWidget* DesktopShelfView::makeBody()
{
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* divider = new Divider(Qt::Horizontal, body);
    auto* faded = new QGraphicsOpacityEffect(divider);
    faded->setOpacity(0.5);
    divider->setGraphicsEffect(faded);
    column->addWidget(divider);

    auto* layered = new QWidget(body);
    auto* stack = new QStackedLayout(layered);
    stack->setStackingMode(QStackedLayout::StackAll);
    PaneModel* pane = app_ ? app_->activePane() : nullptr;
    collection_ = new NativeFileCollection(pane, app_, layered);
    collection_->setMode(BrowserViewMode::grid);
    collection_->setIconSizeOverride(placement_.iconSize);
    // A shelf's planned heights hold one row of tiles only without their size and date lines,
    // and on a small screen only with smaller icons.
    collection_->setNameOnlyTiles(true);
    // Three shelves show one folder: each list is told apart by its shelf.
    collection_->setListName(title_ + QStringLiteral(" on the Desktop"));
    collection_->installEventFilter(this);
    QPointer<DesktopController> controller = controller_;
    QPointer<AppModel> app = app_;
    collection_->setOnCommand([controller, app](const FileCommand& command) {
        if (controller && app)
            controller->handle(command, *app);
    });
    stack->addWidget(collection_);

    overlayHost_ = new QWidget(layered);
    auto* overlays = new QStackedLayout(overlayHost_);
    errorCard_ = new QWidget(overlayHost_);
    errorCard_->setAutoFillBackground(true);
    AppearanceFollower::setRole(errorCard_, QPalette::Window, DoziTheme::card());
    QVBoxLayout* errorColumn = overlayColumn(errorCard_);
    auto* unavailable = label(QStringLiteral("Desktop is unavailable"), 13, Typography::Weight::medium,
                              DoziTheme::ink(), errorCard_);
    unavailable->setAlignment(Qt::AlignCenter);
    errorColumn->addWidget(unavailable);
    errorText_ = label(QString(), 11, Typography::Weight::regular, DoziTheme::secondaryInk(), errorCard_);
    errorText_->setAlignment(Qt::AlignCenter);
    errorText_->setWordWrap(true);
    errorColumn->addWidget(errorText_);
    auto* retry = new QPushButton(QStringLiteral("Retry"), errorCard_);
    retry->setDefault(true);
    connect(retry, &QPushButton::clicked, this, [this] {
        if (app_)
            app_->refresh();
    });
    errorColumn->addWidget(retry, 0, Qt::AlignHCenter);
    errorColumn->addStretch(1);
    overlays->addWidget(errorCard_);

    reading_ = new QWidget(overlayHost_);
    QVBoxLayout* readingColumn = overlayColumn(reading_);
    auto* spinner = new QProgressBar(reading_);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(64, 6);
    readingColumn->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* readingText =
        label(QStringLiteral("Reading Desktop…"), 11, Typography::Weight::regular, DoziTheme::secondaryInk(), reading_);
    readingText->setAlignment(Qt::AlignCenter);
    readingColumn->addWidget(readingText);
    readingColumn->addStretch(1);
    overlays->addWidget(reading_);

    empty_ = new QWidget(overlayHost_);
    QVBoxLayout* emptyColumn = overlayColumn(empty_);
    auto* emptyTitle = label(QStringLiteral("Your Desktop is empty"), 13, Typography::Weight::medium, DoziTheme::ink(),
                             empty_);
    emptyTitle->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyTitle);
    auto* emptyText = label(QStringLiteral("Drop files onto this shelf to add them to Desktop."), 11,
                            Typography::Weight::regular, DoziTheme::secondaryInk(), empty_);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setWordWrap(true);
    emptyColumn->addWidget(emptyText);
    emptyColumn->addStretch(1);
    overlays->addWidget(empty_);
    stack->addWidget(overlayHost_);
    overlayHost_->hide();
    column->addWidget(layered, 1);
    column->addWidget(makeFooter());
    return body;
}

QWidget* DesktopShelfView::makeFooter()
{
    auto* footer = new QWidget(this);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(14, 7, 14, 7);
    row->setSpacing(10);
    status_ = label(defaultStatus, 11, Typography::Weight::regular, DoziTheme::secondaryInk(), footer);
    status_->setWordWrap(true);
    status_->setMaximumHeight(2 * status_->fontMetrics().lineSpacing());
    row->addWidget(status_, 1);
    operating_ = new QProgressBar(footer);
    operating_->setRange(0, 0);
    operating_->setTextVisible(false);
    operating_->setFixedSize(32, 4);
    operating_->hide();
    row->addWidget(operating_);
    auto* open = symbolButton(QStringLiteral("macwindow"), 14, QStringLiteral("Open Desktop in Dozi"), footer);
    connect(open, &QToolButton::clicked, this, [this] { openDesktop(); });
    row->addWidget(open);
    auto* activity =
        symbolButton(QStringLiteral("clock.arrow.circlepath"), 14, QStringLiteral("Activity and recovery"), footer);
    connect(activity, &QToolButton::clicked, this, [this] {
        if (app_)
            app_->perform(FileCommand::make(FileCommand::Kind::activity));
    });
    row->addWidget(activity);
    return footer;
}

void DesktopShelfView::openDesktop()
{
    if (controller_ && controller_->onOpen)
        controller_->onOpen(controller_->desktopURL(), {}, std::nullopt);
}

EntryList DesktopShelfView::entries() const
{
    PaneModel* pane = app_ ? app_->activePane() : nullptr;
    if (!pane)
        return {};
    const EntryList& shown = pane->displayedEntries();
    std::vector<size_t> kept;
    for (size_t i = 0; i < shown.size(); ++i)
        if (shown[i].kind == kind_)
            kept.push_back(shown.positions()[i]);
    return EntryList(shown.source(), std::move(kept));
}

QString DesktopShelfView::countText(size_t count, bool loading)
{
    return QString::number(count) + (loading ? QStringLiteral("+") : QString());
}

DesktopShelfView::Overlay DesktopShelfView::overlayFor(bool hasError, bool loading, bool empty)
{
    if (hasError)
        return Overlay::error;
    if (loading && empty)
        return Overlay::reading;
    if (empty)
        return Overlay::empty;
    return Overlay::none;
}

void DesktopShelfView::refresh()
{
    updates_.done();
    PaneModel* pane = app_ ? app_->activePane() : nullptr;
    const EntryList shown = entries();
    const bool loading = pane && pane->isLoading();
    count_->setText(countText(shown.size(), loading));
    if (!collection_)
        return;
    collection_->setOverrideEntries(shown);
    fitTiles();
    if (pane && pane->error())
        errorText_->setText(*pane->error());
    showOverlay(overlayFor(pane && pane->error(), loading, shown.empty()));
    const std::optional<QString> status = controller_ ? controller_->operationStatus() : std::nullopt;
    status_->setText(status.value_or(defaultStatus));
    operating_->setVisible(app_ && app_->isOperating());
}

void DesktopShelfView::showOverlay(Overlay overlay)
{
    overlay_ = overlay;
    if (overlay == Overlay::none) {
        overlayHost_->hide();
        return;
    }
    QWidget* shown = overlay == Overlay::error ? errorCard_ : overlay == Overlay::reading ? reading_ : empty_;
    static_cast<QStackedLayout*>(overlayHost_->layout())->setCurrentWidget(shown);
    // Only the error card takes clicks; the others let drops reach the collection.
    overlayHost_->setAttribute(Qt::WA_TransparentForMouseEvents, overlay != Overlay::error);
    overlayHost_->show();
    overlayHost_->raise();
}

DesktopShelfView::TileFit DesktopShelfView::fittedTiles(double wanted, int count, QSizeF size)
{
    const CollectionMetrics bare = CollectionLayout::metrics(BrowserViewMode::grid, 0, 0, true);
    const double rim = CollectionLayout::nameOnlyInset;
    const double room = std::floor(size.height() - bare.item.height() - 2 * rim);
    const double icon = std::min(wanted, std::max(minimumIconSize, room));
    const CollectionMetrics grid = CollectionLayout::metrics(BrowserViewMode::grid, icon, size.width(), true);
    const double step = grid.item.height() + grid.lineSpacing;
    const int rows = std::max(1, int(std::floor((size.height() - 2 * rim + grid.lineSpacing) / step)));
    const double available = size.width() - 2 * CollectionLayout::inset;
    const double spacing = grid.interitemSpacing;
    const int perRow = std::max(1, int(std::floor((available + spacing) / (grid.item.width() + spacing))));
    if (count <= rows * perRow)
        return {icon, std::nullopt};
    const int needed = (count + rows - 1) / rows;
    const double narrow = std::floor((available - (needed - 1) * spacing) / needed);
    const double narrowIcon = std::min(icon, narrow - 2 * narrowTileMargin);
    if (narrowIcon < minimumIconSize)
        return {icon, std::nullopt};
    return {narrowIcon, narrow};
}

void DesktopShelfView::fitTiles()
{
    if (!collection_)
        return;
    const std::optional<EntryList>& shown = collection_->value().overrideEntries;
    const TileFit fit = fittedTiles(placement_.iconSize, shown ? int(shown->size()) : 0, QSizeF(collection_->size()));
    if (collection_->value().iconSizeOverride != fit.iconSize)
        collection_->setIconSizeOverride(fit.iconSize);
    collection_->setNameOnlyTileWidth(fit.tileWidth);
}

bool DesktopShelfView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == collection_ && event->type() == QEvent::Resize)
        fitTiles();
    return QWidget::eventFilter(watched, event);
}

void DesktopShelfView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath path;
    path.addRoundedRect(card, cornerRadius, cornerRadius);
    QColor fill = translucent_ ? DoziTheme::nativeCanvas().color() : DoziTheme::canvas().color();
    if (translucent_)
        fill.setAlphaF(float(tintOpacity));
    painter.fillPath(path, fill);
    QColor border = DoziTheme::border().color();
    border.setAlphaF(float(border.alphaF() * 0.7));
    // Stroked inside the edge.
    QPainterPath inner;
    inner.addRoundedRect(card.adjusted(0.375, 0.375, -0.375, -0.375), cornerRadius - 0.375, cornerRadius - 0.375);
    painter.strokePath(inner, QPen(border, 0.75));
}

} // namespace dozi
