#include "ui/window/FilePaneView.h"


#include "common/ByteCount.h"
#include "platform/ReduceMotion.h"
#include "presentation/FolderAppearanceStore.h"
#include "ui/collection/CollectionFocusContinuity.h"
#include "ui/collection/NativeFileCollection.h"
#include "ui/kit/BandedFill.h"
#include "ui/kit/DisplayNames.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/FitScrollArea.h"
#include "ui/kit/Fade.h"
#include "ui/kit/AppearanceFollower.h"
#include "ui/kit/MenuButton.h"
#include "ui/kit/SymbolImages.h"
#include "ui/kit/Tint.h"
#include "ui/kit/Typography.h"
#include "ui/presentation/FolderArtwork.h"
#include "ui/presentation/FolderReferenceArtwork.h"
#include "ui/downloads/SmartDownloadsGroupBar.h"
#include "ui/theme/DoziTheme.h"
#include "ui/window/BreadcrumbBar.h"
#include "ui/window/ColumnFileView.h"
#include "ui/window/GalleryFileView.h"
#include "ui/window/GitStatusBadge.h"

#include <QActionGroup>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace dozi {

namespace {

QLabel* captionLabel(const QString& text, qreal pixels, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Typography::font(pixels));
    AppearanceFollower::setRole(label, QPalette::WindowText, DoziTheme::secondaryInk());
    label->setAccessibleName(text);
    return label;
}

QPushButton* smallButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFont(Typography::font(11));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setAccessibleName(text);
    return button;
}

void setText(QLabel* label, const QString& text)
{
    if (label->text() == text)
        return;
    label->setText(text);
    label->setAccessibleName(text);
}

} // namespace

// --- Rules ---

PaneHeaderState PaneHeaderState::of(const PaneModel& pane)
{
    PaneHeaderState state;
    state.searchNote = pane.searchNote();
    state.isLoading = pane.isLoading();
    state.query = pane.query();
    state.entryCount = qint64(pane.entries().size());
    state.location = pane.location();
    state.isDownloads = pane.isDownloadsFolder();
    state.view = pane.preferences().view;
    state.grouping = pane.preferences().grouping;
    state.showsDownloadsGroups = pane.showsDownloadsGroups();
    if (const std::optional<SmartDownloadsGroup> group = pane.selectedDownloadsGroup())
        state.downloadsGroupTitle = group->title;
    state.kindFilter = pane.kindFilter();
    return state;
}

QString FilePaneView::subtitle(const PaneHeaderState& state)
{
    if (state.searchNote)
        return *state.searchNote;
    if (state.isLoading)
        return QStringLiteral("Reading folder…");
    if (!state.query.isEmpty())
        return QStringLiteral("Search within ") + placeName(state.location);
    return countText(state.entryCount, QStringLiteral("item"), QStringLiteral("items"));
}

QString FilePaneView::filterTitle(const PaneHeaderState& state)
{
    if (state.downloadsGroupTitle)
        return *state.downloadsGroupTitle;
    if (state.kindFilter)
        return state.kindFilter->title();
    return QStringLiteral("All files");
}

GroupingStrip FilePaneView::groupingStrip(const PaneHeaderState& state)
{
    if (state.showsDownloadsGroups)
        return GroupingStrip::downloadsGroups;
    if (state.view == BrowserViewMode::grid && state.grouping == FileGrouping::kind && state.query.isEmpty()
        && state.entryCount > 0)
        return GroupingStrip::kindShelves;
    return GroupingStrip::none;
}

bool FilePaneView::showsDateCaption(const PaneHeaderState& state)
{
    return state.grouping == FileGrouping::date && !state.isDownloads;
}

QString FilePaneView::sortLabel(FileSort sort)
{
    QString raw = QString::fromLatin1(EnumNames<FileSort>::names[size_t(sort)]);
    raw[0] = raw[0].toUpper();
    return raw;
}

PaneOverlay FilePaneView::overlay(const PaneModel& pane)
{
    if (pane.error())
        return PaneOverlay::error;
    if (pane.isLoading() && pane.entries().empty())
        return PaneOverlay::loading;
    if (pane.displayedEntries().empty())
        return PaneOverlay::empty;
    return PaneOverlay::none;
}

std::vector<KindShelf> FilePaneView::kindShelves(const FolderEntries& entries)
{
    // One walk: counts and local bytes per kind, then the kinds present in declaration order.
    std::array<KindShelf, 8> all{};
    for (const FileEntry& entry : entries) {
        KindShelf& shelf = all[size_t(entry.kind.value())];
        ++shelf.count;
        if (entry.availability == FileAvailability::local && !entry.isDownloading)
            shelf.localBytes += entry.size;
    }
    std::vector<KindShelf> present;
    for (const FileKind kind : FileKind::allCases()) {
        KindShelf shelf = all[size_t(kind.value())];
        if (shelf.count == 0)
            continue;
        shelf.kind = kind;
        present.push_back(shelf);
    }
    return present;
}

QString FilePaneView::kindSummary(const KindShelf& shelf)
{
    if (shelf.kind == FileKind::folder)
        return countText(shelf.count, QStringLiteral("physical folder"), QStringLiteral("physical folders"));
    return countText(shelf.count, QStringLiteral("item"), QStringLiteral("items")) + QStringLiteral(" · ")
           + formattedByteCount(shelf.localBytes) + QStringLiteral(" local");
}

QString FilePaneView::kindSummary(FileKind kind) const
{
    for (const KindShelf& shelf : shelfData_)
        if (shelf.kind == kind)
            return kindSummary(shelf);
    return kindSummary(KindShelf{kind, 0, 0});
}

// --- Kind shelf ---

KindShelfButton::KindShelfButton(FileKind kind, QWidget* parent) : QAbstractButton(parent), kind_(kind)
{
    setText(kind.title());
    setAccessibleName(kind.title());
    setToolTip(QStringLiteral("View ") + kind.title().toLower() + QStringLiteral(". Files stay in this folder."));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void KindShelfButton::setSummary(const QString& summary)
{
    if (summary == summary_)
        return;
    summary_ = summary;
    updateGeometry();
    update();
}

void KindShelfButton::setHighlighted(bool highlighted)
{
    if (highlighted == highlighted_)
        return;
    highlighted_ = highlighted;
    update();
}

QSize KindShelfButton::sizeHint() const
{
    const QFontMetrics title(Typography::font(12, Typography::Weight::semibold));
    const QFontMetrics small(Typography::font(10));
    const int texts = qMax(title.horizontalAdvance(text()) + 4 + 8, small.horizontalAdvance(summary_));
    const int width = 12 + 64 + 10 + texts + 12;
    return {qMax(154, width), 8 + 64 + 8};
}

void KindShelfButton::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void KindShelfButton::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void KindShelfButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(shape, highlighted_ ? DoziTheme::selection().color() : withOpacity(DoziTheme::card().color(), 0.65));
    if (isDown() || hovered_)
        painter.fillPath(shape, withOpacity(DoziTheme::accent().color(), isDown() ? 0.12 : 0.055));
    const QRect art(12, 8, 64, 64);
    // A teal folder carrying the kind's symbol; the folders' own shelf carries none.
    FolderArtwork::paint(painter, QRectF(art), FileKind::folder,
                         FolderAppearance(QStringLiteral("teal"), kind_ == FileKind::folder ? QString() : kind_.symbol(),
                                          std::nullopt));
    const QFont titleFont = Typography::font(12, Typography::Weight::semibold);
    const QFont summaryFont = Typography::font(10);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics summaryMetrics(summaryFont);
    const int left = art.right() + 1 + 10;
    const int block = titleMetrics.height() + 4 + summaryMetrics.height();
    const int top = (height() - block) / 2;
    painter.setFont(titleFont);
    painter.setPen(DoziTheme::ink().color());
    const int titleWidth = titleMetrics.horizontalAdvance(text());
    painter.drawText(QRect(left, top, titleWidth + 2, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    painter.drawPixmap(left + titleWidth + 4, top + (titleMetrics.height() - 8) / 2,
                       SymbolImages::pixmap(QStringLiteral("line.3.horizontal.decrease"), 8,
                                            withOpacity(DoziTheme::ink().color(), 0.35), devicePixelRatioF()));
    painter.setFont(summaryFont);
    painter.setPen(DoziTheme::secondaryInk().color());
    painter.drawText(QRect(left, top + titleMetrics.height() + 4, width() - left - 12, summaryMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, summary_);
}

// --- The pane view ---

FilePaneView::FilePaneView(PaneModel* pane, AppModel* app, bool active, QWidget* parent)
    : QWidget(parent), pane_(pane), app_(app), active_(active), reduceMotion_(ReduceMotion::shared().isOn()),
      previous_(pane->preferences())
{
    setMinimumWidth(280);
    setAccessibleName(QStringLiteral("Pane"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildHeader();
    buildContent();
    // A pane too short for its header and its items scrolls the header, never squeezes it.
    headerArea_ = new FitScrollArea(header_, this);
    headerArea_->setAccessibleName(QStringLiteral("Pane header"));
    layout->addWidget(headerArea_);
    layout->addWidget(content_, 1);
    activeStrip_ = new QWidget(this);
    activeStrip_->setAttribute(Qt::WA_TransparentForMouseEvents);
    activeStrip_->setAutoFillBackground(true);
    activeStrip_->hide();

    connect(pane, &PaneModel::changed, this, &FilePaneView::scheduleUpdate);
    connect(pane, &PaneModel::entriesChanged, this, [this] { entriesDirty_ = true; });
    connect(pane, &PaneModel::preferencesChanged, this, &FilePaneView::preferencesChanged);
    connect(pane, &PaneModel::navigated, this, &FilePaneView::navigated);
    connect(app, &AppModel::tabsChanged, this, &FilePaneView::scheduleUpdate);
    shownView_ = pane->preferences().view;
    if (shownView_ == BrowserViewMode::columns || shownView_ == BrowserViewMode::gallery) {
        const bool motion = reduceMotion_;
        reduceMotion_ = true;
        showModeView(shownView_);
        reduceMotion_ = motion;
    }
    update();
}

void FilePaneView::buildHeader()
{
    header_ = new QWidget(this);
    header_->installEventFilter(this);
    auto* column = new QVBoxLayout(header_);
    column->setContentsMargins(24, 24, 24, 12);
    column->setSpacing(14);

    auto* row = new QHBoxLayout;
    auto* titleBlock = new QVBoxLayout;
    titleBlock->setSpacing(5);
    title_ = new ElidedLabel(QString(), header_);
    title_->setFont(Typography::font(27, Typography::Weight::semibold, -0.7));
    badge_ = new GitStatusBadge(pane_->location(), header_);
    subtitle_ = new ElidedLabel(QString(), header_);
    subtitle_->setFont(Typography::font(12));
    subtitle_->setColor(DoziTheme::secondaryInk());
    titleBlock->addWidget(title_);
    titleBlock->addWidget(badge_, 0, Qt::AlignLeft);
    titleBlock->addWidget(subtitle_);
    row->addLayout(titleBlock, 1);
    row->addSpacing(8);
    organise_ = new MenuButton(header_);
    organise_->setText(QStringLiteral("Organise"));
    organise_->setAccessibleName(QStringLiteral("Organise"));
    AppearanceFollower::setIcon(organise_, QStringLiteral("slider.horizontal.3"), 14, DoziTheme::ink());
    organise_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    organise_->setAutoRaise(true);
    organiseMenu_ = new QMenu(organise_);
    organise_->setMenu(organiseMenu_);
    connect(organiseMenu_, &QMenu::aboutToShow, this, &FilePaneView::buildOrganiseMenu);
    buildOrganiseMenu();
    row->addWidget(organise_);
    column->addLayout(row);

    breadcrumb_ = new BreadcrumbBar(pane_, header_);
    column->addWidget(breadcrumb_);

    groupBar_ = new SmartDownloadsGroupBar(pane_, app_, header_);
    column->addWidget(groupBar_);
    kindStrip_ = new QScrollArea(header_);
    kindStrip_->setAccessibleName(QStringLiteral("Kinds"));
    kindStrip_->setFrameShape(QFrame::NoFrame);
    kindStrip_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    kindStrip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    kindStrip_->setWidgetResizable(true);
    kindStrip_->setFixedHeight(80);
    kindStrip_->viewport()->setAutoFillBackground(false);
    auto* shelves = new QWidget(kindStrip_);
    shelves->setAutoFillBackground(false);
    shelfLayout_ = new QHBoxLayout(shelves);
    shelfLayout_->setContentsMargins(0, 0, 0, 0);
    shelfLayout_->setSpacing(12);
    shelfLayout_->addStretch(1);
    kindStrip_->setWidget(shelves);
    column->addWidget(kindStrip_);
    kindCaption_ = captionLabel(kindCaption, 10, header_);
    column->addWidget(kindCaption_);
    dateCaption_ = captionLabel(dateCaption, 10, header_);
    column->addWidget(dateCaption_);

    auto* filters = new QHBoxLayout;
    filterTitle_ = new QLabel(header_);
    filterTitle_->setTextFormat(Qt::PlainText);
    filterTitle_->setFont(Typography::font(13, Typography::Weight::semibold));
    filters->addWidget(filterTitle_);
    clearKind_ = smallButton(QStringLiteral("Clear"), header_);
    connect(clearKind_, &QPushButton::clicked, this, [this] {
        if (pane_)
            pane_->setKindFilter(std::nullopt);
    });
    filters->addWidget(clearKind_);
    tagged_ = captionLabel(QString(), 11, header_);
    filters->addWidget(tagged_);
    clearTag_ = smallButton(QStringLiteral("Clear Tag"), header_);
    connect(clearTag_, &QPushButton::clicked, this, [this] {
        if (!pane_)
            return;
        pane_->setTagFilter(std::nullopt);
        pane_->setSelection({});
        pane_->refresh();
    });
    filters->addWidget(clearTag_);
    filters->addStretch(1);
    sort_ = new MenuButton(header_);
    sort_->setFont(Typography::font(11));
    AppearanceFollower::setIcon(sort_, QStringLiteral("arrow.up.arrow.down"), 11, DoziTheme::secondaryInk());
    sort_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    sort_->setAutoRaise(true);
    AppearanceFollower::setRole(sort_, QPalette::ButtonText, DoziTheme::secondaryInk());
    sortMenu_ = new QMenu(sort_);
    sort_->setMenu(sortMenu_);
    buildSortMenu();
    filters->addWidget(sort_);
    column->addLayout(filters);
}

void FilePaneView::buildOrganiseMenu()
{
    organiseMenu_->clear();
    auto activateThen = [this](std::function<void()> action) {
        return [this, action] {
            if (!app_ || !pane_)
                return;
            app_->activate(pane_);
            action();
        };
    };
    organiseMenu_->addAction(QStringLiteral("New Folder"), this,
                             activateThen([this] { app_->setSheet(AppSheet::newFolder); }));
    organiseMenu_->addAction(QStringLiteral("Review Tidy Plan…"), this,
                             activateThen([this] { app_->setSheet(AppSheet::tidy); }));
    organiseMenu_->addAction(QStringLiteral("Add to Favourites"), this, [this] {
        if (app_ && pane_)
            app_->addFavourite(pane_->location());
    });
    if (pane_ && !pane_->query().isEmpty())
        organiseMenu_->addAction(QStringLiteral("Save Search"), this, activateThen([this] { app_->saveSearch(); }));
    organiseMenu_->addSeparator();
    auto tools = [this]() -> DeveloperToolsUI* { return app_ ? app_->context()->developerTools.get() : nullptr; };
    organiseMenu_->addAction(QStringLiteral("Open in Terminal"), this, [this, tools] {
        if (DeveloperToolsUI* developer = tools(); developer && pane_)
            developer->launch(pane_->location(), DeveloperToolsUI::terminalIdentifier, DeveloperToolsUI::terminalName);
    });
    organiseMenu_->addAction(QStringLiteral("Open in Editor"), this, [this, tools] {
        if (DeveloperToolsUI* developer = tools(); developer && pane_)
            developer->openEditor(pane_->location());
    });
    organiseMenu_->addAction(QStringLiteral("Choose Editor…"), this, [tools] {
        if (DeveloperToolsUI* developer = tools())
            developer->chooseEditor();
    });
}

void FilePaneView::buildSortMenu()
{
    auto write = [this](auto change) {
        return [this, change] {
            if (!pane_)
                return;
            FolderViewPreferences preferences = pane_->preferences();
            change(preferences);
            pane_->setPreferences(preferences);
        };
    };
    QMenu* sortBy = sortMenu_->addMenu(QStringLiteral("Sort by"));
    auto* sortGroup = new QActionGroup(sortBy);
    const std::array<std::pair<const char*, FileSort>, 5> sorts{{{"Name", FileSort::name},
                                                                 {"Date Modified", FileSort::modified},
                                                                 {"Date Added", FileSort::added},
                                                                 {"Size", FileSort::size},
                                                                 {"Kind", FileSort::kind}}};
    for (const auto& [title, value] : sorts) {
        QAction* action = sortBy->addAction(QString::fromUtf8(title));
        action->setCheckable(true);
        action->setData(int(value));
        sortGroup->addAction(action);
        connect(action, &QAction::triggered, this, write([value](FolderViewPreferences& p) { p.sort = value; }));
    }
    QAction* ascending = sortMenu_->addAction(QStringLiteral("Ascending"));
    ascending->setCheckable(true);
    connect(ascending, &QAction::triggered, this, [this, write](bool checked) {
        write([checked](FolderViewPreferences& p) { p.ascending = checked; })();
    });
    QMenu* group = sortMenu_->addMenu(QStringLiteral("Group"));
    auto* groupGroup = new QActionGroup(group);
    const std::array<std::pair<const char*, FileGrouping>, 3> groupings{
        {{"None", FileGrouping::none}, {"Kind", FileGrouping::kind}, {"Date Added", FileGrouping::date}}};
    for (const auto& [title, value] : groupings) {
        QAction* action = group->addAction(QString::fromUtf8(title));
        action->setCheckable(true);
        action->setData(int(value));
        groupGroup->addAction(action);
        connect(action, &QAction::triggered, this, write([value](FolderViewPreferences& p) { p.grouping = value; }));
    }
    sortMenu_->addSeparator();
    QAction* hidden = sortMenu_->addAction(QStringLiteral("Show Hidden Files"));
    hidden->setCheckable(true);
    connect(hidden, &QAction::triggered, this, [this, write](bool checked) {
        write([checked](FolderViewPreferences& p) { p.showHidden = checked; })();
    });
    connect(sortMenu_, &QMenu::aboutToShow, this, [this, sortBy, ascending, group, hidden] {
        if (!pane_)
            return;
        const FolderViewPreferences& preferences = pane_->preferences();
        for (QAction* action : sortBy->actions())
            action->setChecked(action->data().toInt() == int(preferences.sort));
        for (QAction* action : group->actions())
            action->setChecked(action->data().toInt() == int(preferences.grouping));
        ascending->setChecked(preferences.ascending);
        hidden->setChecked(preferences.showHidden);
    });
}

void FilePaneView::buildContent()
{
    content_ = new QWidget(this);
    contentLayout_ = new QStackedLayout(content_);
    contentLayout_->setStackingMode(QStackedLayout::StackAll);
    collection_ = new NativeFileCollection(pane_, app_, content_);
    collection_->setAppearances(&FolderAppearanceStore::shared());
    contentLayout_->addWidget(collection_);

    overlay_ = new QStackedWidget(content_);
    // Error: opaque, takes clicks.
    errorPage_ = new QWidget(overlay_);
    errorPage_->setAutoFillBackground(true);
    AppearanceFollower::setRole(errorPage_, QPalette::Window, DoziTheme::canvas());
    {
        auto* layout = new QVBoxLayout(errorPage_);
        layout->setSpacing(12);
        layout->addStretch(1);
        auto* symbol = new QLabel(errorPage_);
        AppearanceFollower::setPixmap(symbol, QStringLiteral("folder.badge.questionmark"), 44, DoziTheme::secondaryInk());
        symbol->setAlignment(Qt::AlignCenter);
        layout->addWidget(symbol);
        auto* label = new QLabel(QStringLiteral("Can’t open this folder"), errorPage_);
        label->setFont(Typography::font(19, Typography::Weight::semibold));
        label->setAlignment(Qt::AlignCenter);
        label->setAccessibleName(label->text());
        layout->addWidget(label);
        errorText_ = captionLabel(QString(), 12, errorPage_);
        errorText_->setAlignment(Qt::AlignCenter);
        errorText_->setWordWrap(true);
        layout->addWidget(errorText_);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto* choose = new QPushButton(QStringLiteral("Choose Folder…"), errorPage_);
        choose->setAccessibleName(choose->text());
        connect(choose, &QPushButton::clicked, this, [this] {
            if (app_)
                app_->chooseLocation();
        });
        auto* retry = new QPushButton(QStringLiteral("Retry"), errorPage_);
        retry->setAccessibleName(retry->text());
        connect(retry, &QPushButton::clicked, this, [this] {
            if (pane_)
                pane_->refresh();
        });
        buttons->addWidget(choose);
        buttons->addWidget(retry);
        buttons->addStretch(1);
        layout->addLayout(buttons);
        layout->addStretch(1);
    }
    overlay_->addWidget(errorPage_);
    // Loading: clicks pass through.
    loadingPage_ = new QWidget(overlay_);
    {
        auto* layout = new QVBoxLayout(loadingPage_);
        layout->setSpacing(12);
        layout->addStretch(1);
        auto* spinner = new QProgressBar(loadingPage_);
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(120, 6);
        spinner->setAccessibleName(QStringLiteral("Loading"));
        layout->addWidget(spinner, 0, Qt::AlignHCenter);
        loadingText_ = captionLabel(QString(), 13, loadingPage_);
        loadingText_->setAlignment(Qt::AlignCenter);
        layout->addWidget(loadingText_);
        layout->addStretch(1);
    }
    overlay_->addWidget(loadingPage_);
    // Empty: clicks pass through.
    emptyPage_ = new QWidget(overlay_);
    {
        auto* layout = new QVBoxLayout(emptyPage_);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->setSpacing(12);
        layout->addStretch(1);
        emptyArtwork_ =
            new FolderReferenceArtwork(pane_->location(), 104, std::nullopt, &FolderAppearanceStore::shared(), emptyPage_);
        layout->addWidget(emptyArtwork_, 0, Qt::AlignHCenter);
        emptyHeading_ = new QLabel(emptyPage_);
        emptyHeading_->setTextFormat(Qt::PlainText);
        emptyHeading_->setFont(Typography::font(19, Typography::Weight::semibold));
        emptyHeading_->setAlignment(Qt::AlignCenter);
        layout->addWidget(emptyHeading_);
        emptyLine_ = captionLabel(QString(), 12, emptyPage_);
        emptyLine_->setAlignment(Qt::AlignCenter);
        emptyLine_->setWordWrap(true);
        layout->addWidget(emptyLine_);
        layout->addStretch(1);
    }
    overlay_->addWidget(emptyPage_);
    contentLayout_->addWidget(overlay_);
    overlay_->hide();
}

void FilePaneView::setActive(bool active)
{
    if (active == active_)
        return;
    active_ = active;
    placeActiveStrip();
}

void FilePaneView::setSplit(bool split)
{
    if (split == split_)
        return;
    split_ = split;
    placeActiveStrip();
}

void FilePaneView::placeActiveStrip()
{
    activeStrip_->setVisible(split_);
    QPalette palette = activeStrip_->palette();
    palette.setColor(QPalette::Window, active_ ? DoziTheme::accent().color() : QColor(Qt::transparent));
    activeStrip_->setPalette(palette);
    activeStrip_->setGeometry(0, 0, width(), 2);
    activeStrip_->raise();
}

void FilePaneView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    activeStrip_->setGeometry(0, 0, width(), 2);
    fitHeader();
}

void FilePaneView::fitHeader()
{
    if (!headerArea_)
        return;
    // The items keep their least height, or what the shown overlay page needs; the pages not
    // shown ask for nothing.
    int items = minimumItemsHeight;
    if (shownOverlay_ != PaneOverlay::none && overlay_->currentWidget())
        items = std::max(items, overlay_->currentWidget()->minimumSizeHint().height());
    if (modeView_)
        items = std::max(items, modeView_->minimumSizeHint().height());
    if (content_->minimumHeight() != items)
        content_->setMinimumHeight(items);
    const int whole = headerArea_->sizeHint().height();
    const int room = std::max(headerArea_->minimumSizeHint().height(), height() - items);
    const int shown = std::min(whole, room);
    if (headerArea_->height() != shown || headerArea_->minimumHeight() != shown)
        headerArea_->setFixedHeight(shown);
}

void FilePaneView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    fillInBands(painter, event->region(), withOpacity(DoziTheme::nativeCanvas().color(), 0.91));
}

bool FilePaneView::eventFilter(QObject* watched, QEvent* event)
{
    // A click on the header's drawn content (what no control takes) makes the pane active.
    if (watched == header_ && event->type() == QEvent::MouseButtonPress && app_ && pane_)
        app_->activate(pane_);
    // A part of the header shown or hidden (the groups, the kind shelves, a filter) changes
    // what it needs.
    if (watched == header_ && event->type() == QEvent::LayoutRequest)
        QMetaObject::invokeMethod(this, &FilePaneView::fitHeader, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void FilePaneView::navigated()
{
    if (!pane_ || !app_)
        return;
    // A crumb of the other pane's header went there: that pane is the one the keys act on now.
    QWidget* focused = window()->focusWidget();
    if (app_->activePane() != pane_ && focused && isAncestorOf(focused))
        app_->activate(pane_);
    if (app_->activePane() == pane_)
        CollectionFocusContinuity::shared().navigated(window());
}

void FilePaneView::preferencesChanged()
{
    if (!pane_ || !app_)
        return;
    const FolderViewPreferences now = pane_->preferences();
    const FolderViewPreferences before = previous_;
    previous_ = now;
    if (now.view != before.view)
        app_->clearColumnPane();
    if (now.sort != before.sort || now.ascending != before.ascending || now.grouping != before.grouping
        || now.showHidden != before.showHidden)
        pane_->persistView();
    if (now.showHidden != before.showHidden)
        pane_->refresh();
}

void FilePaneView::scheduleUpdate()
{
    updates_.schedule();
}

void FilePaneView::flush()
{
    updates_.flush();
}

void FilePaneView::update()
{
    updates_.done();
    if (!pane_)
        return;
    const PaneHeaderState state = PaneHeaderState::of(*pane_);
    title_->setText(folderDisplayName(state.location));
    badge_->setLocation(state.location);
    subtitle_->setText(subtitle(state));
    breadcrumb_->refresh();
    const GroupingStrip strip = groupingStrip(state);
    groupBar_->setVisible(strip == GroupingStrip::downloadsGroups);
    kindStrip_->setVisible(strip == GroupingStrip::kindShelves);
    kindCaption_->setVisible(strip == GroupingStrip::kindShelves);
    dateCaption_->setVisible(showsDateCaption(state));
    if (strip == GroupingStrip::kindShelves)
        updateShelves();
    setText(filterTitle_, filterTitle(state));
    clearKind_->setVisible(state.kindFilter.has_value());
    tagged_->setVisible(pane_->tagFilter().has_value());
    clearTag_->setVisible(pane_->tagFilter().has_value());
    if (pane_->tagFilter())
        setText(tagged_, QStringLiteral("Tagged ") + *pane_->tagFilter());
    const QString label = sortLabel(pane_->preferences().sort);
    if (sort_->text() != label) {
        sort_->setText(label);
        sort_->setAccessibleName(QStringLiteral("Sort: ") + label);
    }
    // The override list changes only with the groups shown and their revision.
    using Override = std::pair<quint64, QString>;
    const std::optional<Override> overrideRevision =
        state.showsDownloadsGroups
            ? std::optional<Override>(Override(pane_->downloadsRevision(), pane_->downloadsGroupID().value_or(QString())))
            : std::nullopt;
    if (overrideRevision != shownOverride_) {
        shownOverride_ = overrideRevision;
        collection_->setOverrideEntries(overrideRevision ? std::optional<EntryList>(pane_->downloadsDisplayedEntries())
                                                         : std::nullopt);
    }
    if (state.view != shownView_) {
        shownView_ = state.view;
        showModeView(state.view);
    }
    updateOverlay();
}

void FilePaneView::showModeView(BrowserViewMode view)
{
    const bool own = view == BrowserViewMode::columns || view == BrowserViewMode::gallery;
    QWidget* focused = QApplication::focusWidget();
    const bool hadFocus = focused && content_->isAncestorOf(focused);
    if (modeView_ && (!own || modeViewKind_ != view)) {
        modeView_->hide();
        modeView_->deleteLater();
        modeView_ = nullptr;
    }
    if (own && !modeView_) {
        modeViewKind_ = view;
        if (view == BrowserViewMode::columns)
            modeView_ = new ColumnFileView(pane_, app_, content_);
        else
            modeView_ = new GalleryFileView(pane_, app_, content_);
        contentLayout_->addWidget(modeView_);
    }
    // The hidden collection lets go of the pane, so a big folder is not laid out twice.
    collection_->setPane(own ? nullptr : pane_.data());
    collection_->setVisible(!own);
    QWidget* shown = own ? modeView_ : static_cast<QWidget*>(collection_);
    shown->hide();
    Fade::setShown(shown, true, 180, QEasingCurve::OutCubic, reduceMotion_);
    if (!overlay_->isHidden())
        overlay_->raise();
    activeStrip_->raise();
    if (hadFocus) {
        if (own)
            shown->setFocus(Qt::OtherFocusReason);
        else
            focused->setFocus(Qt::OtherFocusReason);
    }
    fitHeader();
}

void FilePaneView::updateShelves()
{
    const std::optional<FileKind> filter = pane_->kindFilter();
    if (!entriesDirty_ && filter == shownFilter_ && !shelfButtons_.isEmpty())
        return;
    if (entriesDirty_) {
        shelfData_ = kindShelves(pane_->entries());
        entriesDirty_ = false;
        // Buttons are kept per kind; only the set of kinds changes their number.
        QList<KindShelfButton*> kept;
        for (KindShelfButton* button : shelfButtons_) {
            const bool present = std::any_of(shelfData_.begin(), shelfData_.end(),
                                             [button](const KindShelf& shelf) { return shelf.kind == button->kind(); });
            if (present) {
                kept.append(button);
            } else {
                button->hide();
                button->deleteLater();
            }
        }
        shelfButtons_.clear();
        for (size_t i = 0; i < shelfData_.size(); ++i) {
            const KindShelf& shelf = shelfData_[i];
            auto found = std::find_if(kept.begin(), kept.end(),
                                      [&shelf](KindShelfButton* button) { return button->kind() == shelf.kind; });
            KindShelfButton* button = found != kept.end() ? *found : nullptr;
            if (!button) {
                button = new KindShelfButton(shelf.kind, kindStrip_->widget());
                const FileKind kind = shelf.kind;
                connect(button, &QAbstractButton::clicked, this, [this, kind] {
                    if (pane_)
                        pane_->setKindFilter(pane_->kindFilter() == kind ? std::nullopt : std::optional<FileKind>(kind));
                });
            }
            shelfLayout_->insertWidget(int(i), button);
            button->setSummary(kindSummary(shelf));
            shelfButtons_.append(button);
        }
    }
    shownFilter_ = filter;
    for (KindShelfButton* button : shelfButtons_)
        button->setHighlighted(filter == button->kind());
}

void FilePaneView::updateOverlay()
{
    const PaneOverlay wanted = overlay(*pane_);
    const QString name = placeName(pane_->location());
    switch (wanted) {
    case PaneOverlay::error:
        setText(errorText_, pane_->error().value_or(QString()));
        overlay_->setCurrentWidget(errorPage_);
        break;
    case PaneOverlay::loading:
        setText(loadingText_, QStringLiteral("Reading ") + name + QStringLiteral("…"));
        overlay_->setCurrentWidget(loadingPage_);
        break;
    case PaneOverlay::empty: {
        const QString& query = pane_->query();
        emptyArtwork_->setUrl(pane_->location());
        setText(emptyHeading_, query.isEmpty() ? QStringLiteral("This folder is empty") : QStringLiteral("No matching files"));
        setText(emptyLine_, query.isEmpty() ? QStringLiteral("Create a folder or drop files here to get started.")
                                            : QStringLiteral("No results for “") + query + QStringLiteral("” in ") + name
                                                  + QStringLiteral("."));
        overlay_->setCurrentWidget(emptyPage_);
        break;
    }
    case PaneOverlay::none:
        break;
    }
    overlay_->setAttribute(Qt::WA_TransparentForMouseEvents, wanted != PaneOverlay::error);
    const bool loadingChanged = (wanted == PaneOverlay::loading) != (shownOverlay_ == PaneOverlay::loading);
    const bool shown = wanted != PaneOverlay::none;
    if (loadingChanged && shownOverlay_ != PaneOverlay::error && wanted != PaneOverlay::error)
        Fade::setShown(overlay_, shown, 180, QEasingCurve::OutCubic, reduceMotion_);
    else
        Fade::setShown(overlay_, shown, 0, QEasingCurve::OutCubic, true);
    // Raising alone: making the overlay the layout's current page would pull the keyboard focus
    // off the collection, and keys meant for the folder (paste, new folder) would go nowhere.
    if (shown)
        overlay_->raise();
    shownOverlay_ = wanted;
    activeStrip_->raise();
    fitHeader();
}

} // namespace dozi
