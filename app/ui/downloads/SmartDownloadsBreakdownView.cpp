#include "ui/downloads/SmartDownloadsBreakdownView.h"

#include "common/ByteCount.h"
#include "common/CountText.h"
#include "common/FileUrl.h"
#include "ui/kit/LazyRowList.h"
#include "ui/kit/sheet/SheetStyle.h"

#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace dozi {

namespace {

using SheetStyle::Colour;

QString lastComponent(const QUrl& url)
{
    return url.isLocalFile() ? urlName(url) : QFileInfo(url.path()).fileName();
}

QLabel* wrapping(QLabel* label)
{
    label->setWordWrap(true);
    return label;
}

// A dot of the legend.
class Dot : public QWidget {
public:
    Dot(const QColor& colour, QWidget* parent) : QWidget(parent), colour_(colour) { setFixedSize(6, 6); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour_);
        painter.drawEllipse(QRectF(rect()));
    }

private:
    QColor colour_;
};

} // namespace

// --- Bar ---

DownloadsKindBar::DownloadsKindBar(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Sizes by kind"));
}

void DownloadsKindBar::setSegments(std::vector<Segment> segments, qint64 total)
{
    segments_ = std::move(segments);
    total_ = total;
    update();
}

void DownloadsKindBar::paintEvent(QPaintEvent*)
{
    std::vector<qint64> bytes;
    for (const Segment& segment : segments_)
        bytes.push_back(segment.bytes);
    const std::vector<double> widths = SmartDownloadsBreakdownView::segmentWidths(width(), bytes, total_);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 4, 4);
    painter.setClipPath(clip);
    double x = 0;
    for (size_t i = 0; i < segments_.size(); ++i) {
        if (widths[i] > 0)
            painter.fillRect(QRectF(x, 0, widths[i], height()), segments_[i].colour);
        x += widths[i] + 2;
    }
}

// --- Breakdown ---

QColor SmartDownloadsBreakdownView::segmentColor(const std::optional<FileKind>& kind, bool dark)
{
    // The platform's standard colours, in their light and dark forms.
    if (kind) {
        switch (*kind) {
        case FileKind::image: return dark ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xFF, 0x95, 0x00);
        case FileKind::document: return dark ? QColor(0x0A, 0x84, 0xFF) : QColor(0x00, 0x7A, 0xFF);
        case FileKind::video:
        case FileKind::audio: return dark ? QColor(0xFF, 0x37, 0x5F) : QColor(0xFF, 0x2D, 0x55);
        case FileKind::archive: return dark ? QColor(0xBF, 0x5A, 0xF2) : QColor(0xAF, 0x52, 0xDE);
        case FileKind::installer: return dark ? QColor(0x98, 0x98, 0x9D) : QColor(0x8E, 0x8E, 0x93);
        case FileKind::folder:
        case FileKind::other: break;
        }
    }
    return SheetStyle::colour(Colour::accent, dark);
}

std::vector<double> SmartDownloadsBreakdownView::segmentWidths(double panelWidth, const std::vector<qint64>& groupBytes,
                                                               qint64 total)
{
    std::vector<double> widths(groupBytes.size(), 0.0);
    if (total < 1 || groupBytes.empty())
        return widths;
    const double room = panelWidth - 2.0 * double(groupBytes.size() - 1);
    for (size_t i = 0; i < groupBytes.size(); ++i)
        widths[i] = std::max(0.0, room * (double(groupBytes[i]) / double(total)));
    return widths;
}

QString SmartDownloadsBreakdownView::summary(const SmartDownloadsSnapshot& snapshot, bool loading)
{
    // A count still growing is a lower bound: "1+ items".
    const QString count = loading ? QString::number(snapshot.totalCount()) + QStringLiteral("+ items")
                                  : countText(snapshot.totalCount(), QStringLiteral("item"), QStringLiteral("items"));
    return count + QStringLiteral(" · ") + formattedByteCount(snapshot.logicalBytes()) + QStringLiteral(" logical file size");
}

QString SmartDownloadsBreakdownView::structureLine(const SmartDownloadsSnapshot& snapshot)
{
    // Packages exist only where the system has them: no count that can only be zero.
    QString line = countText(snapshot.folderCount(), QStringLiteral("physical folder"), QStringLiteral("physical folders"))
                   + QStringLiteral(" · ");
    if (const int packages = snapshot.packageCount(); packages > 0)
        line += countText(packages, QStringLiteral("package"), QStringLiteral("packages")) + QStringLiteral(" · ");
    return line + countText(snapshot.symbolicLinkCount(), QStringLiteral("link"), QStringLiteral("links"));
}

QString SmartDownloadsBreakdownView::careLine(const SmartDownloadsSnapshot& snapshot)
{
    // Cloud-only items exist only where the system has them: no count that can only be zero.
    const int cloud = snapshot.cloudOnlyCount();
    return (cloud > 0 ? QString::number(cloud) + QStringLiteral(" cloud only · ") : QString())
           + QString::number(snapshot.downloadingCount()) + QStringLiteral(" downloading · ")
           + QString::number(snapshot.partialDownloadCount()) + QStringLiteral(" incomplete · ")
           + QString::number(snapshot.unavailableCount()) + QStringLiteral(" unavailable");
}

QString SmartDownloadsBreakdownView::eligibleLine(const SmartDownloadsSnapshot& snapshot)
{
    return countText(qint64(snapshot.tidyEligibleEntries.size()), QStringLiteral("eligible file"),
                     QStringLiteral("eligible files"))
           + QStringLiteral(". Preview every physical destination before moving anything.");
}

QString SmartDownloadsBreakdownView::exclusionsTitle(const SmartDownloadsSnapshot& snapshot)
{
    return countText(snapshot.excludedCount(), QStringLiteral("item stays"), QStringLiteral("items stay"))
           + QStringLiteral(" in place");
}

SmartDownloadsBreakdownView::SmartDownloadsBreakdownView(PaneModel* pane, AppModel* app, QWidget* parent)
    : QWidget(parent), pane_(pane), app_(app),
      title_(SheetStyle::label(QStringLiteral("Downloads at a Glance"), 13, QFont::DemiBold, Colour::ink, this)),
      spinner_(new QProgressBar(this)), body_(new QWidget(this)),
      summary_(SheetStyle::label(QString(), 12, QFont::Medium, Colour::ink, body_)), bar_(new DownloadsKindBar(body_)),
      legend_(new QWidget(body_)), legendRows_(new QVBoxLayout(legend_)),
      structure_(wrapping(SheetStyle::label(QString(), 10, QFont::Normal, Colour::secondaryInk, body_))),
      care_(wrapping(SheetStyle::label(QString(), 10, QFont::Normal, Colour::secondaryInk, body_))),
      tidy_(SheetStyle::button(QStringLiteral("Review Tidy Plan…"), body_)),
      eligible_(wrapping(SheetStyle::label(QString(), 10, QFont::Normal, Colour::secondaryInk, body_))),
      disclosure_(new QToolButton(body_)), exclusions_(new LazyRowList(body_))
{
    setAccessibleName(QStringLiteral("Downloads at a Glance"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    title_->setAccessibleName(title_->text());
    column->addWidget(title_);
    SheetStyle::makeBusyBar(spinner_, {48, 8}, QStringLiteral("Reading Downloads"));
    column->addWidget(spinner_);

    auto* parts = new QVBoxLayout(body_);
    parts->setContentsMargins(0, 0, 0, 0);
    parts->setSpacing(10);
    parts->addWidget(summary_);
    parts->addWidget(bar_);
    legendRows_->setContentsMargins(0, 0, 0, 0);
    legendRows_->setSpacing(4);
    parts->addWidget(legend_);
    parts->addWidget(structure_);
    parts->addWidget(SheetStyle::divider(body_));
    parts->addWidget(care_);
    QLabel* disclaimerLabel = wrapping(SheetStyle::label(disclaimer, 10, QFont::Normal, Colour::secondaryInk, body_));
    disclaimerLabel->setAccessibleName(disclaimer);
    parts->addWidget(disclaimerLabel);
    tidy_->setAccessibleName(tidy_->text());
    parts->addWidget(tidy_, 0, Qt::AlignLeft);
    parts->addWidget(eligible_);
    disclosure_->setCheckable(true);
    disclosure_->setAutoRaise(true);
    disclosure_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclosure_->setArrowType(Qt::RightArrow);
    disclosure_->setFont(SheetStyle::font(10));
    parts->addWidget(disclosure_, 0, Qt::AlignLeft);
    // The list makes rows only for what is in view: a Downloads folder may hold 100,000 items.
    exclusions_->setHeightLimits(0, 320);
    exclusions_->setAccessibleName(QStringLiteral("Items that stay in place"));
    const int rowHeight = 6 + QFontMetrics(SheetStyle::font(10, QFont::Medium)).height() + 3
                          + QFontMetrics(SheetStyle::font(9)).height();
    exclusions_->setSource(LazyRowList::Source{
        [this] { return int(shownExclusions_.size()); },
        [this](int index) { return QString::number(index) + QLatin1Char(':') + shownExclusions_[size_t(index)].source.toString(); },
        [rowHeight](int, int) { return rowHeight; },
        [this](int index, QWidget* parent) { return makeExclusionRow(index, parent); },
        {},
        {},
    });
    exclusions_->hide();
    parts->addWidget(exclusions_);
    column->addWidget(body_);

    connect(tidy_, &QPushButton::clicked, this, &SmartDownloadsBreakdownView::reviewTidyPlan);
    connect(disclosure_, &QToolButton::toggled, this, &SmartDownloadsBreakdownView::setExclusionsOpen);
    if (pane) {
        for (auto signal : {&PaneModel::downloadsSnapshotChanged, &PaneModel::downloadsKindGroupsChanged,
                            &PaneModel::isLoadingChanged, &PaneModel::locationChanged})
            connect(pane, signal, this, &SmartDownloadsBreakdownView::scheduleRefresh);
    }
    refresh();
}

void SmartDownloadsBreakdownView::reviewTidyPlan()
{
    if (!pane_ || !app_)
        return;
    app_->activate(pane_);
    app_->setSheet(AppSheet::tidy);
}

void SmartDownloadsBreakdownView::setExclusionsOpen(bool open)
{
    if (disclosure_->isChecked() != open) {
        disclosure_->setChecked(open); // comes back here through toggled
        return;
    }
    disclosure_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    exclusions_->setVisible(open);
    if (open)
        exclusions_->reload();
}

QWidget* SmartDownloadsBreakdownView::makeExclusionRow(int index, QWidget* parent)
{
    const TidyExclusion& exclusion = shownExclusions_[size_t(index)];
    auto* row = new QWidget(parent);
    auto* lines = new QVBoxLayout(row);
    lines->setContentsMargins(0, 3, 0, 3);
    lines->setSpacing(3);
    QLabel* name = SheetStyle::label(lastComponent(exclusion.source), 10, QFont::Medium, Colour::ink, row);
    name->setAccessibleName(name->text());
    lines->addWidget(name);
    QLabel* reason = wrapping(SheetStyle::label(exclusion.reason, 9, QFont::Normal, Colour::secondaryInk, row));
    reason->setAccessibleName(reason->text());
    lines->addWidget(reason);
    return row;
}

void SmartDownloadsBreakdownView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        scheduleRefresh();
}

void SmartDownloadsBreakdownView::scheduleRefresh() { refreshes_.schedule(); }

void SmartDownloadsBreakdownView::refresh()
{
    refreshes_.done();
    const std::optional<SmartDownloadsSnapshot>* snapshot = pane_ ? &pane_->downloadsSnapshot() : nullptr;
    const bool has = snapshot && snapshot->has_value();
    spinner_->setVisible(!has);
    body_->setVisible(has);
    if (!has)
        return;
    const SmartDownloadsSnapshot& shown = **snapshot;
    const bool dark = SheetStyle::isDark(this);
    summary_->setText(summary(shown, pane_->isLoading()));
    summary_->setAccessibleName(summary_->text());

    const std::vector<SmartDownloadsGroup>& kinds = pane_->downloadsKindGroups();
    std::vector<DownloadsKindBar::Segment> segments;
    while (QLayoutItem* item = legendRows_->takeAt(0)) {
        if (QWidget* row = item->widget()) {
            row->hide();
            row->deleteLater();
        }
        delete item;
    }
    for (const SmartDownloadsGroup& group : kinds) {
        const QColor colour = segmentColor(group.kind, dark);
        const qint64 bytes = group.logicalBytes();
        segments.push_back({colour, bytes});
        auto* row = new QWidget(legend_);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(7);
        line->addWidget(new Dot(colour, row), 0, Qt::AlignVCenter);
        line->addWidget(SheetStyle::label(group.title, 10, QFont::Normal, Colour::ink, row));
        line->addStretch(1);
        QLabel* count = SheetStyle::label(QString::number(group.count()), 10, QFont::Normal, Colour::ink, row);
        count->setFont(SheetStyle::monospaceFont(10));
        line->addWidget(count);
        QLabel* size = SheetStyle::label(formattedByteCount(bytes), 10, QFont::Normal, Colour::secondaryInk, row);
        size->setFont(SheetStyle::monospaceFont(10));
        line->addWidget(size);
        row->setAccessibleName(group.title + QStringLiteral(", ") + count->text() + QStringLiteral(", ") + size->text());
        legendRows_->addWidget(row);
    }
    bar_->setSegments(std::move(segments), shown.logicalBytes());

    structure_->setText(structureLine(shown));
    structure_->setAccessibleName(structure_->text());
    care_->setText(careLine(shown));
    care_->setAccessibleName(care_->text());
    eligible_->setText(eligibleLine(shown));
    eligible_->setAccessibleName(eligible_->text());
    disclosure_->setText(exclusionsTitle(shown));
    disclosure_->setAccessibleName(disclosure_->text());
    shownExclusions_ = shown.exclusions;
    if (exclusions_->isVisibleTo(this))
        exclusions_->reload();
}

} // namespace dozi
