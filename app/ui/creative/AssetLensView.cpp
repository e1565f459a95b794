#include "ui/creative/AssetLensView.h"

#include "common/FileUrl.h"
#include "state/window/AppModel.h"
#include "state/tools/AssetLensState.h"
#include "ui/creative/AssetPreview.h"
#include "ui/kit/DisclosureGroup.h"
#include "ui/kit/EmptyStateView.h"
#include "ui/kit/PathLabel.h"
#include "ui/kit/RoundedPanel.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/sheet/SheetHeading.h"
#include "ui/kit/sheet/SheetStyle.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace dozi {

namespace {

using SheetStyle::Colour;

QString fileName(const QUrl& url) { return QFileInfo(urlPath(url)).fileName(); }
QString folderPath(const QUrl& url) { return urlPath(url.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash)); }

QLabel* selectable(QLabel* label)
{
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Clears a layout, deleting its widgets and nested layouts.
void clear(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            delete widget;
        else if (QLayout* nested = item->layout())
            clear(nested);
        delete item;
    }
}

QWidget* metadataRow(const QString& label, const QString& value, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(SheetStyle::label(label, 10, QFont::Normal, Colour::secondaryInk, row), 0, Qt::AlignTop);
    layout->addStretch(1);
    QLabel* shown = selectable(SheetStyle::label(value.isEmpty() ? AssetLensState::notReported() : value, 10,
                                                 QFont::Normal, Colour::ink, row));
    shown->setAlignment(Qt::AlignRight | Qt::AlignTop);
    layout->addWidget(shown, 0, Qt::AlignTop);
    return row;
}

// One inspected file: its checkbox is a real control; the symbol, name, folder and size are
// drawn, so 60 rows open within a frame.
class AssetRow : public RoundedPanel {
public:
    AssetRow(const AssetInspection& asset, const QPixmap& photo, QWidget* parent)
        : RoundedPanel(Colour::cardElevated, 10, RoundedPanel::Edge::outlined, parent),
          photo_(photo),
          name_(fileName(asset.url)),
          folder_(folderPath(asset.url)),
          size_(QString::number(asset.pixelWidth) + QStringLiteral(" × ") + QString::number(asset.pixelHeight)),
          nameFont_(SheetStyle::font(12, QFont::Medium)),
          folderFont_(PathLabel::pathFont(10)),
          sizeFont_(SheetStyle::font(11))
    {
        box_ = new QCheckBox(this);
        box_->setAccessibleName(QStringLiteral("Compare ") + name_);
        box_->adjustSize();
        setAccessibleName(name_ + QStringLiteral(", ") + size_);
        setToolTip(plainToolTip(folder_));
        const int text = QFontMetrics(nameFont_).height() + 3 + QFontMetrics(folderFont_).height();
        setFixedHeight(11 + std::max({text, box_->height(), 16}) + 11);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QCheckBox* box() const { return box_; }

protected:
    void resizeEvent(QResizeEvent*) override { box_->move(11, (height() - box_->height()) / 2); }

    void paintEvent(QPaintEvent* event) override
    {
        RoundedPanel::paintEvent(event);
        QPainter painter(this);
        const int symbolX = 11 + box_->width() + 12;
        painter.drawPixmap(symbolX, (height() - 16) / 2, photo_);
        const QFontMetrics sizeMetrics(sizeFont_);
        const int sizeWidth = sizeMetrics.horizontalAdvance(size_);
        const int right = width() - 11;
        painter.setFont(sizeFont_);
        painter.setPen(SheetStyle::colour(Colour::ink, this));
        painter.drawText(QRect(right - sizeWidth, 0, sizeWidth, height()), Qt::AlignRight | Qt::AlignVCenter, size_);
        const int textX = symbolX + 16 + 12;
        const int textWidth = std::max(0, right - sizeWidth - 12 - textX);
        const QFontMetrics nameMetrics(nameFont_);
        const QFontMetrics folderMetrics(folderFont_);
        const int top = (height() - (nameMetrics.height() + 3 + folderMetrics.height())) / 2;
        painter.setFont(nameFont_);
        painter.drawText(QRect(textX, top, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         nameMetrics.elidedText(name_, Qt::ElideRight, textWidth));
        painter.setFont(folderFont_);
        painter.setPen(SheetStyle::colour(Colour::secondaryInk, this));
        painter.drawText(QRect(textX, top + nameMetrics.height() + 3, textWidth, folderMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, folderMetrics.elidedText(folder_, Qt::ElideMiddle, textWidth));
    }

private:
    QPixmap photo_;
    QString name_;
    QString folder_;
    QString size_;
    QFont nameFont_;
    QFont folderFont_;
    QFont sizeFont_;
    QCheckBox* box_;
};

// Widgets made inside a shown container are shown now, not on the next turn of the event
// loop, so the frame drawn next already holds them.
void showMade(QWidget* container)
{
    for (QWidget* child : container->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (!child->testAttribute(Qt::WA_WState_ExplicitShowHide))
            child->show();
}

} // namespace

AssetLensView::AssetLensView(AppModel* app, QWidget* parent) : AssetLensView(new AssetLensState(app), parent) {}

AssetLensView::AssetLensView(AssetLensState* state, QWidget* parent) : QWidget(parent), state_(state)
{
    state_->setParent(this);
    build();
    connect(state_, &AssetLensState::changed, this, &AssetLensView::refresh);
    connect(state_, &AssetLensState::resultChanged, this, &AssetLensView::showResult);
    connect(state_, &AssetLensState::selectionChanged, this, &AssetLensView::showComparison);
    refresh();
}

AssetLensView::~AssetLensView() { state_->disappear(); }

QStringList AssetLensView::imageTypes()
{
    QStringList types;
    for (const QByteArray& type : QImageReader::supportedMimeTypes())
        types.append(QString::fromLatin1(type));
    return types;
}

void AssetLensView::choose() { state_->choose(imageTypes()); }

void AssetLensView::done() { state_->done(); }

void AssetLensView::build()
{
    setAccessibleName(QStringLiteral("Asset Lens"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(26, 26, 26, 26);
    layout->setSpacing(16);
    heading_ = new SheetHeading(QStringLiteral("Asset Lens"),
                                QStringLiteral("Check raster exports before a handoff: stored pixel dimensions, alpha "
                                               "channel, embedded profile and filename density. Your files stay unchanged."),
                                QStringLiteral("viewfinder"), this);
    layout->addWidget(heading_);

    auto* toolbar = new QHBoxLayout;
    inspect_ = SheetStyle::button(QStringLiteral("Inspect Selection"), this);
    inspect_->setAccessibleName(inspect_->text());
    connect(inspect_, &QPushButton::clicked, state_, &AssetLensState::inspectSelection);
    toolbar->addWidget(inspect_);
    choose_ = SheetStyle::button(QStringLiteral("Choose Images…"), this);
    choose_->setAccessibleName(choose_->text());
    connect(choose_, &QPushButton::clicked, this, &AssetLensView::choose);
    toolbar->addWidget(choose_);
    toolbar->addStretch(1);
    spinner_ = new QProgressBar(this);
    SheetStyle::makeBusyBar(spinner_, QSize(48, 8), QStringLiteral("Reading image sources"));
    toolbar->addWidget(spinner_);
    reading_ = SheetStyle::label(QStringLiteral("Reading image sources…"), 11, QFont::Normal, Colour::secondaryInk, this);
    toolbar->addWidget(reading_);
    hint_ = SheetStyle::label(QStringLiteral("Select up to two to compare"), 11, QFont::Normal, Colour::secondaryInk, this);
    toolbar->addWidget(hint_);
    layout->addLayout(toolbar);

    empty_ = new EmptyStateView(QStringLiteral("rectangle.on.rectangle"), QStringLiteral("Bring two exports into focus"),
                                QStringLiteral("Compare an original and a revision, or check whether @1x, @2x and @3x "
                                               "exports agree before shipping."),
                                this);
    layout->addWidget(empty_, 1);

    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    stack_ = new QWidget;
    stack_->setAutoFillBackground(false);
    stackLayout_ = new QVBoxLayout(stack_);
    stackLayout_->setContentsMargins(0, 0, 12, 0);
    stackLayout_->setSpacing(16);

    cards_ = new QWidget(stack_);
    auto* cardsLayout = new QHBoxLayout(cards_);
    cardsLayout->setContentsMargins(0, 0, 0, 0);
    cardsLayout->setSpacing(16);
    stackLayout_->addWidget(cards_);

    summaryPanel_ = new RoundedPanel(Colour::card, 10, RoundedPanel::Edge::inset, stack_);
    auto* summaryLayout = new QHBoxLayout(summaryPanel_);
    summaryLayout->setContentsMargins(12, 12, 12, 12);
    summary_ = SheetStyle::label(QString(), 11, QFont::Normal, Colour::secondaryInk, summaryPanel_);
    summary_->setWordWrap(true);
    summaryLayout->addWidget(summary_);
    stackLayout_->addWidget(summaryPanel_);

    density_ = new QWidget(stack_);
    auto* densityLayout = new QVBoxLayout(density_);
    densityLayout->setContentsMargins(0, 0, 0, 0);
    densityLayout->setSpacing(6);
    stackLayout_->addWidget(density_);

    rows_ = new QWidget(stack_);
    auto* rowsLayout = new QVBoxLayout(rows_);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(8);
    stackLayout_->addWidget(rows_);

    placeholder_ = new EmptyStateView(QStringLiteral("photo"), QStringLiteral("No readable raster images"),
                                      QStringLiteral("Choose complete local PNG, JPEG, TIFF, WebP or another format this "
                                                     "system can read."),
                                      stack_);
    stackLayout_->addWidget(placeholder_);
    truncated_ = SheetStyle::label(QStringLiteral("Only the first 60 selected paths were inspected."), 11, QFont::Normal,
                                   Colour::secondaryInk, stack_);
    stackLayout_->addWidget(truncated_);
    stackLayout_->addStretch(1);
    scroll_->setWidget(stack_);
    layout->addWidget(scroll_, 1);

    error_ = selectable(SheetStyle::label(QString(), 11, QFont::Normal, this));
    SheetStyle::setColour(error_, SheetStyle::failure());
    error_->setWordWrap(true);
    error_->setAccessibleName(QStringLiteral("Error"));
    layout->addWidget(error_);
    layout->addWidget(SheetStyle::divider(this));

    auto* footer = new QHBoxLayout;
    footer->addWidget(SheetStyle::label(
        QStringLiteral("Metadata only; previews are scaled thumbnails, not a pixel-difference test."), 10, QFont::Normal,
        Colour::secondaryInk, this));
    footer->addStretch(1);
    stop_ = SheetStyle::button(QStringLiteral("Stop"), this);
    stop_->setAccessibleName(stop_->text());
    connect(stop_, &QPushButton::clicked, state_, &AssetLensState::stop);
    footer->addWidget(stop_);
    done_ = SheetStyle::button(QStringLiteral("Done"), this);
    done_->setAccessibleName(done_->text());
    connect(done_, &QPushButton::clicked, this, &AssetLensView::done);
    footer->addWidget(done_);
    layout->addLayout(footer);

    showResult();
}

void AssetLensView::refresh()
{
    const bool working = state_->working();
    inspect_->setEnabled(state_->canInspectSelection());
    choose_->setEnabled(state_->canChoose());
    spinner_->setVisible(working);
    reading_->setVisible(working);
    stop_->setVisible(working);
    error_->setText(state_->error().value_or(QString()));
    error_->setVisible(state_->error().has_value());
}

void AssetLensView::showResult()
{
    const auto& result = state_->result();
    empty_->setVisible(!result);
    scroll_->setVisible(result.has_value());
    // A new result may hold a changed file under the same path: no card is kept across results.
    clear(cards_->layout());
    clear(density_->layout());
    clear(rows_->layout());
    boxes_.clear();
    rowPanels_.clear();
    delete issues_;
    issues_ = nullptr;
    if (!result) {
        showComparison();
        return;
    }
    for (const AssetLensState::DensityLine& line : AssetLensState::densitySummary(result->assets)) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(SheetStyle::symbolLabel(line.agrees ? QStringLiteral("checkmark.circle")
                                                           : QStringLiteral("exclamationmark.triangle"),
                                               11, Colour::accentText, density_));
        QLabel* text = SheetStyle::label(line.text, 11, QFont::Normal, Colour::accentText, density_);
        text->setAccessibleName(line.text);
        row->addWidget(text, 1);
        static_cast<QVBoxLayout*>(density_->layout())->addLayout(row);
    }
    density_->setVisible(density_->layout()->count() > 0);

    auto* rowsLayout = static_cast<QVBoxLayout*>(rows_->layout());
    // One drawing of the symbol serves every row.
    const QPixmap photo = SheetStyle::symbol(QStringLiteral("photo"), 16, SheetStyle::colour(Colour::accentText, this));
    for (const AssetInspection& asset : result->assets) {
        const QString id = asset.id();
        auto* row = new AssetRow(asset, photo, rows_);
        QCheckBox* box = row->box();
        connect(box, &QCheckBox::toggled, state_, [this, id](bool on) { state_->setChecked(id, on); });
        rowsLayout->addWidget(row);
        boxes_.insert(id, box);
        rowPanels_.insert(id, row);
    }
    placeholder_->setVisible(result->assets.empty());
    truncated_->setVisible(result->truncated);
    if (!result->issues.empty()) {
        const std::vector<ScanIssue> issues = result->issues;
        issues_ = new DisclosureGroup(AssetLensState::issuesTitle(qsizetype(issues.size())),
                                      [issues](QVBoxLayout* lines, QWidget* content) {
                                          for (const ScanIssue& issue : issues) {
                                              QLabel* line = selectable(SheetStyle::label(
                                                  fileName(issue.url) + QStringLiteral(": ") + issue.message, 11,
                                                  QFont::Normal, Colour::secondaryInk, content));
                                              line->setWordWrap(true);
                                              lines->addWidget(line);
                                          }
                                      },
                                      stack_);
        // Before the closing stretch.
        stackLayout_->insertWidget(stackLayout_->count() - 1, issues_);
        issues_->show();
    }
    showMade(density_);
    showMade(rows_);
    showComparison();
}

void AssetLensView::showComparison()
{
    // Boxes and row colours follow the picked set; the cards and summary are made again.
    for (auto it = boxes_.cbegin(); it != boxes_.cend(); ++it) {
        const bool on = state_->isChecked(it.key());
        if (it.value()->isChecked() != on) {
            const QSignalBlocker quiet(it.value());
            it.value()->setChecked(on);
        }
        it.value()->setEnabled(state_->canCheck(it.key()));
        rowPanels_.value(it.key())->setFill(on ? Colour::selection : Colour::cardElevated);
    }
    // Cards still compared are kept (their previews decoded once); the others go.
    const std::vector<AssetInspection> compared = state_->comparison();
    QHash<QString, QWidget*> kept;
    for (const AssetInspection& asset : compared)
        if (QWidget* card = cards_->findChild<QWidget*>(asset.id(), Qt::FindDirectChildrenOnly))
            kept.insert(asset.id(), card);
    while (QLayoutItem* item = cards_->layout()->takeAt(0)) {
        if (QWidget* card = item->widget(); card && !kept.values().contains(card))
            delete card;
        delete item;
    }
    for (const AssetInspection& asset : compared) {
        QWidget* card = kept.value(asset.id());
        if (!card) {
            card = comparisonCard(asset, cards_);
            card->setObjectName(asset.id());
        }
        cards_->layout()->addWidget(card);
    }
    showMade(cards_);
    cards_->setVisible(!compared.empty());
    if (compared.size() == 2)
        summary_->setText(AssetLensState::comparisonSummary(compared[0], compared[1]));
    summaryPanel_->setVisible(compared.size() == 2);
}

QWidget* AssetLensView::comparisonCard(const AssetInspection& asset, QWidget* parent)
{
    auto* card = new RoundedPanel(Colour::cardElevated, 14, RoundedPanel::Edge::outlined, parent);
    card->setAccessibleName(fileName(asset.url));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);
    layout->addWidget(new AssetPreview(asset.thumbnailPNG, card));
    layout->addWidget(SheetStyle::label(fileName(asset.url), 13, QFont::DemiBold, Colour::ink, card));
    for (const AssetLensState::MetadataRow& row : AssetLensState::metadata(asset))
        layout->addWidget(metadataRow(row.label, row.value, card));
    if (const std::optional<QString> note = AssetLensState::orientationNote(asset))
        layout->addWidget(SheetStyle::label(*note, 10, QFont::Normal, Colour::secondaryInk, card));
    layout->addStretch(1);
    return card;
}

} // namespace dozi
