#include "ui/presentation/FolderPeekView.h"

#include "common/ByteCount.h"
#include "common/FileUrl.h"
#include "common/PathKey.h"
#include "presentation/FolderAppearanceStore.h"
#include "presentation/FolderInsightCache.h"
#include "state/window/AppModel.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/SymbolImages.h"
#include "ui/presentation/FolderReferenceArtwork.h"
#include "ui/kit/sheet/SheetStyle.h"
#include "ui/theme/DoziTheme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace dozi {

namespace {

// The disclosure arrow of a preview folder: named after the folder, and it says whether the
// folder is open.
class DisclosureButton : public QToolButton {
public:
    explicit DisclosureButton(QWidget* parent) : QToolButton(parent) {}
};

class DisclosureAccessible : public QAccessibleWidget {
public:
    explicit DisclosureAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Button) {}
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        const auto* button = static_cast<const QToolButton*>(widget());
        state.expandable = true;
        state.expanded = button->isChecked();
        state.checkable = false;
        state.checked = false;
        return state;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        if (name == pressAction())
            static_cast<QToolButton*>(widget())->click();
    }
};

QAccessibleInterface* disclosureAccessible(const QString&, QObject* object)
{
    if (object && object->isWidgetType() && object->property("doziDisclosure").toBool())
        return new DisclosureAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

QLabel* text(const QString& value, double pixels, QFont::Weight weight, SheetStyle::Colour role, QWidget* parent)
{
    QLabel* label = SheetStyle::label(value, pixels, weight, role, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* symbolImage(const QString& symbol, int side, QWidget* parent)
{
    QLabel* label = SheetStyle::symbolLabel(symbol, side, SheetStyle::Colour::secondaryInk, parent);
    label->setFixedWidth(side);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

FolderPeekView::FolderPeekView(const FileEntry& entry, AppModel* app, QWidget* parent)
    : FolderPeekView(entry, app, FolderInsightCache::shared(), parent)
{
}

FolderPeekView::FolderPeekView(const FileEntry& entry, AppModel* app, FolderInsightCache& insights, QWidget* parent)
    : QWidget(parent), entry_(entry), app_(app), insights_(insights), layout_(new QVBoxLayout(this))
{
    static const bool installed = [] {
        QAccessible::installFactory(disclosureAccessible);
        return true;
    }();
    (void)installed;
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(14);
    layout_->addWidget(text(QStringLiteral("Folder at a Glance"), 12, QFont::DemiBold, SheetStyle::Colour::ink, this));
    rebuild();
}

bool FolderPeekView::isCalculating() const
{
    return !insight_ || requestedID_ != FolderInsightCache::key(entry_);
}

void FolderPeekView::setEntry(const FileEntry& entry)
{
    const bool same = FolderInsightCache::key(entry) == FolderInsightCache::key(entry_);
    entry_ = entry;
    if (same)
        return;
    insight_.reset();
    rebuild();
    if (isVisible())
        load();
}

void FolderPeekView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (requestedID_ != FolderInsightCache::key(entry_))
        load();
}

void FolderPeekView::load()
{
    const QString key = FolderInsightCache::key(entry_);
    insight_.reset();
    requestedID_ = key;
    rebuild();
    QPointer<FolderPeekView> self(this);
    insights_.request(entry_, [self, key](const FolderInsight& insight) {
        if (!self || self->requestedID_ != key)
            return;
        self->insight_ = insight;
        self->rebuild();
    });
}

void FolderPeekView::setExpanded(const QString& id, bool expanded)
{
    if (expanded == expanded_.contains(id))
        return;
    if (expanded)
        expanded_.insert(id);
    else
        expanded_.remove(id);
    rebuild();
}

QString FolderPeekView::moreEntriesText(qsizetype children)
{
    if (children <= shownChildren)
        return QString();
    return QString::number(children - shownChildren) + QStringLiteral("+ more entries");
}

QString FolderPeekView::showingText(const FolderInsight& insight)
{
    if (insight.directCount <= shownNodes)
        return QString();
    const qsizetype shown = std::min<qsizetype>(shownNodes, insight.peek.size());
    return QStringLiteral("Showing ") + QString::number(shown) + QStringLiteral(" of ") + insight.countLabel()
           + QStringLiteral(". Open the folder to see everything.");
}

void FolderPeekView::rebuild()
{
    delete body_;
    body_ = new QWidget(this);
    auto* body = new QVBoxLayout(body_);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(14);
    layout_->addWidget(body_);

    if (isCalculating()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* busy = new QProgressBar(body_);
        SheetStyle::makeBusyBar(busy, QSize(16, 16), QStringLiteral("Calculating scoped contents…"));
        row->addWidget(busy);
        row->addWidget(text(QStringLiteral("Calculating scoped contents…"), 11, QFont::Normal,
                            SheetStyle::Colour::secondaryInk, body_));
        row->addStretch(1);
        body->addLayout(row);
        return;
    }
    const FolderInsight& insight = *insight_;

    auto* figures = new QHBoxLayout;
    figures->setSpacing(20);
    for (const auto& [value, caption] : {std::pair{insight.countLabel(), QStringLiteral("Visible direct items")},
                                         std::pair{insight.sizeLabel(), QStringLiteral("Scanned local size")}}) {
        auto* pair = new QVBoxLayout;
        pair->setSpacing(4);
        pair->addWidget(text(value, 18, QFont::DemiBold, SheetStyle::Colour::ink, body_));
        pair->addWidget(text(caption, 10, QFont::Normal, SheetStyle::Colour::secondaryInk, body_));
        figures->addLayout(pair);
    }
    figures->addStretch(1);
    body->addLayout(figures);

    auto* list = new QVBoxLayout;
    list->setSpacing(7);
    const qsizetype nodes = std::min<qsizetype>(shownNodes, insight.peek.size());
    for (qsizetype i = 0; i < nodes; ++i) {
        const FolderPeekNode& node = insight.peek.at(i);
        if (!node.entry.isNavigable()) {
            list->addWidget(peekRow(node.entry, insight, 16, body_));
            continue;
        }
        list->addWidget(peekRow(node.entry, insight, 0, body_));
        if (!expanded_.contains(node.id()))
            continue;
        const qsizetype children = std::min<qsizetype>(shownChildren, node.children.size());
        for (qsizetype c = 0; c < children; ++c)
            list->addWidget(peekRow(node.children.at(c), insight, 8, body_));
        const QString more = moreEntriesText(node.children.size());
        if (!more.isEmpty()) {
            QLabel* line = text(more, 10, QFont::Normal, SheetStyle::Colour::secondaryInk, body_);
            line->setContentsMargins(8, 0, 0, 0);
            list->addWidget(line);
        }
    }
    body->addLayout(list);
    const QString showing = showingText(insight);
    if (!showing.isEmpty()) {
        QLabel* line = text(showing, 10, QFont::Normal, SheetStyle::Colour::secondaryInk, body_);
        line->setWordWrap(true);
        body->addWidget(line);
    }
    QLabel* levels = text(QStringLiteral("Preview shows two levels. Hidden files are excluded."), 10, QFont::Normal,
                          SheetStyle::Colour::secondaryInk, body_);
    levels->setWordWrap(true);
    body->addWidget(levels);
    body->addWidget(SheetStyle::divider(body_));
    body->addWidget(text(QStringLiteral("Scanned Contents by Kind"), 11, QFont::DemiBold, SheetStyle::Colour::ink, body_));
    for (const FileKind kind : FileKind::allCases()) {
        const auto count = insight.counts.find(kind);
        if (count != insight.counts.end() && count->second > 0)
            body->addWidget(kindRow(kind, insight, body_));
    }
    QLabel* coverage = text(insight.coverage(), 10, QFont::Normal, SheetStyle::Colour::secondaryInk, body_);
    coverage->setWordWrap(true);
    body->addWidget(coverage);
}

QWidget* FolderPeekView::peekRow(const FileEntry& item, const FolderInsight& insight, int indent, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setMinimumHeight(26);
    const QString path = urlPath(item.url());
    row->setToolTip(plainToolTip(path));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(indent, 0, 0, 0);
    layout->setSpacing(7);
    const bool folder = item.isNavigable();
    if (folder) {
        auto* arrow = new DisclosureButton(row);
        arrow->setProperty("doziDisclosure", true);
        arrow->setCheckable(true);
        arrow->setChecked(expanded_.contains(item.id()));
        arrow->setAutoRaise(true);
        arrow->setArrowType(arrow->isChecked() ? Qt::DownArrow : Qt::RightArrow);
        arrow->setFixedSize(14, 14);
        arrow->setAccessibleName(item.name);
        arrow->setToolTip(plainToolTip(path));
        const QString id = item.id();
        connect(arrow, &QToolButton::toggled, this, [this, id](bool on) {
            // Rebuilding deletes the button: leave its signal first.
            QMetaObject::invokeMethod(this, [this, id, on] { setExpanded(id, on); }, Qt::QueuedConnection);
        });
        layout->addWidget(arrow);
        layout->addWidget(new FolderReferenceArtwork(item.url(), 24, std::nullopt, &FolderAppearanceStore::shared(), row));
    } else {
        layout->addWidget(symbolImage(item.kind.symbol(), 24, row));
    }
    // Cut in the middle, keeping the start and the extension: a long name never widens the
    // column the preview sits in.
    auto* name = new ElidedLabel(item.name, row);
    name->setFont(SheetStyle::font(11, QFont::Normal));
    name->setColor(DoziTheme::ink());
    name->setElideMode(Qt::ElideMiddle);
    name->setToolTip(plainToolTip(path));
    layout->addWidget(name, 1);
    layout->addSpacing(3);
    QLabel* detail;
    if (folder) {
        QString count = QString::number(insight.childCounts.value(pathKey(item.url()), 0));
        if (!insight.complete)
            count += QLatin1Char('+');
        detail = text(count, 10, QFont::Normal, SheetStyle::Colour::secondaryInk, row);
    } else {
        detail = text(item.formattedSize(), 9, QFont::Normal, SheetStyle::Colour::secondaryInk, row);
    }
    layout->addWidget(detail);
    auto* open = new QToolButton(row);
    open->setAutoRaise(true);
    open->setIcon(SymbolImages::tintedIcon(QStringLiteral("arrow.up.right"), 9,
                                           SheetStyle::colour(SheetStyle::Colour::secondaryInk, this)));
    open->setIconSize(QSize(9, 9));
    open->setToolTip(plainToolTip(QStringLiteral("Open ") + item.name));
    open->setAccessibleName(QStringLiteral("Open ") + item.name);
    const QUrl url = item.url();
    connect(open, &QToolButton::clicked, this, [this, url] {
        if (app_)
            app_->open(url);
    });
    layout->addWidget(open);
    return row;
}

QWidget* FolderPeekView::kindRow(FileKind kind, const FolderInsight& insight, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(symbolImage(kind.symbol(), 15, row));
    layout->addWidget(text(kind.title(), 10, QFont::Normal, SheetStyle::Colour::ink, row));
    layout->addStretch(1);
    const auto count = insight.counts.find(kind);
    QLabel* number = text(QString::number(count == insight.counts.end() ? 0 : count->second), 10, QFont::Normal,
                          SheetStyle::Colour::ink, row);
    layout->addWidget(number);
    if (kind != FileKind::folder) {
        const auto bytes = insight.kindBytes.find(kind);
        QLabel* size = text(formattedByteCount(bytes == insight.kindBytes.end() ? 0 : bytes->second), 10, QFont::Normal,
                            SheetStyle::Colour::secondaryInk, row);
        size->setFixedWidth(58);
        size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        layout->addWidget(size);
    }
    return row;
}

} // namespace dozi
