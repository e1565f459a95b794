/*
 * Lists the operation receipts of an AppModel as cards, latest start first, under a Finder trash
 * history row and, when there are damaged records, a row for those. A lazy list asks for rows by
 * index, and firstCardRow() translates between list rows and places in ordered_. Ledger changes
 * come in through follow(), which redraws a single card where it can and otherwise has reload()
 * rebuild ordered_, cardOf_ and damaged_ together; these must agree before the list is told to
 * refresh. Cards report an opened or closed disclosure to the sheet, which keeps the set of
 * expanded receipts and redraws the row through updateRow(). The busy state of the model and of
 * the trash controller decides the footer and whether undo is enabled.
 */
#include "ui/sheets/ActivitySheet.h"

#include "common/CountText.h"
#include "common/FileUrl.h"
#include "common/JsonRecord.h"
#include "platform/FileManagerReveal.h"
#include "smartreview/FinderTrashController.h"
#include "state/window/AppModel.h"
#include "state/commands/OperationGateway.h"
#include "state/window/StatusLine.h"
#include "ui/smartclean/FinderTrashHistorySection.h"
#include "ui/kit/LazyRowList.h"
#include "ui/kit/sheet/DamagedRecordsRow.h"
#include "ui/kit/sheet/SheetCard.h"
#include "ui/kit/sheet/SheetHeading.h"
#include "ui/kit/sheet/SheetStrings.h"
#include "ui/kit/sheet/SheetStyle.h"
#include "state/services/FileSystemLanes.h"
#include "state/services/MainThread.h"
#include "state/services/ReleaseInBackground.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <sys/stat.h>

namespace dozi {

namespace {

using SheetStyle::Colour;

// Row keys of the sheet's list, used beside the receipt ids. The damaged key is a prefix only:
// damagedRowKey() appends the record keys to it.
const QString historyKey = QStringLiteral("history");
const QString emptyKey = QStringLiteral("empty");
const QString damagedKey = QStringLiteral("damaged:");

// A local path shows every byte: one that is not UTF-8 escaped, never repaired.
QString pathOf(const QUrl& url) { return url.isLocalFile() ? displayPath(url) : url.toString(); }

// The accessible name is copied from the text once, so the label must already have its final text
// when passed in.
QLabel* selectable(QLabel* label)
{
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setAccessibleName(label->text());
    return label;
}

// The platform's empty-content placeholder: a symbol, a title and a description, centred.
QWidget* emptyPlaceholder(QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 24, 0, 24);
    layout->setSpacing(8);
    QLabel* symbol = SheetStyle::symbolLabel(QStringLiteral("clock"), 32, Colour::secondaryInk, box);
    layout->addWidget(symbol, 0, Qt::AlignHCenter);
    QLabel* title = SheetStyle::label(SheetStrings::noOperations, 17, QFont::DemiBold, Colour::ink, box);
    // ActivitySheet::emptyTitle() finds this label by its object name, so the two strings must
    // stay equal.
    title->setObjectName(QStringLiteral("emptyTitle"));
    title->setAccessibleName(title->text());
    layout->addWidget(title, 0, Qt::AlignHCenter);
    QLabel* detail = SheetStyle::label(SheetStrings::noOperationsDetail, 12, QFont::Normal, Colour::secondaryInk, box);
    detail->setAccessibleName(detail->text());
    layout->addWidget(detail, 0, Qt::AlignHCenter);
    return box;
}

// An item entry of a card, made again only when its item changed.
struct ItemEntry : QWidget {
    // The entry is only a frame: showItem() puts one body widget into this layout and replaces it
    // when the item differs.
    explicit ItemEntry(QWidget* parent) : QWidget(parent)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    // A copy of the item the body was built from, compared by showItem(). It has no value until
    // the first body is made, so a new entry is always filled.
    std::optional<OperationItemResult> shown;
    QWidget* body = nullptr;
};

// Item outcomes scroll within their card from this height on.
constexpr int outcomesHeight = 320;

// One receipt's card; its parts are updated in place as the receipt is rewritten.
class ReceiptCard : public SheetCard {
public:
    // Builds the controls without texts or values; show() must run before the card can be seen, as
    // makeRow() ensures through updateRow().
    ReceiptCard(ActivitySheet* sheet, QWidget* parent) : SheetCard(parent), sheet_(sheet)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(16, 16, 16, 16);
        layout->setSpacing(10);

        auto* header = new QHBoxLayout;
        header->setSpacing(8);
        symbol_ = new QLabel(this);
        header->addWidget(symbol_);
        title_ = SheetStyle::label(QString(), 14, QFont::DemiBold, Colour::ink, this);
        header->addWidget(title_);
        status_ = SheetStyle::label(QString(), 11, QFont::Normal, Colour::secondaryInk, this);
        header->addWidget(status_);
        header->addStretch(1);
        time_ = SheetStyle::label(QString(), 11, QFont::Normal, Colour::secondaryInk, this);
        header->addWidget(time_);
        recover_ = SheetStyle::button(QString(), this);
        header->addWidget(recover_);
        queue_ = SheetStyle::button(QString(), this);
        header->addWidget(queue_);
        layout->addLayout(header);

        bar_ = new QProgressBar(this);
        bar_->setTextVisible(false);
        bar_->setFixedHeight(6);
        layout->addWidget(bar_);
        progress_ = new QWidget(this);
        auto* progressRow = new QHBoxLayout(progress_);
        progressRow->setContentsMargins(0, 0, 0, 0);
        count_ = SheetStyle::label(QString(), 10, QFont::Normal, Colour::secondaryInk, progress_);
        progressRow->addWidget(count_);
        progressRow->addStretch(1);
        detail_ = SheetStyle::label(QString(), 10, QFont::Normal, Colour::secondaryInk, progress_);
        detail_->setMaximumWidth(360);
        progressRow->addWidget(detail_);
        layout->addWidget(progress_);

        message_ = SheetStyle::label(QString(), 12, QFont::Normal, Colour::secondaryInk, this);
        message_->setWordWrap(true);
        layout->addWidget(message_);

        disclosure_ = new QToolButton(this);
        disclosure_->setAutoRaise(true);
        disclosure_->setCheckable(true);
        disclosure_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        disclosure_->setFont(SheetStyle::font(11));
        layout->addWidget(disclosure_, 0, Qt::AlignLeft);

        // The id is read from receipt_ at the click, not captured here, so the button acts on the
        // receipt the card shows at that moment.
        QObject::connect(recover_, &QPushButton::clicked, this, [this] {
            if (onRecover && receipt_)
                onRecover(receipt_->id);
        });
        QObject::connect(queue_, &QPushButton::clicked, this, [this] {
            if (onCancel && receipt_)
                onCancel(receipt_->id);
        });
        // Opening goes by way of the sheet, which records the state by receipt id and redraws this
        // row; show() then makes or drops the outcome list. The state thus outlives the card when
        // its row is made anew.
        QObject::connect(disclosure_, &QToolButton::toggled, this, [this](bool open) {
            if (receipt_)
                sheet_->setExpanded(receipt_->id, open);
        });
    }

    // Brings the card up to date with a receipt. The outcome list is made or dropped when the
    // expanded state flips. While it stays open, a receipt with the same id and item count only
    // has its visible entries checked: with 50 items of which one changed, showItem() rebuilds at
    // most that one. Another id or count reloads the list. The comparison must come before
    // receipt_ is replaced, and the replacement before the list is touched, because the list's
    // callbacks read receipt_.
    void show(const std::shared_ptr<const OperationReceipt>& shown, const OperationProgress& progress, bool expanded,
              bool recoveryEnabled)
    {
        // A running operation's card is shown again after every item: only what changed is set,
        // since every text set is also told to the accessibility bus.
        const bool sameItems = receipt_ && receipt_->id == shown->id && receipt_->items.size() == shown->items.size();
        // Most often the last holder of the copy it replaces: freed here, its changed chunk of
        // items would wait on the engine's heap, which allocates as it writes.
        releaseInBackground(std::exchange(receipt_, shown));
        const OperationReceipt& receipt = *shown;
        const QColor ink = SheetStyle::colour(Colour::ink, this);
        // The ink colour is part of the comparison because it is painted into the pixmap: after a
        // palette change the symbol is drawn again even though the status is the same.
        if (symbolShown_ != std::pair(receipt.status, ink.rgba())) {
            symbolShown_ = std::pair(receipt.status, ink.rgba());
            symbol_->setPixmap(SheetStyle::symbol(ActivitySheet::statusSymbol(receipt.status), 14, ink));
        }
        setNamed(title_, StatusLine::displayName(receipt.kind));
        setNamed(status_, ActivitySheet::statusWord(receipt.status));
        if (timeShown_ != receipt.startedAt) {
            timeShown_ = receipt.startedAt;
            time_->setText(abbreviatedDateTime(receipt.startedAt.toDateTime()));
        }
        const bool queued = receipt.status == OperationStatus::queued;
        const bool running = receipt.status == OperationStatus::running;
        // Neither queued nor running can be undone: no item is looked at for those.
        const bool undoable = !queued && !running && receipt.canUndo();
        recover_->setVisible(undoable);
        // The title is appended to the accessible name only, which tells the undo buttons of
        // different cards apart. title_ must therefore have its text by now.
        setNamed(recover_, receipt.kind == OperationKind::trash ? SheetStrings::restore : SheetStrings::undo,
                 title_->text());
        recover_->setEnabled(recoveryEnabled);
        queue_->setVisible(queued || running);
        setNamed(queue_, queued ? SheetStrings::removeFromQueue : SheetStrings::stopAfterCurrent);
        bar_->setVisible(queued || running);
        progress_->setVisible(queued || running);
        if (queued || running) {
            // The range is set before the value because QProgressBar ignores a value outside its
            // range. If the total grew from 3 to 10 with 5 processed, setting 5 first would have
            // no effect.
            bar_->setRange(0, ActivitySheet::progressTotal(progress));
            bar_->setValue(ActivitySheet::processedCount(progress));
            setNamed(count_, SheetStrings::itemsProcessed.arg(ActivitySheet::processedCount(progress))
                                 .arg(countText(qint64(progress.total), QStringLiteral("item"), QStringLiteral("items"))));
            const QString detail = ActivitySheet::progressDetail(receipt, progress);
            if (detail_->accessibleName() != detail) {  // the text shown is elided
                // Elided to the fixed maximum of 360 pixels rather than the current width, so the
                // result does not depend on whether the row has been laid out yet.
                detail_->setText(detail_->fontMetrics().elidedText(detail, Qt::ElideRight, detail_->maximumWidth()));
                detail_->setAccessibleName(detail);
            }
        }
        message_->setVisible(receipt.message.has_value());
        setNamed(message_, receipt.message.value_or(QString()));
        setNamed(disclosure_,
                 countText(qint64(receipt.items.size()), QStringLiteral("item outcome"), QStringLiteral("item outcomes")));
        {
            // Without the blocker, setChecked() would emit toggled, which calls setExpanded() on
            // the sheet and so asks for this card to be redrawn from within its own redraw.
            const QSignalBlocker blocker(disclosure_);
            disclosure_->setChecked(expanded);
        }
        disclosure_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
        // Item entries exist only while the disclosure is open, and only for the items in view.
        if (expanded && !outcomes_)
            makeOutcomes();
        else if (!expanded && outcomes_)
            dropOutcomes();
        else if (outcomes_ && sameItems)
            for (const auto& [index, entry] : outcomes_->visibleRows())
                showItem(index, entry);
        else if (outcomes_)
            outcomes_->reload();
    }

    // Null while the disclosure is closed.
    LazyRowList* outcomes() const { return outcomes_; }

    // Sets a control's text and its accessible name (the text, then `suffix` when given),
    // each only when it differs.
    template <typename Control>
    static void setNamed(Control* control, const QString& text, const QString& suffix = QString())
    {
        if (control->text() != text)
            control->setText(text);
        const QString name = suffix.isEmpty() ? text : text + QStringLiteral(" ") + suffix;
        if (control->accessibleName() != name)
            control->setAccessibleName(name);
    }

    // Set by ActivitySheet::makeRow(); while one is empty, its button does nothing.
    std::function<void(const QUuid&)> onRecover;
    std::function<void(const QUuid&)> onCancel;

private:
    // The list of item entries: as many rows as the receipt has items, entries made for those
    // in view only; at most outcomesHeight tall, scrolling within the card.
    void makeOutcomes()
    {
        outcomes_ = new LazyRowList(this);
        // show() sets the disclosure's text before it calls makeOutcomes(), so the count is
        // already in it.
        outcomes_->setAccessibleName(disclosure_->text());
        outcomes_->setHeightLimits(0, outcomesHeight);
        outcomes_->setContentsMargins(16, 0, 0, 0);
        // These two heights feed the estimate below, which mirrors the layout in showItem():
        // margins of 5 above and below, and a spacing of 4 between two lines. With line heights of
        // 15 and 13 an entry is guessed at 5 + 15 + 4 + 13 + 5 = 42.
        const int line = QFontMetrics(SheetStyle::font(12, QFont::Medium)).height();
        const int small = QFontMetrics(SheetStyle::font(11)).height();
        // The functions are given by position, in the same order as in the sheet's own list; the
        // second place, which returns row keys there, is left empty here. They read receipt_ when
        // called, so a replaced receipt needs no new source.
        outcomes_->setSource(LazyRowList::Source{
            [this] { return receipt_ ? int(receipt_->items.size()) : 0; },
            {},
            // No item is read to guess a height: a name and a path, until the entry is made.
            [line, small](int, int) { return 5 + line + 4 + small + 5; },
            [this](int index, QWidget* parent) {
                // The row callbacks here make nothing but ItemEntry widgets, which is what allows
                // the static_cast in showItem().
                auto* entry = new ItemEntry(parent);
                showItem(index, entry);
                return entry;
            },
            [this](int index, QWidget* entry) { showItem(index, entry); },
            {},
        });
        layout()->addWidget(outcomes_);
        outcomes_->show();
        // Laid out now, so that the entries in view exist once the card has its size.
        layout()->activate();
    }

    void dropOutcomes()
    {
        // deleteLater() leaves the widget in place until the event loop runs again, so it is
        // hidden first. Clearing the pointer at once lets a reopened disclosure build a new list
        // without waiting for the old one to go.
        outcomes_->hide();
        outcomes_->deleteLater();
        outcomes_ = nullptr;
    }

    // One item entry, made anew in its widget: name and status, destination, staging and
    // recovery locations, error.
    void showItem(int index, QWidget* widget)
    {
        // An index past the items leaves the entry as it is, since receipt_ may have been replaced
        // by one with fewer items. A negative index becomes a huge size_t and is turned away by
        // the same test.
        if (!receipt_ || size_t(index) >= receipt_->items.size())
            return;
        auto* entry = static_cast<ItemEntry*>(widget);
        const OperationItemResult& item = receipt_->items[size_t(index)];
        // An unchanged item keeps its widgets, which also spares asking again whether its staging
        // and recovery locations exist.
        if (entry->shown && *entry->shown == item)
            return;
        entry->shown = item;
        // Deleting a widget also takes it out of its layout. For a new entry the body is null and
        // the delete does nothing.
        delete entry->body;
        // Made hidden and shown whole, so that its lines show at once.
        auto* body = new QWidget(entry);
        body->hide();
        auto* lines = new QVBoxLayout(body);
        lines->setContentsMargins(0, 5, 0, 5);
        lines->setSpacing(4);
        QLabel* name = SheetStyle::label(ActivitySheet::itemName(item) + QStringLiteral(" · ")
                                             + ActivitySheet::itemWord(item.status),
                                         12, QFont::Medium, Colour::ink, body);
        name->setAccessibleName(name->text());
        lines->addWidget(name);
        // Each of the lines below appears only when the item has that value, so an entry can be as
        // short as its name line.
        if (item.destination)
            lines->addWidget(selectable(
                SheetStyle::label(pathOf(*item.destination), 11, QFont::Normal, Colour::secondaryInk, body)));
        if (item.stagingURL)
            lines->addWidget(sheet_->recoveryLocation(SheetStrings::staging, *item.stagingURL, body));
        if (item.recoveryURL)
            lines->addWidget(sheet_->recoveryLocation(SheetStrings::recovery, *item.recoveryURL, body));
        if (item.error) {
            QLabel* error = selectable(SheetStyle::label(*item.error, 11, QFont::Normal, body));
            SheetStyle::setColour(error, SheetStyle::failure());
            lines->addWidget(error);
        }
        entry->body = body;
        entry->layout()->addWidget(body);
        body->show();
    }

    ActivitySheet* sheet_;
    // Shared with the sheet's ordered_; holding it here keeps the items valid for the outcome list
    // even after the sheet has taken a newer copy.
    std::shared_ptr<const OperationReceipt> receipt_;
    // The status and colour the pixmap was last drawn for, empty before the first drawing.
    std::optional<std::pair<OperationStatus, QRgb>> symbolShown_;
    std::optional<Date> timeShown_;
    LazyRowList* outcomes_ = nullptr;
    QLabel* symbol_;
    QLabel* title_;
    QLabel* status_;
    QLabel* time_;
    QPushButton* recover_;
    QPushButton* queue_;
    QProgressBar* bar_;
    QWidget* progress_;
    QLabel* count_;
    QLabel* detail_;
    QLabel* message_;
    QToolButton* disclosure_;
};

} // namespace

// The sort is stable, so receipts with equal starts keep the order they came in. Starts of 10:00,
// 10:05 and 10:05 give the two 10:05 receipts in their given order, then the 10:00 one.
std::vector<ActivitySheet::SharedReceipt> ActivitySheet::ordered(std::vector<SharedReceipt> receipts)
{
    std::stable_sort(receipts.begin(), receipts.end(),
                     [](const SharedReceipt& a, const SharedReceipt& b) { return b->startedAt < a->startedAt; });
    return receipts;
}

QString ActivitySheet::statusSymbol(OperationStatus status)
{
    // Any status other than completed and failed, queued and running among them, gets the clock.
    switch (status) {
    case OperationStatus::completed: return QStringLiteral("checkmark.circle");
    case OperationStatus::failed: return QStringLiteral("exclamationmark.circle");
    default: return QStringLiteral("clock");
    }
}

QString ActivitySheet::statusWord(OperationStatus status)
{
    // The empty check guards word[0], which must not be used on an empty string. Only the first
    // letter changes: "queued" would become "Queued".
    QString word = caseName(status);
    if (!word.isEmpty())
        word[0] = word[0].toUpper();
    return word;
}

QString ActivitySheet::itemWord(OperationItemStatus status) { return caseName(status); }

QString ActivitySheet::itemName(const OperationItemResult& item)
{
    // The source names the item even when a destination is known too; the generic title is used
    // only when neither is set.
    if (item.source)
        return urlName(*item.source);
    if (item.destination)
        return urlName(*item.destination);
    return SheetStrings::itemTitle;
}

int ActivitySheet::processedCount(const OperationProgress& progress) { return int(progress.processed()); }

int ActivitySheet::progressTotal(const OperationProgress& progress)
{
    // A range of 0 to 0 would turn QProgressBar into a moving busy indicator. An operation with no
    // items gets 0 to 1 instead and so a still bar, while the count text beside it goes on using
    // the real total.
    return progress.total == 0 ? 1 : int(progress.total);
}

// Names the item being worked on. firstPending is an index into the receipt's items: with 3 items,
// 1 gives the name of the second, while 3 is past the end and gives an empty text, as does a
// missing index.
QString ActivitySheet::progressDetail(const OperationReceipt& receipt, const OperationProgress& progress)
{
    if (receipt.status == OperationStatus::queued)
        return SheetStrings::waitingInQueue;
    if (receipt.status != OperationStatus::running || !progress.firstPending
        || *progress.firstPending >= receipt.items.size())
        return QString();
    return SheetStrings::currentPrefix + itemName(receipt.items[*progress.firstPending]);
}

bool ActivitySheet::exists(const QUrl& url)
{
    // lstat: a dangling link is still an item that can be shown.
    struct stat info {};
    // A URL that is not local is reported as absent without touching the file system. For a local
    // one lstat can block on a slow mount, so recoveryLocation() runs this in a lane and not
    // directly.
    return url.isLocalFile() && ::lstat(pathBytes(url).constData(), &info) == 0;
}

// finderTrash may be null: its signals are then left unconnected, and the busy checks treat it as
// not working.
ActivitySheet::ActivitySheet(AppModel* app, FinderTrashController* finderTrash, QWidget* parent)
    : QWidget(parent), app_(app), finderTrash_(finderTrash), observedTrash_(finderTrash), list_(new LazyRowList(this)),
      footerButton_(SheetStyle::button(QString(), this)),
      footerNote_(SheetStyle::label(SheetStrings::operationsPaused, 11, QFont::Normal, Colour::secondaryInk, this)),
      footerSpinner_(new QProgressBar(this))
{
    // The reveal buttons call this member when clicked, so assigning another function also changes
    // the buttons already made.
    reveal = [](const QUrl& item) { FileManagerReveal::reveal(item); };
    setWindowTitle(SheetStrings::activityTitle);
    setAccessibleName(SheetStrings::activityTitle);
    setFixedSize(740, 600);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(20);
    layout->addWidget(new SheetHeading(SheetStrings::activityTitle, SheetStrings::activitySubtitle,
                                       QStringLiteral("clock.arrow.circlepath"), this));
    list_->setHeightLimits(0, 440);
    list_->setSpacing(16);
    // Row 0 is the history, followed by the damaged row if there is one, then the cards or a
    // single placeholder. Damaged records and 3 receipts give 2 + 3 = 5 rows; neither of them
    // gives 1 + 1 = 2.
    list_->setSource(LazyRowList::Source{
        [this] { return firstCardRow() + (ordered_.empty() ? 1 : int(ordered_.size())); },
        [this](int index) {
            if (index == 0)
                return historyKey;
            if (index < firstCardRow())
                return damagedRowKey();
            // A card is keyed by its receipt's id and not by its index, which shifts when a newer
            // receipt is placed before it.
            return ordered_.empty() ? emptyKey : ordered_[size_t(index - firstCardRow())]->id.toString();
        },
        [this](int index, int) { return estimatedHeight(index); },
        [this](int index, QWidget* parent) { return makeRow(index, parent); },
        [this](int index, QWidget* row) { updateRow(index, row); },
        [](const QString& key) { return key == historyKey; },
    });
    layout->addWidget(list_, 1);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(10);
    footer->addWidget(footerButton_);
    footer->addWidget(footerNote_);
    // The cast holds because the constructor creates footerSpinner_ as a QProgressBar.
    SheetStyle::makeBusyBar(static_cast<QProgressBar*>(footerSpinner_), {48, 8}, QStringLiteral("Working"));
    footer->addWidget(footerSpinner_);
    footer->addStretch(1);
    QPushButton* done = SheetStyle::button(SheetStrings::done, this);
    done->setAccessibleName(SheetStrings::done);
    footer->addWidget(done);
    layout->addLayout(footer);

    connect(done, &QPushButton::clicked, this, [this] {
        if (app_)
            app_->setSheet(std::nullopt);
    });
    connect(footerButton_, &QPushButton::clicked, this, [this] {
        if (!app_)
            return;
        // The trash work is tested first, as in showFooter(), so that the click does what the
        // button's text says when both are under way.
        if (observedTrash_ && observedTrash_->isWorking())
            app_->setSheet(AppSheet::smartClean);
        else if (app_->isOperating())
            cancelOperation(app_->engineCall()); // this window's own operation; nothing when none
    });
    connect(app, &AppModel::receiptRowsChanged, this, &ActivitySheet::follow);
    connect(app, &AppModel::isOperatingChanged, this, &ActivitySheet::showFooter);
    connect(app, &AppModel::isOperatingChanged, this, &ActivitySheet::redrawCards);
    if (finderTrash) {
        connect(finderTrash, &FinderTrashController::isWorkingChanged, this, &ActivitySheet::showFooter);
        connect(finderTrash, &FinderTrashController::isWorkingChanged, this, &ActivitySheet::redrawCards);
    }
    // The connections above report later changes only, so the present receipts and busy state are
    // read once here.
    reload();
    showFooter();
}

// Takes everything afresh from the model. The receipts are shared with the ledger through their
// pointers, not copied.
void ActivitySheet::reload()
{
    if (!app_)
        return;
    const ReceiptLedger::Receipts& receipts = app_->receipts();
    std::vector<SharedReceipt> shared;
    shared.reserve(receipts.size());
    for (size_t row = 0; row < receipts.size(); ++row)
        shared.push_back(receipts.shared(row));
    ordered_ = ordered(std::move(shared));
    cardOf_.clear();
    // Stores places in ordered_, not list rows; users of cardOf_ add firstCardRow(), which can
    // change when damaged records come or go.
    for (size_t i = 0; i < ordered_.size(); ++i)
        cardOf_.insert(ordered_[i]->id, i);
    // Must be set before the list reloads: the row count, the keys and the place of each card
    // depend on whether damaged_ is empty.
    damaged_ = app_->damagedReceipts();
    list_->reload();
}

void ActivitySheet::follow(const ReceiptLedger::Change& change)
{
    if (!app_)
        return;
    // A rewritten receipt keeps its start and so its place: only its card is drawn again.
    if (change.kind == ReceiptLedger::Change::Kind::replaced && size_t(change.row) < app_->receipts().size()) {
        // change.row counts in the ledger's order, which differs from the sorted one, so the card
        // is looked up by id. The receipt in ledger row 4 may be card 0, which is list row 1, or 2
        // below a damaged row.
        const SharedReceipt& now = app_->receipts().shared(size_t(change.row));
        const auto card = cardOf_.constFind(now->id);
        if (card != cardOf_.constEnd() && ordered_[*card]->startedAt == now->startedAt) {
            // Stored before the refresh, because updateRow() draws the card from ordered_.
            ordered_[*card] = now;
            list_->refreshRow(int(*card) + firstCardRow());
            return;
        }
    }
    reload();
}

void ActivitySheet::redrawCards()
{
    // Only rows that exist need this: a card made later reads the busy state in updateRow(). The
    // rows that are not receipt cards are passed over there.
    for (const auto& [index, row] : list_->visibleRows())
        updateRow(index, row);
}

// The button serves two cases. While the trash controller works it leads to the review and the
// note is shown; while only the model operates it offers to stop and the spinner is shown. With
// neither, all three are hidden and the text that was set does not matter.
void ActivitySheet::showFooter()
{
    const bool working = observedTrash_ && observedTrash_->isWorking();
    const bool operating = app_ && app_->isOperating();
    footerButton_->setVisible(working || operating);
    footerButton_->setText(working ? SheetStrings::reviewHandoff : SheetStrings::stopAfterCurrent);
    footerButton_->setAccessibleName(footerButton_->text());
    footerNote_->setVisible(working);
    footerSpinner_->setVisible(!working && operating);
}

void ActivitySheet::cancelOperation(const std::optional<QUuid>& id)
{
    // The footer passes on whatever engineCall() returns, which can be empty; nothing is then sent
    // to the gateway.
    if (!id || !app_)
        return;
    (void)app_->context()->gateway->cancel(id);
}

// The set is changed before the row is refreshed, since updateRow() reads it. An id without a card
// is still remembered, and only the redraw is left out.
void ActivitySheet::setExpanded(const QUuid& receipt, bool expanded)
{
    if (expanded)
        expanded_.insert(receipt);
    else
        expanded_.remove(receipt);
    if (const auto card = cardOf_.constFind(receipt); card != cardOf_.constEnd())
        list_->refreshRow(int(*card) + firstCardRow());
}

QWidget* ActivitySheet::card(const QUuid& receipt) const
{
    const auto card = cardOf_.constFind(receipt);
    return card == cardOf_.constEnd() ? nullptr : list_->rowWidget(int(*card) + firstCardRow());
}

// The list row of ordered_[0], or of the placeholder when there are no receipts. Add it to go from
// a place in ordered_ to a list row, and subtract it to go back.
int ActivitySheet::firstCardRow() const { return damaged_.empty() ? 1 : 2; }

QString ActivitySheet::damagedRowKey() const
{
    // Another set of damaged records is another row.
    QString key = damagedKey;
    // The line break closes each key, so that different sets do not run together: "a" and "bc"
    // would otherwise give the same text as "ab" and "c".
    for (const DamagedReceipt& record : damaged_)
        key += record.key + QLatin1Char('\n');
    return key;
}

QString ActivitySheet::damagedText(const std::vector<DamagedReceipt>& damaged)
{
    QString text = AppModel::damagedReceiptsText(qsizetype(damaged.size()));
    for (const DamagedReceipt& record : damaged)
        text += QStringLiteral("\n• ") + record.error.text();
    return text;
}

QString ActivitySheet::removalText(const std::vector<DamagedReceipt>& damaged)
{
    QString text = QStringLiteral("These operation records cannot be read. Removing them sets their contents aside in "
                                  "Dozi’s record store and changes no file; every other operation can be undone as "
                                  "before.\n");
    // Names the records by their keys, where damagedText() gives their errors.
    for (const DamagedReceipt& record : damaged)
        text += QStringLiteral("\n• ") + record.key;
    return text;
}

DamagedRecordsRow* ActivitySheet::damagedRow() const
{
    // Without damaged records row 1 is the first card or the placeholder, so the emptiness check
    // must come before the row is fetched.
    QWidget* row = damaged_.empty() ? nullptr : list_->rowWidget(1);
    return row ? row->findChild<DamagedRecordsRow*>() : nullptr;
}

FinderTrashHistorySection* ActivitySheet::history() const { return history_; }

QLabel* ActivitySheet::emptyTitle() const
{
    // With receipts present this row holds a card, and the result is null.
    QWidget* row = ordered_.empty() ? list_->rowWidget(firstCardRow()) : nullptr;
    return row ? row->findChild<QLabel*>(QStringLiteral("emptyTitle")) : nullptr;
}

int ActivitySheet::estimatedHeight(int index) const
{
    if (index == 0)
        return 60;
    if (index < firstCardRow())
        return 36 + 16 * int(damaged_.size());
    if (ordered_.empty())
        return 120;
    const OperationReceipt& receipt = *ordered_[size_t(index - firstCardRow())];
    // Follows the card's layout: 16 + 16 of margins, 24 for the header, a spacing of 10 and 18 for
    // the disclosure, 84 in all. A running receipt adds 40 and a message 26; with 20 items open,
    // 20 * 28 = 560 is cut to 320, which gives 470. Changes to the layout in ReceiptCard belong
    // here too.
    int height = 32 + 24 + 10 + 18;
    if (receipt.status == OperationStatus::queued || receipt.status == OperationStatus::running)
        height += 6 + 10 + 14 + 10;
    if (receipt.message)
        height += 10 + 16;
    // The cap is applied in size_t, before the conversion to int, so that a large item count is
    // cut to 320 first.
    if (expanded_.contains(receipt.id))
        height += int(std::min<size_t>(receipt.items.size() * 28, size_t(outcomesHeight)));
    return height;
}

QWidget* ActivitySheet::makeRow(int index, QWidget* parent)
{
    if (index == 0) {
        // The section is made once and handed out again on later requests, so the parent counts
        // only the first time.
        if (!history_)
            history_ = new FinderTrashHistorySection(app_, finderTrash_, parent);
        return history_;
    }
    if (index < firstCardRow())
        return makeDamagedRow(parent);
    if (ordered_.empty())
        return emptyPlaceholder(parent);
    auto* card = new ReceiptCard(this, parent);
    // The callbacks hold guarded pointers and test them at the click, because neither the model
    // nor the sheet is owned by the card.
    QPointer<AppModel> app = app_;
    card->onRecover = [app](const QUuid& id) {
        if (app)
            app->undo(id);
    };
    QPointer<ActivitySheet> self(this);
    card->onCancel = [self](const QUuid& id) {
        if (self)
            self->cancelOperation(id);
    };
    // The constructor leaves the card blank, so it is filled here before the list receives it.
    updateRow(index, card);
    return card;
}

void ActivitySheet::updateRow(int index, QWidget* row)
{
    if (index < firstCardRow() || ordered_.empty())
        return;
    // A row of another kind is left untouched rather than miscast.
    auto* card = dynamic_cast<ReceiptCard*>(row);
    if (!card)
        return;
    const SharedReceipt& receipt = ordered_[size_t(index - firstCardRow())];
    // Either kind of work disables the undo button on the cards, not only on the one that is
    // running; redrawCards() repeats this when the state changes.
    const bool busy = (app_ && app_->isOperating()) || (observedTrash_ && observedTrash_->isWorking());
    // When the model is gone, the progress is worked out from the receipt alone.
    card->show(receipt, app_ ? app_->ledger().progress(*receipt) : OperationProgress::of(*receipt),
               expanded_.contains(receipt->id), !busy);
}

QWidget* ActivitySheet::makeDamagedRow(QWidget* parent)
{
    // Said where the receipts are listed; every other receipt is listed and undone as before.
    auto* card = new SheetCard(parent);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 12, 16, 12);
    auto* row = new DamagedRecordsRow(QStringLiteral("Damaged operation records"), card);
    row->setText(damagedText(damaged_));
    // A copy, so the removal text keeps naming the records this row was made for, even if damaged_
    // is replaced later.
    const std::vector<DamagedReceipt> damaged = damaged_;
    row->removalText = [damaged] { return removalText(damaged); };
    QPointer<AppModel> app = app_;
    row->remove = [app] {
        if (app)
            (void)app->removeDamagedReceipts();
    };
    layout->addWidget(row);
    return card;
}

// Called by ReceiptCard::showItem() for staging and recovery locations. The returned box belongs
// to the entry's body and is also the context of the click connections, so they end when the entry
// is rebuilt.
QWidget* ActivitySheet::recoveryLocation(const QString& label, const QUrl& url, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* lines = new QVBoxLayout(box);
    lines->setContentsMargins(0, 5, 0, 5);
    lines->setSpacing(5);
    lines->addWidget(SheetStyle::label(label, 11, QFont::DemiBold, Colour::ink, box));
    lines->addWidget(selectable(SheetStyle::label(pathOf(url), 11, QFont::Normal, Colour::secondaryInk, box)));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    QPushButton* revealButton = SheetStyle::button(SheetStrings::reveal, box);
    revealButton->setFont(SheetStyle::font(11));
    revealButton->setAccessibleName(SheetStrings::reveal);
    // Asked in the item's lane (it may be on a mount that stopped answering, and rows are
    // made again as they scroll into view): the button waits disabled until the answer comes.
    revealButton->setEnabled(false);
    // The URL is captured by value and exists() needs no sheet, so the answer may arrive after the
    // row has gone; the pointer is therefore tested before the button is enabled.
    whenFinished(runInLane(url, [url] { return exists(url); }), revealButton,
                 [button = QPointer<QPushButton>(revealButton)](bool present) {
                     if (button)
                         button->setEnabled(present);
                 });
    QPushButton* open = SheetStyle::button(SheetStrings::openFolder, box);
    open->setFont(SheetStyle::font(11));
    open->setAccessibleName(SheetStrings::openFolder);
    buttons->addWidget(revealButton);
    buttons->addWidget(open);
    buttons->addStretch(1);
    lines->addLayout(buttons);
    QPointer<ActivitySheet> self(this);
    connect(revealButton, &QPushButton::clicked, box, [self, url] {
        if (self && self->reveal)
            self->reveal(url);
    });
    QPointer<AppModel> app = app_;
    connect(open, &QPushButton::clicked, box, [app, url] {
        if (!app)
            return;
        // The folder is worked out before the sheet is closed, and app is tested again afterwards,
        // because setSheet() may set off other code before open() is reached.
        const QUrl parentFolder = parentUrl(url);
        app->setSheet(std::nullopt);
        if (app)
            app->open(parentFolder);
    });
    return box;
}

} // namespace dozi
