#include "ui/downloads/SmartDownloadsGroupBar.h"

#include "common/ByteCount.h"
#include "common/CountText.h"
#include "common/Date.h"
#include "common/FileUrl.h"
#include "common/ShownName.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/presentation/FolderArtwork.h"
#include "ui/kit/sheet/SheetStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace dozi {

namespace {

using SheetStyle::Colour;

QString pathOf(const QUrl& url) { return url.isLocalFile() ? displayPath(url) : url.path(); }

QString tooltipText(const SmartDownloadsGroup& group, qint64 bytes, const QUrl& location)
{
    const bool physical = group.nature == SmartDownloadsGroupNature::physicalFolders;
    return SmartDownloadsGroupBar::countText(group.count()) + QStringLiteral(" · ")
           + (physical ? QStringLiteral("Folder contents are unmeasured.")
                       : formattedByteCount(bytes) + QStringLiteral(" logical file size."))
           + QStringLiteral(" Filters this view; originals stay in ") + pathOf(location) + QStringLiteral(".");
}


QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(float(colour.alphaF() * alpha));
    return colour;
}

// "N folders" over the artwork of the physical-folder group: white with a soft dark shadow.
class FolderCountOverlay : public QWidget {
public:
    explicit FolderCountOverlay(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFont(SheetStyle::font(9, QFont::DemiBold));
    }
    void setText(const QString& text)
    {
        text_ = text;
        resize(fontMetrics().horizontalAdvance(text) + 2, fontMetrics().height() + 2);
        update();
    }
    const QString& text() const { return text_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const int baseline = fontMetrics().ascent();
        painter.setPen(QColor(0, 0, 0, 102));
        painter.drawText(QPointF(0, baseline + 1), text_);
        painter.setPen(Qt::white);
        painter.drawText(QPointF(0, baseline), text_);
    }

private:
    QString text_;
};

// Vertical wheel turns move the strip sideways: it has no bars of its own.
class SidewaysWheel : public QObject {
public:
    explicit SidewaysWheel(QScrollArea* area) : QObject(area), area_(area) { area->viewport()->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::Wheel)
            return false;
        auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint delta = wheel->angleDelta();
        const int step = qAbs(delta.x()) > qAbs(delta.y()) ? delta.x() : delta.y();
        QScrollBar* bar = area_->horizontalScrollBar();
        bar->setValue(bar->value() - step / 2);
        return true;
    }

private:
    QScrollArea* area_;
};

QToolButton* plainButton(const QString& text, const QString& symbol, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setAccessibleName(text);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setFont(SheetStyle::font(11));
    button->setCursor(Qt::PointingHandCursor);
    button->setProperty("doziSymbol", symbol);
    return button;
}

void tintButton(QToolButton* button, const QColor& colour)
{
    button->setIcon(QIcon(SheetStyle::symbol(button->property("doziSymbol").toString(), 12, colour)));
    SheetStyle::setColour(button, colour);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, colour);
    button->setPalette(palette);
}

} // namespace

// --- Chip ---

SmartDownloadsChip::SmartDownloadsChip(QWidget* parent) : DoziInteractiveStyle(parent)
{
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

QSize SmartDownloadsChip::sizeHint() const
{
    const int caption = QFontMetrics(SheetStyle::font(9)).height();
    return QSize(contentWidth + 2 * padding, padding + artworkSize + 4 + 29 + 4 + caption + padding);
}

QString SmartDownloadsChip::overlayText() const
{
    const auto* overlay = static_cast<const FolderCountOverlay*>(overlay_);
    return overlay && overlay->isVisibleTo(this) ? overlay->text() : QString();
}

void SmartDownloadsChip::show(const SmartDownloadsGroup& group, bool chosen, bool loading, const QUrl& location)
{
    const bool physical = group.nature == SmartDownloadsGroupNature::physicalFolders;
    const bool changed = groupID_ != group.id || title_ != group.title || chosen_ != chosen;
    groupID_ = group.id;
    title_ = group.title;
    caption_ = physical ? QStringLiteral("Physical folders") : QStringLiteral("Virtual group");
    chosen_ = chosen;
    const QString colour = SmartDownloadsGroupBar::color(group);
    // One pass over the group's entries: a group may hold 100,000 of them.
    const qint64 bytes = group.logicalBytes();
    // The artwork is made again only when what it draws changes.
    const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6")
                            .arg(int(group.kind.value_or(FileKind::folder)))
                            .arg(colour, group.symbol)
                            .arg(group.count())
                            .arg(bytes)
                            .arg(physical ? 2 : loading ? 1 : 0);
    if (key != artworkKey_) {
        artworkKey_ = key;
        delete artwork_;
        const FolderAppearance appearance(colour, group.symbol, std::nullopt);
        FolderInsight insight = SmartDownloadsGroupBar::insight(SmartDownloadsGroup{}, loading);
        insight.directCount = group.count();
        insight.bytes = bytes;
        insight.byteCountComplete = !physical;
        artwork_ = new FolderArtwork(group.kind.value_or(FileKind::folder), appearance, artworkSize,
                                     physical ? nullptr : &insight, this);
        artwork_->setAttribute(Qt::WA_TransparentForMouseEvents);
        artwork_->move(padding + (contentWidth - artworkSize) / 2, padding);
        artwork_->show();
        if (!overlay_)
            overlay_ = new FolderCountOverlay(this);
        overlay_->move(artwork_->x() + 11, artwork_->y() + 52);
        static_cast<FolderCountOverlay*>(overlay_)->setText(
            ::dozi::countText(group.count(), QStringLiteral("folder"), QStringLiteral("folders")));
        overlay_->setVisible(physical);
        overlay_->raise();
    }
    setToolTip(plainToolTip(tooltipText(group, bytes, location)));
    setAccessibleName(SmartDownloadsGroupBar::accessibilityLabel(group));
    if (changed)
        update();
}

void SmartDownloadsChip::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.375, 0.375, -0.375, -0.375);
        QPainterPath shape;
        shape.addRoundedRect(box, 12, 12);
        painter.fillPath(shape, chosen_ ? SheetStyle::colour(Colour::selection, this)
                                        : withAlpha(SheetStyle::colour(Colour::card, this), 0.4));
        painter.setPen(QPen(chosen_ ? SheetStyle::colour(Colour::accent, this)
                                    : withAlpha(SheetStyle::colour(Colour::border, this), 0.5),
                            0.75));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape);
    }
    DoziInteractiveStyle::paintEvent(event);

    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const int titleTop = padding + artworkSize + 4;
    // The title: at most two lines, centred, in a frame 29 high.
    const QFont titleFont = SheetStyle::font(11, QFont::DemiBold);
    painter.setFont(titleFont);
    painter.setPen(SheetStyle::colour(Colour::ink, this));
    QTextLayout layout(title_, titleFont);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const QFontMetrics titleMetrics(titleFont);
    QStringList lines;
    layout.beginLayout();
    while (lines.size() < 2) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(contentWidth);
        lines.append(title_.mid(line.textStart(), line.textLength()).trimmed());
        if (lines.size() == 2 && line.textStart() + line.textLength() < title_.size())
            lines.last() = titleMetrics.elidedText(title_.mid(line.textStart()), Qt::ElideRight, contentWidth);
    }
    layout.endLayout();
    const int lineHeight = titleMetrics.height();
    int y = titleTop + (29 - lineHeight * int(lines.size())) / 2;
    for (const QString& line : lines) {
        painter.drawText(QRect(padding, y, contentWidth, lineHeight), Qt::AlignHCenter | Qt::AlignVCenter, line);
        y += lineHeight;
    }
    const QFont captionFont = SheetStyle::font(9);
    painter.setFont(captionFont);
    painter.setPen(SheetStyle::colour(Colour::secondaryInk, this));
    painter.drawText(QRect(padding, titleTop + 29 + 4, contentWidth, QFontMetrics(captionFont).height()),
                     Qt::AlignHCenter | Qt::AlignVCenter, caption_);
}

// --- Bar ---

QString SmartDownloadsGroupBar::color(const SmartDownloadsGroup& group)
{
    if (group.nature == SmartDownloadsGroupNature::physicalFolders)
        return QStringLiteral("teal");
    if (group.kind) {
        switch (*group.kind) {
        case FileKind::folder: return QStringLiteral("teal");
        case FileKind::image: return QStringLiteral("saffron");
        case FileKind::document: return QStringLiteral("sapphire");
        case FileKind::video:
        case FileKind::audio: return QStringLiteral("coral");
        case FileKind::archive: return QStringLiteral("plum");
        case FileKind::installer:
        case FileKind::other: return QStringLiteral("graphite");
        }
    }
    if (group.dateBucket) {
        switch (*group.dateBucket) {
        case SmartDownloadsDateBucket::today: return QStringLiteral("teal");
        case SmartDownloadsDateBucket::yesterday: return QStringLiteral("sapphire");
        case SmartDownloadsDateBucket::thisWeek: return QStringLiteral("saffron");
        case SmartDownloadsDateBucket::older: return QStringLiteral("plum");
        case SmartDownloadsDateBucket::unknown: return QStringLiteral("graphite");
        }
    }
    return QStringLiteral("graphite");
}

FolderInsight SmartDownloadsGroupBar::insight(const SmartDownloadsGroup& group, bool loading)
{
    FolderInsight insight;
    insight.directCount = group.count();
    insight.scannedCount = 0;
    insight.bytes = group.logicalBytes();
    insight.complete = !loading;
    insight.byteCountComplete = group.nature == SmartDownloadsGroupNature::virtualGroup;
    insight.skippedCount = 0;
    insight.scannedAt = Date::now();
    return insight;
}

QString SmartDownloadsGroupBar::title(FileGrouping grouping)
{
    return grouping == FileGrouping::date ? QStringLiteral("Groups by Date Added") : QStringLiteral("Groups by Kind");
}

QString SmartDownloadsGroupBar::note(bool loading, const QUrl& location)
{
    // The downloads folder by its own name, which the user's language may give it.
    const QString folder = location.isEmpty() ? QStringLiteral("Downloads") : shownName(location);
    return loading ? QStringLiteral("Reading folder… groups show the metadata loaded so far.")
                   : QStringLiteral("Virtual groups only change this view. Files stay in ") + folder + QLatin1Char('.');
}

std::optional<QString> SmartDownloadsGroupBar::downloadsLine(const SmartDownloadsSnapshot& snapshot)
{
    const int downloading = snapshot.downloadingCount();
    const int partial = snapshot.partialDownloadCount();
    const int cloud = snapshot.cloudOnlyCount();
    if (downloading < 1 && partial < 1 && cloud < 1)
        return std::nullopt;
    QString line = QString::number(downloading) + QStringLiteral(" downloading · ") + QString::number(partial)
                   + QStringLiteral(" incomplete");
    if (cloud > 0)
        line += QStringLiteral(" · ") + QString::number(cloud) + QStringLiteral(" cloud only");
    return line + QStringLiteral(". These items stay out of Tidy.");
}

std::optional<QString> SmartDownloadsGroupBar::dateLine(const SmartDownloadsSnapshot& snapshot, FileGrouping grouping)
{
    if (grouping != FileGrouping::date || snapshot.unknownAddedDateCount < 1)
        return std::nullopt;
    return ::dozi::countText(snapshot.unknownAddedDateCount, QStringLiteral("item has"), QStringLiteral("items have"))
           + QStringLiteral(" no usable Date Added. Modified dates are not substituted.");
}

QString SmartDownloadsGroupBar::countText(int count)
{
    return ::dozi::countText(count, QStringLiteral("item"), QStringLiteral("items"));
}

QString SmartDownloadsGroupBar::tooltip(const SmartDownloadsGroup& group, const QUrl& location)
{
    return tooltipText(group, group.logicalBytes(), location);
}

QString SmartDownloadsGroupBar::accessibilityLabel(const SmartDownloadsGroup& group)
{
    const bool physical = group.nature == SmartDownloadsGroupNature::physicalFolders;
    return group.title + QStringLiteral(", ") + countText(group.count()) + QStringLiteral(", ")
           + (physical ? QStringLiteral("physical folders") : QStringLiteral("virtual group"));
}

SmartDownloadsGroupBar::SmartDownloadsGroupBar(PaneModel* pane, AppModel* app, QWidget* parent)
    : QWidget(parent), pane_(pane), app_(app),
      allDownloads_(plainButton(QStringLiteral("All Downloads"), QStringLiteral("chevron.left"), this)),
      title_(SheetStyle::label(QString(), 11, QFont::DemiBold, Colour::ink, this)),
      breakdown_(plainButton(QStringLiteral("Breakdown"), QStringLiteral("chart.bar.xaxis"), this)),
      strip_(new QScrollArea(this)), chipRow_(nullptr), noteRow_(new QWidget(this)),
      noteSymbol_(new QLabel(noteRow_)),
      note_(SheetStyle::label(QString(), 10, QFont::Normal, Colour::secondaryInk, noteRow_)),
      downloads_(SheetStyle::label(QString(), 10, QFont::Normal, Colour::secondaryInk, this)),
      date_(SheetStyle::label(QString(), 10, QFont::Normal, Colour::secondaryInk, this))
{
    setAccessibleName(QStringLiteral("Smart Downloads groups"));
    // The parts stack in the pane's header with its spacing.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(allDownloads_, 0, Qt::AlignVCenter);
    header->addWidget(title_, 0, Qt::AlignVCenter);
    header->addStretch(1);
    header->addWidget(breakdown_, 0, Qt::AlignVCenter);
    column->addLayout(header);

    strip_->setAccessibleName(QStringLiteral("Groups"));
    strip_->setFrameShape(QFrame::NoFrame);
    strip_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip_->setWidgetResizable(true);
    strip_->viewport()->setAutoFillBackground(false);
    strip_->setFixedHeight(SmartDownloadsChip().sizeHint().height() + 4);
    auto* chips = new QWidget(strip_);
    chips->setAutoFillBackground(false);
    chipRow_ = new QHBoxLayout(chips);
    chipRow_->setContentsMargins(0, 2, 0, 2);
    chipRow_->setSpacing(12);
    chipRow_->addStretch(1);
    strip_->setWidget(chips);
    new SidewaysWheel(strip_);
    column->addWidget(strip_);

    auto* noteLine = new QHBoxLayout(noteRow_);
    noteLine->setContentsMargins(0, 0, 0, 0);
    noteLine->setSpacing(6);
    noteSymbol_->setFixedSize(10, 10);
    noteLine->addWidget(noteSymbol_, 0, Qt::AlignVCenter);
    noteLine->addWidget(note_, 1);
    column->addWidget(noteRow_);
    downloads_->setWordWrap(true);
    column->addWidget(downloads_);
    date_->setWordWrap(true);
    column->addWidget(date_);

    connect(allDownloads_, &QToolButton::clicked, this, &SmartDownloadsGroupBar::showAllDownloads);
    connect(breakdown_, &QToolButton::clicked, this, &SmartDownloadsGroupBar::showBreakdown);
    if (pane) {
        for (auto signal : {&PaneModel::downloadsSnapshotChanged, &PaneModel::downloadsGroupIDChanged,
                            &PaneModel::isLoadingChanged, &PaneModel::preferencesChanged, &PaneModel::locationChanged})
            connect(pane, signal, this, &SmartDownloadsGroupBar::scheduleRefresh);
    }
    refresh();
}

SmartDownloadsChip* SmartDownloadsGroupBar::chip(const QString& groupID) const
{
    for (SmartDownloadsChip* chip : chips_)
        if (chip->groupID() == groupID)
            return chip;
    return nullptr;
}

void SmartDownloadsGroupBar::showAllDownloads()
{
    if (!pane_)
        return;
    pane_->setDownloadsGroupID(std::nullopt);
    pane_->setSelection({});
}

void SmartDownloadsGroupBar::choose(const QString& groupID)
{
    if (!pane_)
        return;
    // Choosing the chosen group again shows every group.
    pane_->setDownloadsGroupID(pane_->downloadsGroupID() == groupID ? std::nullopt : std::optional<QString>(groupID));
    pane_->setSelection({});
}

void SmartDownloadsGroupBar::showBreakdown()
{
    if (!pane_ || !app_)
        return;
    app_->activate(pane_);
    app_->setShowInspector(true);
}

void SmartDownloadsGroupBar::scheduleRefresh() { refreshes_.schedule(); }

void SmartDownloadsGroupBar::refresh()
{
    refreshes_.done();
    if (pane_)
        apply(pane_->downloadsSnapshot(), pane_->downloadsRevision(), pane_->downloadsGroupID(),
              pane_->preferences().grouping,
              pane_->isLoading(), pane_->location());
}

void SmartDownloadsGroupBar::apply(const std::optional<SmartDownloadsSnapshot>& snapshot, quint64 revision,
                                   const std::optional<QString>& chosen, FileGrouping grouping, bool loading,
                                   const QUrl& location)
{

    allDownloads_->setVisible(chosen.has_value());
    tintButton(allDownloads_, SheetStyle::colour(Colour::accentText, this));
    tintButton(breakdown_, SheetStyle::colour(Colour::ink, this));
    title_->setText(title(grouping));
    title_->setAccessibleName(title_->text());

    strip_->setVisible(snapshot.has_value());
    noteRow_->setVisible(snapshot.has_value());
    if (!snapshot) {
        downloads_->hide();
        date_->hide();
        return;
    }
    // Chips are kept in place and only made or dropped when the number of groups changes.
    const std::vector<SmartDownloadsGroup>& groups = snapshot->groups;
    while (chips_.size() > qsizetype(groups.size())) {
        SmartDownloadsChip* gone = chips_.takeLast();
        gone->hide();
        gone->deleteLater();
    }
    while (chips_.size() < qsizetype(groups.size())) {
        auto* chip = new SmartDownloadsChip(strip_->widget());
        connect(chip, &QAbstractButton::clicked, this, [this, chip] { choose(chip->groupID()); });
        chipRow_->insertWidget(int(chips_.size()), chip, 0, Qt::AlignTop);
        chips_.append(chip);
    }
    for (size_t i = 0; i < groups.size(); ++i)
        chips_[qsizetype(i)]->show(groups[i], chosen == groups[i].id, loading, location);

    noteSymbol_->setPixmap(SheetStyle::symbol(QStringLiteral("line.3.horizontal.decrease.circle"), 10,
                                              SheetStyle::colour(Colour::secondaryInk, this)));
    note_->setText(note(loading, location));
    note_->setAccessibleName(note_->text());
    if (countedRevision_ != revision) {
        countedRevision_ = revision;
        countedLine_ = downloadsLine(*snapshot);
    }
    const std::optional<QString>& downloadsText = countedLine_;
    downloads_->setVisible(downloadsText.has_value());
    downloads_->setText(downloadsText.value_or(QString()));
    downloads_->setAccessibleName(downloads_->text());
    const std::optional<QString> dateText = dateLine(*snapshot, grouping);
    date_->setVisible(dateText.has_value());
    date_->setText(dateText.value_or(QString()));
    date_->setAccessibleName(date_->text());
}

} // namespace dozi
