#include "ui/window/ColumnFileView.h"

#include "common/FileUrl.h"
#include "presentation/FolderAppearanceStore.h"
#include "ui/collection/NativeFileCollection.h"
#include "ui/kit/DisplayNames.h"
#include "ui/kit/Divider.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/Typography.h"
#include "ui/presentation/FilePreview.h"
#include "ui/presentation/FolderReferenceArtwork.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>

namespace dozi {

namespace {

constexpr int previewInset = 20;
constexpr int previewTile = 180;

// Two URLs name the same folder: compared as standardized paths, so a trailing slash or "."
// does not count as another folder.
bool sameFolder(const QUrl& a, const QUrl& b) { return standardized(a) == standardized(b); }

} // namespace

ColumnFileView::ColumnFileView(PaneModel* pane, AppModel* app, QWidget* parent)
    : QWidget(parent), pane_(pane), app_(app)
{
    setAccessibleName(QStringLiteral("Columns"));
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(false);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setAccessibleName(QStringLiteral("Columns"));

    row_ = new QWidget(scroll_);
    row_->setAutoFillBackground(false);
    rowLayout_ = new QHBoxLayout(row_);
    rowLayout_->setContentsMargins(0, 0, 0, 0);
    rowLayout_->setSpacing(0);
    rowLayout_->setSizeConstraint(QLayout::SetNoConstraint);

    previewColumn_ = new QWidget(row_);
    previewColumn_->setAccessibleName(QStringLiteral("Preview"));
    previewColumn_->setFixedWidth(previewWidth);
    auto* previewLayout = new QVBoxLayout(previewColumn_);
    previewLayout->setContentsMargins(previewInset, previewInset, previewInset, previewInset);
    previewLayout->setSpacing(16);
    previewLayout->addStretch(1);
    previewTileHolder_ = new QWidget(previewColumn_);
    auto* tileRow = new QHBoxLayout(previewTileHolder_);
    tileRow->setContentsMargins(0, 0, 0, 0);
    previewLayout->addWidget(previewTileHolder_);
    previewName_ = new QLabel(previewColumn_);
    previewName_->setFont(Typography::font(12, Typography::Weight::medium));
    previewName_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    previewName_->setTextFormat(Qt::PlainText);
    previewLayout->addWidget(previewName_);
    quickLook_ = new QPushButton(QStringLiteral("Preview"), previewColumn_);
    quickLook_->setAccessibleName(quickLook_->text());
    previewLayout->addWidget(quickLook_, 0, Qt::AlignHCenter);
    previewLayout->addStretch(1);
    connect(quickLook_, &QPushButton::clicked, this, [this] {
        if (preview_ && app_ && app_->context()->preview)
            app_->context()->preview->show({*preview_}, std::nullopt);
    });
    rowLayout_->addWidget(previewColumn_);
    previewColumn_->hide();

    scroll_->setWidget(row_);
    // The columns sit on the pane's own background.
    row_->setAutoFillBackground(false);
    // The row is as high as the area it scrolls in, whenever that changes.
    scroll_->viewport()->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll_);

    addColumn(pane);
    if (pane)
        connect(pane, &PaneModel::locationChanged, this, &ColumnFileView::reset);
    placeRow();
}

ColumnFileView::~ColumnFileView()
{
    leave();
    truncate(0);
}

std::vector<PaneModel*> ColumnFileView::children() const
{
    std::vector<PaneModel*> made;
    for (size_t i = 1; i < columns_.size(); ++i)
        made.push_back(columns_[i].pane);
    return made;
}

NativeFileCollection* ColumnFileView::collection(int column) const
{
    return column >= 0 && size_t(column) < columns_.size() ? columns_[size_t(column)].collection : nullptr;
}

QWidget* ColumnFileView::columnWidget(int column) const
{
    return column >= 0 && size_t(column) < columns_.size() ? columns_[size_t(column)].box : nullptr;
}

ElidedLabel* ColumnFileView::columnTitle(int column) const
{
    return column >= 0 && size_t(column) < columns_.size() ? columns_[size_t(column)].title : nullptr;
}

// Columns ----------------------------------------------------------------------------------

void ColumnFileView::addColumn(PaneModel* pane)
{
    const int index = int(columns_.size());
    Column column;
    column.pane = pane;
    column.box = new QWidget(row_);
    column.box->setFixedWidth(columnWidth);
    auto* stack = new QVBoxLayout(column.box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* header = new QWidget(column.box);
    header->setFixedHeight(headerHeight);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 0, 12, 0);
    headerRow->setSpacing(7);
    column.artwork = new FolderReferenceArtwork(pane ? pane->location() : QUrl(), 22, std::nullopt,
                                                &FolderAppearanceStore::shared(), header);
    headerRow->addWidget(column.artwork, 0, Qt::AlignVCenter);
    column.title = new ElidedLabel(QString(), header);
    column.title->setFont(Typography::font(11, Typography::Weight::semibold));
    headerRow->addWidget(column.title, 1, Qt::AlignVCenter);
    stack->addWidget(header);
    stack->addWidget(new Divider(Qt::Horizontal, column.box));

    column.collection = new NativeFileCollection(pane, app_, &FolderAppearanceStore::shared(), column.box);
    column.collection->setMode(BrowserViewMode::columns);
    column.collection->setOnSelect([this, index](const std::optional<FileEntry>& entry) {
        // A click in an extra column of the tab's other pane: the tab's focus moves to this
        // pane first, so "the other pane" means the other one again.
        if (index >= 1 && app_ && pane_ && app_->activePane() != pane_ && size_t(index) < columns_.size()) {
            PaneModel* child = columns_[size_t(index)].pane;
            app_->activate(pane_);
            app_->activate(child);
        }
        select(entry, index);
    });
    stack->addWidget(column.collection, 1);
    column.divider = new Divider(Qt::Vertical, row_);

    const int at = rowLayout_->indexOf(previewColumn_);
    rowLayout_->insertWidget(at, column.box);
    rowLayout_->insertWidget(at + 1, column.divider);
    if (pane) {
        connect(pane, &PaneModel::locationChanged, column.box, [this, index] {
            if (size_t(index) < columns_.size())
                updateHeader(columns_[size_t(index)]);
        });
        if (index >= 1)
            column.locationWatch = connect(pane, &PaneModel::locationChanged, this, [this, pane] { childMoved(pane); });
    }
    column.box->show();
    column.divider->show();
    columns_.push_back(column);
    updateHeader(columns_.back());
}

void ColumnFileView::updateHeader(Column& column)
{
    if (!column.pane)
        return;
    const QUrl location = column.pane->location();
    column.artwork->setUrl(location);
    column.title->setText(folderDisplayName(location));
    column.box->setAccessibleName(QStringLiteral("Column ") + folderDisplayName(location));
}

void ColumnFileView::truncate(size_t kept)
{
    // Column 0 is the pane itself and always stays.
    const size_t keep = std::max<size_t>(kept + 1, 1);
    while (columns_.size() > keep) {
        release(columns_.back());
        columns_.pop_back();
    }
}

void ColumnFileView::release(Column& column)
{
    PaneModel* pane = column.pane;
    disconnect(column.locationWatch);
    // The window's column pane never points at a freed pane.
    if (app_ && pane && app_->columnPane() == pane)
        app_->clearColumnPane();
    rowLayout_->removeWidget(column.box);
    rowLayout_->removeWidget(column.divider);
    column.box->hide();
    column.divider->hide();
    column.box->deleteLater();
    column.divider->deleteLater();
    if (pane && pane != pane_) {
        disconnect(pane, nullptr, this, nullptr);
        // Deleting the pane ends its listing and its watching.
        pane->deleteLater();
    }
}

void ColumnFileView::select(const std::optional<FileEntry>& entry, int column)
{
    if (column < 0 || size_t(column) >= columns_.size())
        return;
    const size_t i = size_t(column);
    const size_t before = columns_.size() - 1;
    if (!entry) {
        truncate(i);
        setPreview(std::nullopt);
    } else if (entry->isDirectory && !entry->isPackage) {
        if (i + 1 < columns_.size() && columns_[i + 1].pane && sameFolder(columns_[i + 1].pane->location(), entry->url())) {
            truncate(i + 1);
        } else {
            truncate(i);
            if (app_)
                addColumn(new PaneModel(entry->url(), app_->context()->store, false, app_->context()));
        }
        setPreview(std::nullopt);
    } else {
        truncate(i);
        setPreview(entry);
    }
    placeRow();
    if (columns_.size() - 1 != before && columns_.size() > 1)
        scrollToNewest();
}

void ColumnFileView::childMoved(PaneModel* child)
{
    // A column navigated by itself: the columns right of it no longer follow what it shows.
    for (size_t j = 1; j < columns_.size(); ++j) {
        if (columns_[j].pane != child)
            continue;
        const size_t before = columns_.size() - 1;
        truncate(j);
        setPreview(std::nullopt);
        placeRow();
        if (columns_.size() - 1 != before)
            scrollToNewest();
        return;
    }
}

void ColumnFileView::setPreview(const std::optional<FileEntry>& entry)
{
    const bool same = preview_ && entry && preview_->id() == entry->id() && preview_->url() == entry->url();
    preview_ = entry;
    if (!entry) {
        previewColumn_->hide();
        delete previewTile_;
        previewTile_ = nullptr;
        return;
    }
    if (!same || !previewTile_) {
        delete previewTile_;
        previewTile_ = new FilePreview(*entry, previewTile, previewTileHolder_);
        auto* row = static_cast<QHBoxLayout*>(previewTileHolder_->layout());
        while (row->count() > 0)
            delete row->takeAt(0);
        row->addStretch(1);
        row->addWidget(previewTile_);
        row->addStretch(1);
    }
    previewName_->setText(wrappedLines(entry->name, previewName_->font(), previewWidth - 2 * previewInset, 3));
    previewName_->setAccessibleName(entry->name);
    previewName_->setToolTip(plainToolTip(entry->name));
    previewColumn_->show();
}

void ColumnFileView::reset()
{
    truncate(0);
    setPreview(std::nullopt);
    if (!columns_.empty())
        updateHeader(columns_.front());
    leave();
    placeRow();
}

void ColumnFileView::leave()
{
    // The window's column pane is one of this view's columns only while the view is shown.
    if (!app_)
        return;
    for (size_t j = 1; j < columns_.size(); ++j)
        if (columns_[j].pane && app_->columnPane() == columns_[j].pane) {
            app_->clearColumnPane();
            return;
        }
}

// Geometry ---------------------------------------------------------------------------------

void ColumnFileView::placeRow()
{
    int width = int(columns_.size()) * (columnWidth + 1);
    if (!previewColumn_->isHidden())
        width += previewWidth;
    row_->resize(width, scroll_->viewport()->height());
    rowLayout_->activate();
}

void ColumnFileView::scrollToNewest()
{
    // The last extra column ends at the trailing edge, without animation.
    const QWidget* last = columns_.back().box;
    QScrollBar* bar = scroll_->horizontalScrollBar();
    const int target = last->geometry().right() + 1 - scroll_->viewport()->width();
    bar->setValue(std::clamp(target, 0, std::max(0, bar->maximum())));
    ++scrolls_;
}

void ColumnFileView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeRow();
}

bool ColumnFileView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize && row_->height() != scroll_->viewport()->height())
        placeRow();
    return QWidget::eventFilter(watched, event);
}

void ColumnFileView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        leave();
}

QString ColumnFileView::wrappedLines(const QString& text, const QFont& font, int width, int lines)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList shown;
    layout.beginLayout();
    while (shown.size() < lines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const int start = line.textStart();
        if (shown.size() == lines - 1 && start + line.textLength() < text.size()) {
            // The middle goes: the start of the rest and the extension stay.
            shown.append(QFontMetrics(font).elidedText(text.mid(start), Qt::ElideMiddle, width));
            break;
        }
        shown.append(text.mid(start, line.textLength()).trimmed());
    }
    layout.endLayout();
    return shown.join(QLatin1Char('\n'));
}

} // namespace dozi
