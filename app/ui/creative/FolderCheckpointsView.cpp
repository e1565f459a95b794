#include "ui/creative/FolderCheckpointsView.h"

#include "common/FileUrl.h"
#include "state/window/AppModel.h"
#include "state/tools/FolderCheckpointsState.h"
#include "ui/kit/DisclosureGroup.h"
#include "ui/kit/EmptyStateView.h"
#include "ui/kit/PathLabel.h"
#include "ui/kit/RoundedPanel.h"
#include "ui/kit/DateText.h"
#include "ui/kit/LazyRowList.h"
#include "ui/kit/sheet/DamagedRecordsRow.h"
#include "ui/kit/sheet/SheetHeading.h"
#include "ui/kit/sheet/SheetStyle.h"

#include <QComboBox>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStandardItemModel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace dozi {

namespace {

using SheetStyle::Colour;

constexpr CheckpointChangeKind kinds[] = {CheckpointChangeKind::added, CheckpointChangeKind::removed,
                                          CheckpointChangeKind::modified, CheckpointChangeKind::unverified};

QString kindSymbol(CheckpointChangeKind kind)
{
    switch (kind) {
    case CheckpointChangeKind::added: return QStringLiteral("plus.circle");
    case CheckpointChangeKind::removed: return QStringLiteral("minus.circle");
    case CheckpointChangeKind::modified: return QStringLiteral("pencil.circle");
    case CheckpointChangeKind::unverified: return QStringLiteral("questionmark.circle");
    }
    return QStringLiteral("questionmark.circle");
}

QLabel* selectable(QLabel* label)
{
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Paths and reasons come from the folder: always plain text.
QLabel* pathText(const QString& path, double pixels, QWidget* parent)
{
    auto* label = new QLabel(path, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(PathLabel::pathFont(pixels));
    SheetStyle::setColour(label, Colour::ink);
    return selectable(label);
}

// The kinds' symbols drawn once per appearance: rows come and go while the list scrolls.
QPixmap kindPixmap(CheckpointChangeKind kind, const QWidget* where)
{
    static QHash<QString, QPixmap> drawn;
    const QColor tint = SheetStyle::colour(Colour::accentText, where);
    const QString key = rawValue(kind) + tint.name(QColor::HexArgb);
    auto found = drawn.constFind(key);
    if (found == drawn.constEnd())
        found = drawn.insert(key, SheetStyle::symbol(kindSymbol(kind), 16, tint));
    return *found;
}

QWidget* changeRow(const CheckpointChange& change, QWidget* parent)
{
    auto* row = new RoundedPanel(Colour::cardElevated, 9, RoundedPanel::Edge::outlined, parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(11, 11, 11, 11);
    layout->setSpacing(10);
    auto* symbol = new QLabel(row);
    symbol->setPixmap(kindPixmap(change.kind, parent));
    symbol->setFixedSize(18, 16);
    symbol->setAlignment(Qt::AlignCenter);
    layout->addWidget(symbol, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    QLabel* path = pathText(change.path, 11, row);
    path->setWordWrap(true);
    texts->addWidget(path);
    QLabel* detail = selectable(SheetStyle::label(change.detail, 10, QFont::Normal, Colour::secondaryInk, row));
    detail->setWordWrap(true);
    texts->addWidget(detail);
    layout->addLayout(texts, 1);
    layout->addWidget(SheetStyle::label(FolderCheckpointsState::kindTitle(change.kind), 10, QFont::Medium,
                                        Colour::secondaryInk, row),
                      0, Qt::AlignTop);
    row->setAccessibleName(change.path);
    return row;
}

} // namespace

FolderCheckpointsView::FolderCheckpointsView(AppModel* app, QWidget* parent)
    : FolderCheckpointsView(new FolderCheckpointsState(app), parent)
{
}

FolderCheckpointsView::FolderCheckpointsView(FolderCheckpointsState* state, QWidget* parent)
    : QWidget(parent), state_(state)
{
    state_->setParent(this);
    build();
    connect(state_, &FolderCheckpointsState::changed, this, &FolderCheckpointsView::refresh);
    connect(state_, &FolderCheckpointsState::checkpointsChanged, this, &FolderCheckpointsView::refillPicker);
    connect(state_, &FolderCheckpointsState::comparisonChanged, this, &FolderCheckpointsView::showComparison);
    refillPicker();
    showComparison();
    refresh();
    state_->appear();
}

FolderCheckpointsView::~FolderCheckpointsView() { state_->disappear(); }

void FolderCheckpointsView::done() { state_->done(); }

void FolderCheckpointsView::build()
{
    setAccessibleName(QStringLiteral("Folder Checkpoints"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(26, 26, 26, 26);
    layout->setSpacing(16);

    heading_ = new SheetHeading(QStringLiteral("Folder Checkpoints"),
                                QStringLiteral("Remember a folder before a handoff, then see what changed. Local manifests "
                                               "store names and SHA-256 fingerprints, without Git or copies of your files."),
                                QStringLiteral("point.3.connected.trianglepath.dotted"), this);
    layout->addWidget(heading_);

    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(SheetStyle::symbolLabel(QStringLiteral("folder"), 16, Colour::accentText, this));
    folder_ = new PathLabel(urlPath(state_->root()), 11, this);
    SheetStyle::setColour(folder_, Colour::ink);
    folderRow->addWidget(folder_, 1);
    choose_ = SheetStyle::button(QStringLiteral("Choose Folder…"), this);
    choose_->setAccessibleName(choose_->text());
    connect(choose_, &QPushButton::clicked, state_, &FolderCheckpointsState::choose);
    folderRow->addWidget(choose_);
    layout->addLayout(folderRow);

    auto* captureRow = new QHBoxLayout;
    name_ = new QLineEdit(state_->name(), this);
    name_->setPlaceholderText(QStringLiteral("Checkpoint name"));
    name_->setAccessibleName(QStringLiteral("Checkpoint name"));
    connect(name_, &QLineEdit::textEdited, state_, &FolderCheckpointsState::setName);
    captureRow->addWidget(name_, 1);
    capture_ = SheetStyle::primaryButton(QStringLiteral("Capture Checkpoint"), this);
    capture_->setAccessibleName(capture_->text());
    connect(capture_, &QPushButton::clicked, state_, &FolderCheckpointsState::capture);
    captureRow->addWidget(capture_);
    layout->addLayout(captureRow);

    auto* compareRow = new QHBoxLayout;
    compareRow->addWidget(SheetStyle::label(QStringLiteral("Compare with"), 13, QFont::Normal, Colour::ink, this));
    picker_ = new QComboBox(this);
    picker_->setAccessibleName(QStringLiteral("Compare with"));
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    picker_->setMinimumWidth(220);
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        const QVariant id = picker_->itemData(index);
        state_->setSelectedID(id.isValid() ? std::optional<QUuid>(id.toUuid()) : std::nullopt);
    });
    compareRow->addWidget(picker_, 1);
    compare_ = SheetStyle::button(QStringLiteral("Compare with Current Folder"), this);
    compare_->setAccessibleName(compare_->text());
    connect(compare_, &QPushButton::clicked, state_, &FolderCheckpointsState::compare);
    compareRow->addWidget(compare_);
    spinner_ = new QProgressBar(this);
    SheetStyle::makeBusyBar(spinner_, QSize(48, 8), QStringLiteral("Working"));
    compareRow->addWidget(spinner_);
    layout->addLayout(compareRow);

    // Checkpoint records that cannot be read: said once here, kept until removed on purpose.
    damagedRow_ = new DamagedRecordsRow(QStringLiteral("Damaged checkpoints"), this);
    damagedRow_->removalText = [this] { return state_->removalText(); };
    damagedRow_->remove = [state = QPointer<FolderCheckpointsState>(state_)] {
        if (state)
            state->removeDamaged();
    };
    damaged_ = damagedRow_->label();
    removeDamaged_ = damagedRow_->removeButton();
    damagedRow_->setVisible(false);
    layout->addWidget(damagedRow_);

    // The result area: exactly one of the comparison panel, the card and the empty state.
    auto* result = new QWidget(this);
    auto* resultLayout = new QVBoxLayout(result);
    resultLayout->setContentsMargins(0, 0, 0, 0);
    resultLayout->setSpacing(0);

    panel_ = new QWidget(result);
    auto* panelLayout = new QVBoxLayout(panel_);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(16);
    auto* tiles = new RoundedPanel(Colour::card, 12, RoundedPanel::Edge::inset, panel_);
    auto* tilesLayout = new QHBoxLayout(tiles);
    tilesLayout->setContentsMargins(16, 16, 16, 16);
    tilesLayout->setSpacing(14);
    for (int i = 0; i < 4; ++i) {
        auto* tile = new QWidget(tiles);
        tile->setObjectName(rawValue(kinds[i]));
        auto* tileLayout = new QVBoxLayout(tile);
        tileLayout->setContentsMargins(0, 0, 0, 0);
        tileLayout->setSpacing(3);
        tileCounts_[i] = SheetStyle::label(QStringLiteral("0"), 20, QFont::DemiBold, Colour::ink, tile);
        tileLayout->addWidget(tileCounts_[i]);
        QLabel* title =
            SheetStyle::label(FolderCheckpointsState::kindTitle(kinds[i]), 10, QFont::Normal, Colour::secondaryInk, tile);
        tileLayout->addWidget(title);
        tilesLayout->addWidget(tile, 1);
    }
    panelLayout->addWidget(tiles);
    summary_ = SheetStyle::label(QString(), 11, QFont::Normal, Colour::secondaryInk, panel_);
    summary_->setWordWrap(true);
    panelLayout->addWidget(summary_);
    list_ = new LazyRowList(panel_);
    list_->setAccessibleName(QStringLiteral("Changes"));
    list_->setSpacing(8);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list_->setFrameShape(QFrame::NoFrame);
    list_->viewport()->setAutoFillBackground(false);
    LazyRowList::Source source;
    source.count = [this] { return listCount(); };
    // Keys carry the comparison's serial: a new comparison never reuses an older one's rows.
    source.key = [this](int index) {
        const CheckpointComparison& comparison = *state_->comparison();
        const int changes = int(comparison.changes.size());
        const QString serial = QString::number(serial_);
        if (index < std::max(changes, 1))
            return changes == 0 ? QStringLiteral("e") + serial
                                : QStringLiteral("c") + serial + QLatin1Char(':') + comparison.changes[size_t(index)].path;
        return (index - std::max(changes, 1) == 0 && !comparison.checkpoint.omissions.empty() ? QStringLiteral("g:checkpoint")
                                                                                               : QStringLiteral("g:current"))
               + serial;
    };
    source.estimatedHeight = [](int, int) { return 52; };
    source.make = [this](int index, QWidget* parent) { return makeListRow(index, parent); };
    // An expanded group keeps its state while scrolled away.
    source.persistent = [](const QString& key) { return key.startsWith(QLatin1String("g:")); };
    list_->setSource(std::move(source));
    panelLayout->addWidget(list_, 1);
    resultLayout->addWidget(panel_, 1);

    cardHolder_ = new QWidget(result);
    auto* cardLayout = new QVBoxLayout(cardHolder_);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->addStretch(1);
    resultLayout->addWidget(cardHolder_, 1);

    empty_ = new EmptyStateView(
        QStringLiteral("clock.badge.checkmark"), QStringLiteral("A clear record before the next revision"),
        // Linux has no packages: folders named like them are captured.
        QStringLiteral("Capture up to 5,000 entries, 32 MiB per file and 512 MiB total within 20 seconds. Links, "
                       "Git internals and generated dependencies are excluded."),
        result);
    resultLayout->addWidget(empty_, 1);
    layout->addWidget(result, 1);

    error_ = selectable(SheetStyle::label(QString(), 11, QFont::Normal, this));
    SheetStyle::setColour(error_, SheetStyle::failure());
    error_->setWordWrap(true);
    error_->setAccessibleName(QStringLiteral("Error"));
    layout->addWidget(error_);

    layout->addWidget(SheetStyle::divider(this));

    auto* footer = new QHBoxLayout;
    QLabel* note = SheetStyle::label(QStringLiteral("Tags, permissions and other metadata are not compared. No restore or "
                                                    "file mutation."),
                                     10, QFont::Normal, Colour::secondaryInk, this);
    footer->addWidget(note);
    footer->addStretch(1);
    stop_ = SheetStyle::button(QStringLiteral("Stop"), this);
    stop_->setAccessibleName(stop_->text());
    connect(stop_, &QPushButton::clicked, state_, &FolderCheckpointsState::stop);
    footer->addWidget(stop_);
    done_ = SheetStyle::button(QStringLiteral("Done"), this);
    done_->setAccessibleName(done_->text());
    connect(done_, &QPushButton::clicked, this, &FolderCheckpointsView::done);
    footer->addWidget(done_);
    layout->addLayout(footer);
}

void FolderCheckpointsView::refresh()
{
    const bool working = state_->working();
    folder_->setPath(urlPath(state_->root()));
    choose_->setEnabled(state_->canChoose());
    if (name_->text() != state_->name())
        name_->setText(state_->name());
    capture_->setEnabled(state_->canCapture());
    picker_->setEnabled(!working);
    compare_->setEnabled(state_->canCompare());
    spinner_->setVisible(working);
    stop_->setVisible(working);

    const int wanted = state_->selectedID() ? picker_->findData(*state_->selectedID()) : 0;
    if (picker_->currentIndex() != std::max(wanted, 0))
        picker_->setCurrentIndex(std::max(wanted, 0));

    const bool comparing = state_->comparison().has_value();
    const FolderCheckpoint* selected = state_->selectedCheckpoint();
    panel_->setVisible(comparing);
    cardHolder_->setVisible(!comparing && selected);
    empty_->setVisible(!comparing && !selected);
    if (!comparing && selected)
        showCard();

    error_->setText(state_->error().value_or(QString()));
    error_->setVisible(state_->error().has_value());

    const qsizetype damagedCount = state_->damagedKeys().size();
    damagedRow_->setVisible(damagedCount > 0);
    damaged_->setText(damagedCount > 0 ? FolderCheckpointsState::damagedText(damagedCount) : QString());
    removeDamaged_->setEnabled(!working);
}

void FolderCheckpointsView::refillPicker()
{
    picker_->clear();
    picker_->addItem(QStringLiteral("Choose a checkpoint"));
    for (const FolderCheckpoint& checkpoint : state_->checkpoints())
        picker_->addItem(checkpoint.name + QStringLiteral(" · ") + DateText::abbreviatedDateTime(checkpoint.createdAt),
                         checkpoint.id);
    // Marked where the checkpoints are listed; not a choice.
    for (qsizetype i = 0; i < state_->damagedKeys().size(); ++i) {
        picker_->addItem(QStringLiteral("Damaged checkpoint (cannot be read)"));
        if (auto* model = qobject_cast<QStandardItemModel*>(picker_->model()))
            model->item(picker_->count() - 1)->setEnabled(false);
    }
    cardShown_.reset();
    refresh();
}

void FolderCheckpointsView::showCard()
{
    const FolderCheckpoint* checkpoint = state_->selectedCheckpoint();
    if (!checkpoint || cardShown_ == checkpoint->id)
        return;
    cardShown_ = checkpoint->id;
    delete card_;
    auto* card = new RoundedPanel(Colour::card, 14, RoundedPanel::Edge::inset, cardHolder_);
    card_ = card;
    card->setAccessibleName(checkpoint->name);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);
    auto* title = new QHBoxLayout;
    title->setSpacing(6);
    title->addWidget(SheetStyle::symbolLabel(QStringLiteral("checkmark.seal"), 17, Colour::ink, card));
    title->addWidget(SheetStyle::label(checkpoint->name, 17, QFont::DemiBold, Colour::ink, card));
    title->addStretch(1);
    layout->addLayout(title);
    layout->addWidget(SheetStyle::label(FolderCheckpointsState::recordedLine(*checkpoint), 12, QFont::Normal,
                                        Colour::secondaryInk, card));
    if (QWidget* group = omissions(*checkpoint, QStringLiteral("Capture coverage"), card))
        layout->addWidget(group);
    QLabel* hint = SheetStyle::label(QStringLiteral("Change a file in this folder, then compare. Same-size edits are "
                                                    "detected for fully hashed files."),
                                     12, QFont::Normal, Colour::secondaryInk, card);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    static_cast<QVBoxLayout*>(cardHolder_->layout())->insertWidget(0, card);
    card->show();
}

QWidget* FolderCheckpointsView::omissions(const FolderCheckpoint& checkpoint, const QString& title, QWidget* parent)
{
    const std::optional<QString> heading = FolderCheckpointsState::omissionTitle(checkpoint, title);
    if (!heading)
        return nullptr;
    const std::vector<CheckpointOmission> omitted = checkpoint.omissions;
    return new DisclosureGroup(*heading, [omitted](QVBoxLayout* rows, QWidget* content) {
        for (const CheckpointOmission& omission : omitted) {
            auto* row = new QHBoxLayout;
            row->setSpacing(8);
            row->addWidget(pathText(omission.path, 10, content), 0, Qt::AlignTop);
            QLabel* reason = selectable(SheetStyle::label(omission.reason, 10, QFont::Normal, Colour::secondaryInk, content));
            reason->setWordWrap(true);
            row->addWidget(reason, 1, Qt::AlignTop);
            rows->addLayout(row);
        }
    }, parent);
}

int FolderCheckpointsView::listCount() const
{
    if (!state_->comparison())
        return 0;
    const CheckpointComparison& comparison = *state_->comparison();
    return std::max(int(comparison.changes.size()), 1) + (comparison.checkpoint.omissions.empty() ? 0 : 1)
           + (comparison.current.omissions.empty() ? 0 : 1);
}

QWidget* FolderCheckpointsView::makeListRow(int index, QWidget* parent)
{
    const CheckpointComparison& comparison = *state_->comparison();
    const int changes = int(comparison.changes.size());
    if (index < changes)
        return changeRow(comparison.changes[size_t(index)], parent);
    if (changes == 0 && index == 0)
        return new EmptyStateView(QStringLiteral("checkmark.circle"), QStringLiteral("No content changes detected"),
                                  QStringLiteral("Compared the covered paths. A checkpoint is a record for comparison, "
                                                 "not a backup or restore point."),
                                  parent);
    const bool checkpointGroup = index - std::max(changes, 1) == 0 && !comparison.checkpoint.omissions.empty();
    QWidget* group = checkpointGroup ? omissions(comparison.checkpoint, QStringLiteral("Checkpoint coverage"), parent)
                                     : omissions(comparison.current, QStringLiteral("Current scan coverage"), parent);
    if (auto* disclosure = qobject_cast<DisclosureGroup*>(group))
        connect(disclosure, &DisclosureGroup::expandedChanged, list_, [this, index] { list_->refreshRow(index); });
    return group;
}

void FolderCheckpointsView::showComparison()
{
    if (const auto& comparison = state_->comparison()) {
        for (int i = 0; i < 4; ++i) {
            const QString count = QString::number(FolderCheckpointsState::count(*comparison, kinds[i]));
            tileCounts_[i]->setText(count);
            tileCounts_[i]->parentWidget()->setAccessibleName(count + QLatin1Char(' ')
                                                              + FolderCheckpointsState::kindTitle(kinds[i]));
        }
        summary_->setText(FolderCheckpointsState::summaryLine(*comparison));
    }
    ++serial_;
    list_->reload();
    list_->verticalScrollBar()->setValue(0);
    refresh();
}

} // namespace dozi
