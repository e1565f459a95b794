#pragma once

#include "common/CancellationFlag.h"
#include "common/Result.h"
#include "engine/OperationCancellationToken.h"
#include "engine/OperationExecution.h"
#include "engine/OperationHistory.h"
#include "engine/OperationItemWork.h"
#include "engine/OperationReceiptStream.h"
#include "engine/ReceiptJournal.h"
#include "engine/UnansweredItem.h"
#include "operations/FileFingerprint.h"
#include "operations/FileOperationPlan.h"
#include "operations/OperationReceipt.h"
#include "operations/OperationTrashProvider.h"
#include "operations/SystemOperationReceipt.h"
#include "platform/UniqueFd.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QPromise>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QUuid>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

namespace dozi {

class ItemRecording;
class ItemThread;
class SQLiteStore;

// The one file operation service of the process. At most one operation, undo,
// maintenance lease or lease reconciliation holds the turn and may change files;
// admitted operations take it first in, first out. Every receipt write goes to the
// journal in the record store and, for operation receipts, to each live update stream.
//
// One process owns a data folder's journal at a time: before an engine first reads or
// writes a receipt it takes an exclusive lock (flock) on "Dozi.lock" beside the database
// and keeps it for its whole life, so that a receipt not active in this process is active
// nowhere. Another process's engine waits for it for a while, then refuses with
// "Another Dozi process is using this data folder.". (The application builds one engine;
// engines of one process share the lock.)
//
// Every call is synchronous and thread-safe. State is guarded by one mutex that is never
// held across a store call, the per-item work or a wait: a caller that waits (for its
// turn, for the reconciliation, for a write of the receipt it reads) blocks its own
// thread and lets every other call run. Callers that must not block run calls through
// `run`, on the engine's own threads, never on Qt's global pool.
//
// An operation's items are worked on by a thread of the operation's own while the engine
// waits. A stop waits for the item at most the stop wait; when a file system the item lies on
// has not answered by then, the item is left to its thread (which changes nothing more once
// its call returns) and the operation ends: as stopped when the item had changed nothing the
// user sees, as interrupted when it had begun such a change, which may still complete. Either
// way its receipt names the item and the mount. An undo's items run the same way: one left
// before its first change stays as it was and the undo ends as a stopped one; one left in the
// middle of a change ends the undo as one the process left, for the next undo to revalidate.
class FileOperationEngine {
public:
    // `execution` comes from the layer above (OperationPerformer::execution() in the
    // application): the engine plans and runs items only through it.
    FileOperationEngine(std::shared_ptr<SQLiteStore> store, std::shared_ptr<OperationTrashProvider> trashProvider,
                        OperationExecution execution);
    // Stops what still waits: parked operations end as cancelled before starting, a
    // running one is asked to stop; then waits for the engine's own threads.
    ~FileOperationEngine();
    FileOperationEngine(const FileOperationEngine&) = delete;
    FileOperationEngine& operator=(const FileOperationEngine&) = delete;

    static inline const QString prefix = QStringLiteral("operations/");
    static inline const QString externalPrefix = QStringLiteral("systemOperations/");

    // A new live stream of operation receipt writes.
    std::unique_ptr<OperationReceiptStream> updates();
    // Asks the operation with this id, or the turn holder when absent, to stop.
    void cancel(const std::optional<QUuid>& id = std::nullopt);
    // Whether anything holds or waits for the turn; true when the lease reconciliation fails.
    bool hasActiveOperation();
    // The same question, with the reconciliation's failure returned as it is rather than
    // counted as active: the quit check tells the two apart.
    Result<bool> activeOperation();
    // The running operation's item while a file system it lies on does not answer: those file
    // systems are asked, and waited for at most the stop wait. Nothing while none holds an
    // item up.
    std::optional<UnansweredItem> unansweredItem();
    // Stops every operation (the queued ones end cancelled before starting, the one holding the
    // turn is asked to stop), then waits until nothing holds or waits for the turn, at most
    // `limit`: whether that came.
    bool stopAllAndWait(std::chrono::milliseconds limit);

    // How long a stop waits for an item before it leaves one whose file system does not answer.
    static constexpr std::chrono::milliseconds defaultStopWait{3000};
    void setStopWait(std::chrono::milliseconds wait);
    std::chrono::milliseconds stopWait() const;

    // A validated plan for a request, with a fresh id; nothing changes on disk. A list of
    // sources moved in is let go as soon as the plan holds them (200,000 URLs are some 50 MB).
    Result<FileOperationPlan> plan(OperationKind kind, QList<QUrl> sources,
                                   const std::optional<QUrl>& destination, const std::optional<QString>& newName,
                                   CollisionPolicy collision, const QStringList& tags);
    // The fingerprint of the item a URL names once normalised.
    Result<FileFingerprint> fingerprint(const QUrl& url);

    // Runs one plan; returns its final receipt. Item failures are recorded, not returned.
    Result<OperationReceipt> execute(const FileOperationPlan& plan);
    // Replaces the work run for each item not skipped (the one `execution` brought).
    void setItemWork(OperationItemWork work);
    // The final message of a receipt: what its items came to, by status.
    static QString summary(const OperationReceipt& receipt);

    // Reverses what a recorded operation did, last item first, where each result is still
    // as recorded; runs at once or is refused as busy, never queues.
    Result<OperationReceipt> undo(const QUuid& id);

    // Test seam: told each operation receipt once its write is saved, on the writing
    // thread and with no engine lock held. The crash tests stop the process here.
    using JournalObserver = std::function<void(const OperationReceipt&)>;
    void setJournalObserver(JournalObserver observer);
    // Test seam: told each item of an undo once its reversal has run, before its outcome is
    // recorded, on the undoing thread with no engine lock held.
    using UndoItemObserver = std::function<void(const OperationItemResult&)>;
    void setUndoItemObserver(UndoItemObserver observer);
    // Test seam: told where each rename of an undo put an item (back at its source, at the
    // undo staging name, in the Trash) once it is made, before anything else, on the thread the
    // item is worked on with no engine lock held. The crash tests stop the process here.
    using UndoMoveObserver = std::function<void(const QUrl& movedTo)>;
    void setUndoMoveObserver(UndoMoveObserver observer);

    // Every operation receipt, newest first; receipts an earlier run left queued or
    // running come back (and are written back) as interrupted. A record that cannot be
    // read fails the whole call with its error (the first in key order).
    Result<std::vector<OperationReceipt>> history();
    // The same, with every record that cannot be read named beside the receipts that can:
    // one damaged record hides no other receipt. Only a store that cannot be read, or a
    // repair that cannot be written, fails it.
    Result<OperationHistory> readableHistory();
    // A receipt record that cannot be read, set aside with its items and their bytes
    // unchanged (under the store's damaged prefix): the journal then reads, lists and undoes
    // every other receipt as before. Nothing happens to a record that reads after all.
    Status setAsideDamagedReceipt(const QString& key);
    // The same history (the same receipts in the same order, the same repairs and, on a
    // damaged journal, the same error) handed to `receive` one receipt at a time, so that
    // memory stays flat however long it is: for callers that print or export it. Receipt
    // records are read first, each receipt's items only when its turn comes. A failure,
    // or one `receive` returns, ends the reading; receipts handed over before it are to
    // be dropped.
    using ReceiptReceiver = std::function<Status(OperationReceipt&&)>;
    Status readHistory(const ReceiptReceiver& receive);

    // External maintenance leases: the one exclusive hand-off to the desktop. A caller
    // that gives up while the pending receipt is written gets Error::cancelled() and the
    // receipt is closed with the cancelled outcome.
    Result<QUuid> beginExternalMaintenance(const QString& label, const CancellationFlag& caller = CancellationFlag());
    Status endExternalMaintenance(const QUuid& token, const QString& outcome);
    Result<std::optional<SystemOperationReceipt>> activeExternalMaintenance();
    Result<std::vector<SystemOperationReceipt>> externalHistory();

    // Runs `work` on one of the engine's own threads. A call that waits there for its
    // turn occupies that thread only, so listings and searches on their pools never
    // queue behind file operations.
    template <typename F>
    auto run(F work) -> QFuture<std::invoke_result_t<F>>
    {
        using T = std::invoke_result_t<F>;
        auto promise = std::make_shared<QPromise<T>>();
        QFuture<T> future = promise->future();
        promise->start();
        threads_.start([promise, work = std::move(work)]() mutable {
            if constexpr (std::is_void_v<T>) {
                work();
            } else {
                promise->addResult(work());
            }
            promise->finish();
        });
        return future;
    }

    // How long a call waits for another process's engine to let go of the data folder.
    static constexpr std::chrono::milliseconds defaultJournalLockWait{10000};
    void setJournalLockWait(std::chrono::milliseconds wait);

    // Fixed texts.
    static const QString journalInUseText;
    static const QString interruptedMessage;
    static const QString undoInterruptedMessage;
    static const QString nothingRestoredMessage;
    static const QString reviewOutcome;
    static const QString cancelledOutcome;
    static const QString cancelledBeforeStartMessage;
    static const QString checkpointMessage;
    static const QString undoInProgressMessage;
    static const QString undoStoppedMessage;
    static const QString undoPreservedMessage;
    static const QString undoCompletedMessage;
    static const QString undoItemStoppedText;
    // The receipt's message names an item left waiting on a mount; the item's error says what
    // became of it.
    static QString leftNote(const QString& item, const QString& mountPoint);
    static QString leftUnchangedText(const QString& mountPoint, bool staged);
    static QString leftChangingText(const QString& mountPoint);

private:
    friend class FileOperationEngineProbe;  // tests reach the turn and journal steps

    enum class MaintenancePhase { preparing, leased, ending };
    enum class MaintenanceRecoveryState { unloaded, loading, loaded };

    struct TurnWaiter;
    struct RecoveryAttempt;
    struct Observers;
    // The item whose work is running, for the quit's question.
    struct RunningItem {
        QUuid operation;
        quint64 serial = 0;
        QString name;
        QList<QByteArray> paths;
    };
    // An item a stop gave up waiting for: the mount that did not answer, and whether the item had
    // begun a change the user sees.
    struct LeftItem {
        QString mountPoint;
        bool changed = false;
    };
    // What one item's reversal came to: its outcome, and the undo staging location it recorded.
    struct RevertedItem {
        Result<std::optional<QUrl>> reverted;
        std::optional<QUrl> stagingURL;
    };

    // --- Turn (all *Locked functions expect mutex_ held) ---
    // Reserves a plan and appends it to the queue; false when it is already reserved.
    bool reservePlan(const QUuid& id);
    // True once the plan holds the turn; false when it was cancelled while queued.
    bool waitForTurn(const QUuid& id);
    void advanceQueue();
    void advanceQueueLocked();
    void releaseTurn(const QUuid& id);
    void releaseTurnLocked(const QUuid& id);
    // The turn for an undo: taken only when nothing holds, waits for or has reserved it.
    Result<std::shared_ptr<OperationCancellationToken>> takeIdleTurn(const QUuid& id);
    bool busyLocked() const;

    // --- Journal ---
    // Takes the data folder's lock once; every call that reads or writes a receipt first.
    Status ownJournal();
    size_t streamCount() const;
    Status persist(const OperationReceipt& receipt, SQLiteStore::Flush flush = SQLiteStore::Flush::atCommit);
    Status persistExternal(const SystemOperationReceipt& receipt);
    template <typename R>
    Status journalWrite(const R& receipt, const QString& key, SQLiteStore::Flush flush);
    template <typename R>
    Result<std::optional<R>> stableRead(const QString& key, const QString& prefixText, const QString& invalidKeyText,
                                        const std::function<Result<std::optional<R>>(const QUuid&)>& load,
                                        quint64* readVersion = nullptr);
    // `readVersion`, when given, receives the count of the receipt's writes the read is as of.
    Result<std::optional<OperationReceipt>> stableHistoryReceipt(const QString& key, quint64* readVersion = nullptr);
    // The same, with a record that cannot be read as the inner error.
    Result<std::optional<Result<OperationReceipt>>> stableHistoryRecord(const QString& key,
                                                                        quint64* readVersion = nullptr);
    // Where every receipt's writes stood at one moment: a receipt read after it is as it
    // was then when no write of it was pending then and none has begun since.
    struct WriteMark {
        QHash<QUuid, quint64> versions;
        QSet<QUuid> pending;
    };
    WriteMark markWrites();
    bool unwrittenSince(const WriteMark& mark, const QUuid& id);
    Result<std::optional<SystemOperationReceipt>> stableExternalHistoryReceipt(const QString& key);

    // --- History ---
    // The error history() gives, in place of `found` met by a reading in another order.
    Status historyFailure(const Error& found);
    // A receipt an earlier run left queued or running is written back as interrupted.
    // `version`: the count of its writes the receipt was read as of. One written since was in
    // use meanwhile, and is read again instead.
    Status repairIfStray(const QString& key, OperationReceipt& receipt, quint64 version);
    // Ends a receipt that no one holds any more (left queued, running or in an undo by an
    // earlier run): tidies what it left on disk, ends it as recorded, and writes it.
    Status endStray(OperationReceipt& receipt);
    // What such a receipt and earlier undos left on disk: reversals not recorded yet, Trash
    // records of items put back or never moved. Nothing more once `left` is set.
    static void tidyLeftOnDisk(OperationReceipt& receipt, OperationTrashProvider& trash,
                               const CancellationFlag& left = CancellationFlag());
    // Its status and message from what is recorded, asking no file system: interrupted, or
    // an undo's end as its items show.
    static void endStrayAsRecorded(OperationReceipt& receipt);

    // --- Running ---
    Result<OperationReceipt> runHoldingTurn(const FileOperationPlan& plan, OperationReceipt receipt);
    // One item's work on the operation's item thread: its outcome, or the item as left.
    std::variant<OperationItemOutcome, LeftItem> runItem(ItemThread& thread, const OperationItemWork& work,
                                                         const FileOperationPlan& plan, size_t index,
                                                         const std::optional<QUrl>& staging,
                                                         const std::shared_ptr<OperationCancellationToken>& token,
                                                         const std::shared_future<Status>& flushed, const QString& name);
    // Waits for the item thread's task; once a stop was asked, at most the stop wait for as long
    // as a file system at one of `paths` does not answer. Nothing once the task has ended.
    // What the work asks to have recorded (`recording`) is written meanwhile.
    std::optional<LeftItem> awaitItem(ItemThread& thread, OperationCancellationToken& token,
                                      const QList<QByteArray>& paths, ItemRecording* recording = nullptr);
    // An item left in the middle of a change: the operation ends as interrupted.
    Result<OperationReceipt> endInterruptedByItem(OperationReceipt receipt, size_t index, const LeftItem& left,
                                                  const QString& note);
    static QList<QByteArray> itemPaths(const std::optional<QUrl>& source, const std::optional<QUrl>& destination);
    static QString itemName(const std::optional<QUrl>& source, const std::optional<QUrl>& destination);
    void setRunningItem(const QUuid& operation, const QString& name, const QList<QByteArray>& paths);
    void clearRunningItem();
    Result<OperationReceipt> endCancelledBeforeStart(OperationReceipt receipt);
    // Brings the journal's committed writes to the disk on one of the engine's threads.
    std::shared_future<Status> flushStart();
    Error releasing(const QUuid& id, const Error& error);
    static OperationStatus finalStatus(const OperationReceipt& receipt);
    std::optional<QUrl> stagingLocation(const QUuid& planID, const FileOperationItem& item) const;
    static void mergeOutcome(OperationItemResult& result, const OperationItemOutcome& outcome);

    // --- Undo ---
    // Reverses one item result; the place in the Trash of a result moved there, or nothing.
    // Fails with the reason the item stays as it is. `placeInTrash` is told the place a
    // result is about to take in the Trash before it moves; its failure stops the move.
    // A result that an earlier undo reversed without recording it counts as reversed.
    // Its first change on disk begins only through the token's beginChange; work the engine stopped
    // waiting for changes nothing more.
    static Result<std::optional<QUrl>> revert(OperationKind kind, const OperationItemResult& item,
                                              OperationTrashProvider& trash,
                                              OperationCancellationToken& cancellation,
                                              const OperationTrashProvider::Ready& placeInTrash,
                                              const UndoMoveObserver& moved);
    // The reversal an earlier undo made on disk before it could record it (the process
    // stopped, or the journal could not be written), found by the result's identity where
    // the reversal puts it once it has left its recorded place: its place in the Trash, or
    // no location when it went back to its source. Trash records the reversal left behind
    // are removed, unless `left` is set. Nothing when the item was not reversed so.
    static std::optional<std::optional<QUrl>> reversedEarlier(OperationKind kind, const OperationItemResult& item,
                                                              const CancellationFlag& left = CancellationFlag());
    // Records every item of the receipt that reversedEarlier finds reversed.
    static void recordReversedEarlier(OperationReceipt& receipt, const CancellationFlag& left);
    // Removes the Trash records left of items the receipt records as restored out of the Trash.
    static void forgetRestoredTrashEntries(const OperationReceipt& receipt, const CancellationFlag& left);
    // tidyLeftOnDisk before an undo's first item, on its item thread: the receipt tidied, or
    // the tidying as a stop left it (the receipt then as it was read).
    std::optional<LeftItem> tidyBeforeUndo(ItemThread& thread, const std::shared_ptr<OperationCancellationToken>& token,
                                           OperationReceipt& receipt);
    // An undo stopped while it tidied: nothing was reversed.
    Result<OperationReceipt> endUndoLeftTidying(OperationReceipt receipt, const LeftItem& left);
    UndoItemObserver undoItemObserver() const;
    UndoMoveObserver undoMoveObserver() const;
    static QUrl undoStagingLocation(const OperationItemResult& item);
    // One item's reversal on the undo's item thread, as awaitItem waits for it: its outcome, or
    // the item as left. Where the work is about to put the item is handed to `record` first.
    std::variant<RevertedItem, LeftItem> revertItem(ItemThread& thread, const QUuid& id, OperationKind kind,
                                                    const OperationItemResult& item,
                                                    const std::shared_ptr<OperationCancellationToken>& token,
                                                    std::function<Status(const QUrl&)> record, const QString& name);
    // An undo whose item was left in the middle of a change: it ends as an undo the process left
    // would end at the next start, without asking any file system, and names the item and the mount.
    Result<OperationReceipt> endUndoLeftChanging(OperationReceipt receipt, size_t index, const LeftItem& left,
                                                 const QString& note);
    // The status of an undo that ended before its walk did, from what its items show.
    static void endUndoAsItemsShow(OperationReceipt& receipt);

    // --- Leases ---
    Status ensureExternalMaintenanceRecovered();
    Result<std::vector<SystemOperationReceipt>> reconcileExternalJournal();
    void finishMaintenanceTurnLocked(const QUuid& token);

    std::shared_ptr<SQLiteStore> store_;
    std::shared_ptr<OperationTrashProvider> trashProvider_;

    mutable std::mutex mutex_;
    std::optional<QUuid> activeID_;
    // The active operation once its end is written and streamed: it is only giving its turn
    // back, and an undo asked for at once waits for that (at most `endingTurnWait`).
    std::optional<QUuid> endingID_;
    static constexpr std::chrono::milliseconds endingTurnWait{5000};
    std::shared_ptr<OperationCancellationToken> activeCancellation_;
    std::optional<RunningItem> runningItem_;
    quint64 itemSerial_ = 0;
    std::chrono::milliseconds stopWait_ = defaultStopWait;
    std::condition_variable turnReleased_;
    QSet<QUuid> cancellations_;
    QSet<QUuid> reservedPlans_;
    QList<QUuid> waitingOrder_;
    QHash<QUuid, std::shared_ptr<TurnWaiter>> waitingTurns_;
    std::shared_ptr<Observers> progressObservers_;
    QHash<QUuid, quint64> receiptVersions_;
    // Writes in flight per receipt (a count, so overlapping writes of one receipt keep it
    // marked until the last ends).
    QHash<QUuid, int> pendingReceiptWrites_;
    std::condition_variable receiptWriteEnded_;
    OperationExecution execution_;  // planning and staging; the work is itemWork_
    OperationItemWork itemWork_;
    JournalObserver journalObserver_;
    UndoItemObserver undoItemObserver_;
    UndoMoveObserver undoMoveObserver_;
    ReceiptJournal journal_;

    std::optional<SystemOperationReceipt> maintenance_;
    std::optional<MaintenancePhase> maintenancePhase_;
    MaintenanceRecoveryState maintenanceRecoveryState_ = MaintenanceRecoveryState::unloaded;
    std::shared_ptr<RecoveryAttempt> maintenanceRecovery_;
    std::condition_variable maintenanceRecoveryEnded_;
    std::deque<SystemOperationReceipt> recoveredMaintenance_;

    std::mutex ownerMutex_;  // guards the two below; never held with mutex_
    std::shared_ptr<UniqueFd> journalLock_;  // shared by the engines of this process
    std::chrono::milliseconds journalLockWait_ = defaultJournalLockWait;

    bool closing_ = false;
    QThreadPool threads_;
};

} // namespace dozi
