#include "ui/window/GalleryFileView.h"

#include "presentation/FolderAppearanceStore.h"
#include "ui/collection/CollectionLayout.h"
#include "ui/collection/NativeFileCollection.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/Typography.h"
#include "ui/presentation/FilePreview.h"
#include "ui/theme/DoziTheme.h"

#include <QEvent>
#include <QPushButton>
#include <QSplitter>
#include <QSplitterHandle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace dozi {

std::optional<FileEntry> GalleryFileView::featured(const PaneModel& pane)
{
    if (!pane.selection().isEmpty()) {
        const std::vector<FileEntry> selected = pane.selectedEntries();
        if (!selected.empty())
            return selected.front();
    }
    const EntryList& shown = pane.displayedEntries();
    if (!shown.empty())
        return shown.front();
    return std::nullopt;
}

GalleryFileView::GalleryFileView(PaneModel* pane, AppModel* app, QWidget* parent)
    : QWidget(parent), pane_(pane), app_(app)
{
    setAccessibleName(QStringLiteral("Gallery"));
    splitter_ = new QSplitter(Qt::Vertical, this);
    splitter_->setChildrenCollapsible(false);
    splitter_->setHandleWidth(1);
    splitter_->setAccessibleName(QStringLiteral("Gallery divider"));
    colorDivider();

    top_ = new QWidget(splitter_);
    top_->setMinimumHeight(topMinimum);
    top_->setAccessibleName(QStringLiteral("Featured item"));
    auto* stack = new QVBoxLayout(top_);
    stack->setContentsMargins(0, 16, 0, 16);
    stack->setSpacing(16);
    tileHolder_ = new QWidget(top_);
    tileHolder_->setMinimumSize(1, 1);
    tileHolder_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    tileHolder_->installEventFilter(this);
    stack->addWidget(tileHolder_, 1);
    name_ = new ElidedLabel(QString(), top_);
    name_->setFont(Typography::font(14, Typography::Weight::medium));
    name_->setAlignment(Qt::AlignCenter);
    stack->addWidget(name_);
    quickLook_ = new QPushButton(QStringLiteral("Open in Preview"), top_);
    quickLook_->setAccessibleName(quickLook_->text());
    stack->addWidget(quickLook_, 0, Qt::AlignHCenter);
    connect(quickLook_, &QPushButton::clicked, this, [this] {
        // Only the featured entry, with nothing else to page through.
        if (shown_ && app_ && app_->context()->preview)
            app_->context()->preview->show({*shown_}, std::nullopt);
    });
    splitter_->addWidget(top_);

    collection_ = new NativeFileCollection(pane, app, &FolderAppearanceStore::shared(), splitter_);
    collection_->setMode(BrowserViewMode::grid);
    collection_->setMinimumHeight(gridMinimum);
    splitter_->addWidget(collection_);
    colorDivider();
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 0);
    connect(splitter_, &QSplitter::splitterMoved, this, [this] { moved_ = true; });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter_);

    if (pane)
        connect(pane, &PaneModel::changed, this, &GalleryFileView::scheduleUpdate);
    update();
}

namespace {

// The ideal height, or more where one row of tiles with its insets is taller (the system's fonts
// make the names' lines taller than the ideal allows for), so the first row is never cut.
int idealGridHeight(const PaneModel* pane, int width)
{
    const double iconSize = pane ? pane->preferences().iconSize : FolderViewPreferences().iconSize;
    const double row = CollectionLayout::metrics(BrowserViewMode::grid, iconSize, std::max(1, width)).item.height()
                       + 2 * CollectionLayout::inset;
    return std::max(GalleryFileView::gridIdeal, int(std::ceil(row)));
}

} // namespace

void GalleryFileView::colorDivider()
{
    // Painted through the handles' palettes: a style sheet on the splitter would keep everything
    // inside it in the colours of the appearance it was made in.
    for (int i = 1; i < splitter_->count(); ++i) {
        QSplitterHandle* handle = splitter_->handle(i);
        QPalette palette = handle->palette();
        palette.setColor(QPalette::Window, DoziTheme::border().color());
        handle->setPalette(palette);
        handle->setAutoFillBackground(true);
    }
}

void GalleryFileView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && splitter_)
        colorDivider();
}

void GalleryFileView::scheduleUpdate()
{
    updates_.schedule();
}

void GalleryFileView::flush()
{
    updates_.flush();
}

void GalleryFileView::update()
{
    updates_.done();
    const std::optional<FileEntry> next = pane_ ? featured(*pane_) : std::nullopt;
    const bool same = shown_.has_value() == next.has_value()
        && (!next || (shown_->id() == next->id() && shown_->url() == next->url() && shown_->name == next->name));
    shown_ = next;
    name_->setVisible(next.has_value());
    quickLook_->setVisible(next.has_value());
    name_->setText(next ? next->name : QString());
    name_->setToolTip(plainToolTip(next ? next->name : QString()));
    name_->setAccessibleName(next ? next->name : QString());
    if (!same || (next && !tile_)) {
        delete tile_;
        tile_ = nullptr;
        tileSide_ = 0;
        placeTile();
    }
    fitGrid();
}

void GalleryFileView::placeTile()
{
    // The tile is 300 points, smaller only when the part is smaller, centred in what it offers.
    if (!shown_) {
        delete tile_;
        tile_ = nullptr;
        tileSide_ = 0;
        return;
    }
    const int side = std::max(1, std::min({tileSize, tileHolder_->width(), tileHolder_->height()}));
    if (!tile_ || side != tileSide_) {
        delete tile_;
        tile_ = new FilePreview(*shown_, side, tileHolder_);
        tileSide_ = side;
        tile_->show();
    }
    tile_->move((tileHolder_->width() - side) / 2, (tileHolder_->height() - side) / 2);
}

bool GalleryFileView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == tileHolder_ && event->type() == QEvent::Resize) {
        fitGrid();
        placeTile();
    }
    return QWidget::eventFilter(watched, event);
}

void GalleryFileView::fitGrid()
{
    // The grid starts at its ideal height and, until the divider is dragged, grows again whenever
    // its row gets taller (larger icons, preferences that arrive after the first layout), so the
    // tiles' last line is never cut. The divider's position is not kept.
    if (moved_)
        return;
    // Where the part cannot hold the top's least height and a whole row, the grid takes all the
    // top leaves, so the row is cut as little as the part allows.
    const int ideal = idealGridHeight(pane_, width());
    const int grid = splitter_->sizes().value(1);
    const int wanted = std::min(ideal, splitter_->height() - topMinimum - splitter_->handleWidth());
    if ((sized_ && grid >= ideal) || wanted < gridMinimum || (sized_ && grid >= wanted))
        return;
    sized_ = true;
    splitter_->setSizes({splitter_->height() - wanted - splitter_->handleWidth(), wanted});
}

} // namespace dozi
