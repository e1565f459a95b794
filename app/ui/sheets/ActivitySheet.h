#pragma once

#include "engine/OperationHistory.h"
#include "operations/OperationProgress.h"
#include "operations/OperationReceipt.h"
#include "state/commands/ReceiptLedger.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <functional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace dozi {

class AppModel;
class DamagedRecordsRow;
class FinderTrashController;
class FinderTrashHistorySection;
class LazyRowList;

// The window's "Activity & Recovery" sheet: every receipt of the window's model as a card,
// latest first, with progress, item outcomes and the recovery locations; undo, unqueue or
// stop from a card, and the system hand-off history above them. A streamed receipt redraws its
// own card from the progress it brings; item outcomes are a list of their own that makes
// entries only for the items in view, so following an operation of any size costs the same.
class ActivitySheet : public QWidget {
    Q_OBJECT

public:
    ActivitySheet(AppModel* app, FinderTrashController* finderTrash, QWidget* parent = nullptr);

    FinderTrashController* finderTrash() const { return finderTrash_; }

    using SharedReceipt = std::shared_ptr<const OperationReceipt>;
    // The receipts in card order: by start time, latest first, equal times in the model's order.
    static std::vector<SharedReceipt> ordered(std::vector<SharedReceipt> receipts);
    static QString statusSymbol(OperationStatus status);
    static QString statusWord(OperationStatus status);
    static QString itemWord(OperationItemStatus status);
    static QString itemName(const OperationItemResult& item);
    // Items not pending, and the bar's total (1 for a receipt without items).
    static int processedCount(const OperationProgress& progress);
    static int progressTotal(const OperationProgress& progress);
    // "Waiting in queue", "Current: " + the first pending item's name, or nothing.
    static QString progressDetail(const OperationReceipt& receipt, const OperationProgress& progress);
    // Whether an item exists at the path, without following a last link.
    static bool exists(const QUrl& url);
    // What the row of damaged records says (each named), and what removing them asks.
    static QString damagedText(const std::vector<DamagedReceipt>& damaged);
    static QString removalText(const std::vector<DamagedReceipt>& damaged);

    // The view of one staging or recovery location: label, path, and its two buttons.
    QWidget* recoveryLocation(const QString& label, const QUrl& url, QWidget* parent);

    void setExpanded(const QUuid& receipt, bool expanded);
    bool expanded(const QUuid& receipt) const { return expanded_.contains(receipt); }
    // The card of a receipt while it is in view (built lazily).
    QWidget* card(const QUuid& receipt) const;
    LazyRowList* list() const { return list_; }
    FinderTrashHistorySection* history() const;
    QLabel* emptyTitle() const;
    // The row of receipt records that cannot be read, while there are any and it is in view.
    DamagedRecordsRow* damagedRow() const;
    QPushButton* footerButton() const { return footerButton_; }
    QLabel* footerNote() const { return footerNote_; }
    QWidget* footerSpinner() const { return footerSpinner_; }

    // Where Reveal sends an item (the desktop's file manager by default).
    std::function<void(const QUrl& item)> reveal;

private:
    void reload();
    void follow(const ReceiptLedger::Change& change);
    void showFooter();
    void redrawCards();
    QWidget* makeRow(int index, QWidget* parent);
    QWidget* makeDamagedRow(QWidget* parent);
    // The list's rows: the hand-off history, the damaged records when there are any, then
    // the cards (or the empty placeholder).
    int firstCardRow() const;
    QString damagedRowKey() const;
    void updateRow(int index, QWidget* row);
    int estimatedHeight(int index) const;
    void cancelOperation(const std::optional<QUuid>& id);

    QPointer<AppModel> app_;
    FinderTrashController* finderTrash_;
    QPointer<FinderTrashController> observedTrash_;
    std::vector<SharedReceipt> ordered_;
    QHash<QUuid, size_t> cardOf_;  // index in ordered_
    std::vector<DamagedReceipt> damaged_;
    QSet<QUuid> expanded_;
    LazyRowList* list_;
    QPushButton* footerButton_;
    QLabel* footerNote_;
    QWidget* footerSpinner_;
    QPointer<FinderTrashHistorySection> history_;
};

} // namespace dozi
