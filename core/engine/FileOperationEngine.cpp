#include "engine/FileOperationEngine.h"

#include "common/CountText.h"
#include "common/FileUrl.h"
#include "common/JsonRecord.h"
#include "common/ListingWorkers.h"
#include "engine/ItemRecording.h"
#include "engine/ItemThread.h"
#include "engine/ReceiptChannel.h"
#include "listing/FileTagMetadata.h"
#include "operations/OperationFiles.h"
#include "platform/FileIdentity.h"
#include "platform/FileSystemProbe.h"
#include "platform/SystemTrashProvider.h"
#include "storage/SQLiteStore.h"

#include <QSet>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <list>
#include <map>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>

namespace dozi {

const QString FileOperationEngine::interruptedMessage = QStringLiteral(
    "Dozi stopped during this operation. Inspect source, destination and any staging location before creating a "
    "new operation. Nothing has been replayed.");

const QString FileOperationEngine::journalInUseText =
    QStringLiteral("Another Dozi process is using this data folder.");

const QString FileOperationEngine::undoInterruptedMessage =
    QStringLiteral("Dozi stopped while undoing this operation. Undo again to restore the remaining items.");
const QString FileOperationEngine::nothingRestoredMessage = QStringLiteral(
    "Nothing was restored: the undo stopped before it changed any item. Undo again to restore the items.");

const QString FileOperationEngine::reviewOutcome = QStringLiteral(
    "Dozi stopped or could not record the result of emptying the Trash. Check the Trash, then release the paused file "
    "operations. Empty Trash was not run again; this action cannot be undone by Dozi.");

const QString FileOperationEngine::cancelledOutcome =
    QStringLiteral("Cancelled before emptying the Trash began. Nothing was removed.");

const QString FileOperationEngine::cancelledBeforeStartMessage =
    QStringLiteral("Cancelled before starting. No files changed.");
const QString FileOperationEngine::checkpointMessage = QStringLiteral(
    "Cancelled at a safe checkpoint. The original and any recorded staging copy were preserved.");
const QString FileOperationEngine::undoInProgressMessage = QStringLiteral("Undo is in progress.");
const QString FileOperationEngine::undoStoppedMessage =
    QStringLiteral("Undo stopped at a safe checkpoint. Unfinished items were preserved.");
const QString FileOperationEngine::undoPreservedMessage =
    QStringLiteral("Some items changed or their original locations are occupied. Those items were preserved.");
const QString FileOperationEngine::undoCompletedMessage =
    QStringLiteral("Undo completed after revalidating the affected items.");
const QString FileOperationEngine::undoItemStoppedText =
    QStringLiteral("Undo stopped at a safe checkpoint. This item was preserved.");

QString FileOperationEngine::leftNote(const QString& item, const QString& mountPoint)
{
    return QStringLiteral("“%1” was left waiting on “%2”, which did not answer.").arg(item, mountPoint);
}

QString FileOperationEngine::leftUnchangedText(const QString& mountPoint, bool staged)
{
    QString text = QStringLiteral("Left waiting on “%1”, which did not answer. Nothing was changed.").arg(mountPoint);
    if (staged)
        text += QStringLiteral(" The staging location may hold part of a copy.");
    return text;
}

QString FileOperationEngine::leftChangingText(const QString& mountPoint)
{
    return QStringLiteral("Left waiting on “%1”, which did not answer, while this item was being changed. The change "
                          "may still complete when it answers: inspect the source, the destination and any staging "
                          "location.")
        .arg(mountPoint);
}

namespace {

const QString alreadyQueuedText = QStringLiteral("This operation is already queued or running.");
const QString alreadyRecordedText =
    QStringLiteral("This operation has already been recorded. Make a fresh preview before trying again.");
const QString labelText = QStringLiteral("Enter a short system operation label.");
const QString outcomeText = QStringLiteral("Record a short observed system outcome.");
const QString leaseNotActiveText = QStringLiteral("This system operation lease is not active or is already ending.");
const QString noItemWorkText = QStringLiteral("This operation is not available.");
const QString cannotUndoText =
    QStringLiteral("This operation cannot be undone automatically. Review its recovery details.");
const QString resultChangedText = QStringLiteral("The result changed or is unavailable. Undo preserved it.");
const QString retainedChangedText =
    QStringLiteral("The retained original changed or is unavailable. Both copies were preserved.");
const QString occupiedText =
    QStringLiteral("The original location is occupied or unavailable. Undo preserved the result.");
const QString recoveryChangedText = QStringLiteral("The recovery copy changed or is no longer in Trash.");
const QString otherVolumeText = QStringLiteral(
    "Restoring this item now requires a transfer between volumes. Restore it from Trash or move it manually.");
const QString invalidJournalKeyText = QStringLiteral("An operation receipt has an invalid journal key.");
const QString renameStagingMissingText = QStringLiteral("The rename recovery location was not recorded.");

constexpr qsizetype labelLimit = 512;
constexpr qsizetype outcomeLimit = 4096;

// A caller's label or outcome: trimmed of white space and line breaks at both ends
// (QChar::isSpace covers the Unicode separators, tab, U+000A-U+000D and U+0085); then
// non-empty, at most `limit` UTF-8 bytes and free of NUL.
std::optional<QString> checkedText(const QString& text, qsizetype limit)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.contains(QChar(u'\0')) || trimmed.toUtf8().size() > limit)
        return std::nullopt;
    return trimmed;
}

// One unreadable record ends a history read: its error says which record it was.
Error namingRecord(const Error& error, const QString& key)
{
    if (error.text().contains(key))
        return error;
    return error.withText(error.text() + QStringLiteral(" Record: ") + key);
}

bool isFinal(OperationStatus status)
{
    return status != OperationStatus::queued && status != OperationStatus::running;
}

} // namespace

// A parked operation: resumed exactly once, with the turn (true) or cancelled (false).
struct FileOperationEngine::TurnWaiter {
    std::condition_variable resumedSignal;
    bool resumed = false;
    bool granted = false;

    void resume(bool withTurn)
    {
        resumed = true;
        granted = withTurn;
        resumedSignal.notify_one();
    }
};

// One run of the lease reconciliation; callers that arrive meanwhile wait for it.
struct FileOperationEngine::RecoveryAttempt {
    bool done = false;
    std::optional<Error> error;
};

// The live update streams. Held apart from the engine so that a stream that outlives
// the engine stops without touching it. Delivery happens with the engine's mutex held
// (so a receipt's versions reach every stream in order), then this mutex, then each
// channel's: never the other way round.
struct FileOperationEngine::Observers {
    std::mutex mutex;
    QHash<QUuid, std::shared_ptr<ReceiptChannel>> channels;
    // What was last delivered of the few receipts written most recently, most recent first:
    // the next write's progress is carried forward from it by the chunks that changed.
    static constexpr size_t receiptsFollowed = 8;
    std::list<ReceiptUpdate> delivered;

    void deliver(const std::shared_ptr<const OperationReceipt>& receipt)
    {
        std::lock_guard lock(mutex);
        if (channels.isEmpty()) {
            delivered.clear();
            return;
        }
        const ReceiptUpdate update{receipt, progressLocked(receipt)};
        for (const auto& channel : std::as_const(channels))
            channel->push(update);
    }

    OperationProgress progressLocked(const std::shared_ptr<const OperationReceipt>& receipt)
    {
        const auto last = std::find_if(delivered.begin(), delivered.end(), [&](const ReceiptUpdate& update) {
            return update.receipt->id == receipt->id;
        });
        OperationProgress progress;
        if (last == delivered.end()) {
            progress = OperationProgress::of(*receipt);
        } else {
            progress = last->progress.advanced(last->receipt->items, receipt->items);
            delivered.erase(last);
        }
        delivered.push_front(ReceiptUpdate{receipt, progress});
        if (delivered.size() > receiptsFollowed)
            delivered.pop_back();
        return progress;
    }

    void remove(const QUuid& key)
    {
        std::lock_guard lock(mutex);
        channels.remove(key);
    }

    size_t count()
    {
        std::lock_guard lock(mutex);
        return static_cast<size_t>(channels.size());
    }
};

FileOperationEngine::FileOperationEngine(std::shared_ptr<SQLiteStore> store,
                                         std::shared_ptr<OperationTrashProvider> trashProvider,
                                         OperationExecution execution)
    : store_(std::move(store)), trashProvider_(std::move(trashProvider)),
      progressObservers_(std::make_shared<Observers>()), execution_(std::move(execution)),
      itemWork_(std::move(execution_.work)), journal_(store_)
{
    // Each call waiting for its turn occupies one of these threads; they are created as
    // needed and expire when idle.
    threads_.setMaxThreadCount(std::numeric_limits<int>::max());
}

FileOperationEngine::~FileOperationEngine()
{
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        for (const auto& waiter : std::as_const(waitingTurns_))
            waiter->resume(false);
        waitingTurns_.clear();
        if (activeCancellation_)
            activeCancellation_->cancel();
    }
    threads_.waitForDone();
}

// MARK: - Turn

bool FileOperationEngine::reservePlan(const QUuid& id)
{
    std::lock_guard lock(mutex_);
    if (reservedPlans_.contains(id))
        return false;
    reservedPlans_.insert(id);
    waitingOrder_.append(id);
    return true;
}

bool FileOperationEngine::waitForTurn(const QUuid& id)
{
    std::unique_lock lock(mutex_);
    if (cancellations_.contains(id) || closing_) {
        waitingOrder_.removeAll(id);
        advanceQueueLocked();
        return false;
    }
    if (!activeID_ && !waitingOrder_.isEmpty() && waitingOrder_.first() == id) {
        waitingOrder_.removeFirst();
        activeID_ = id;
        return true;
    }
    auto waiter = std::make_shared<TurnWaiter>();
    // A second wait for the same plan replaces the first, which must not hang.
    if (auto earlier = waitingTurns_.take(id))
        earlier->resume(false);
    waitingTurns_.insert(id, waiter);
    advanceQueueLocked();
    waiter->resumedSignal.wait(lock, [&] { return waiter->resumed; });
    return waiter->granted;
}

void FileOperationEngine::advanceQueue()
{
    std::lock_guard lock(mutex_);
    advanceQueueLocked();
}

void FileOperationEngine::advanceQueueLocked()
{
    if (activeID_ || waitingOrder_.isEmpty())
        return;
    const QUuid first = waitingOrder_.first();
    // A plan still in admission has not parked yet: it takes the turn itself when it
    // arrives, and no later plan overtakes it.
    std::shared_ptr<TurnWaiter> waiter = waitingTurns_.take(first);
    if (!waiter)
        return;
    waitingOrder_.removeFirst();
    activeID_ = first;
    waiter->resume(true);
}

void FileOperationEngine::releaseTurn(const QUuid& id)
{
    std::lock_guard lock(mutex_);
    releaseTurnLocked(id);
}

void FileOperationEngine::releaseTurnLocked(const QUuid& id)
{
    if (activeID_ == id) {
        activeID_.reset();
        activeCancellation_.reset();
    }
    if (endingID_ == id)
        endingID_.reset();
    cancellations_.remove(id);
    reservedPlans_.remove(id);
    waitingOrder_.removeAll(id);
    advanceQueueLocked();
    turnReleased_.notify_all();
}

bool FileOperationEngine::busyLocked() const
{
    return activeID_.has_value() || !reservedPlans_.isEmpty() || !waitingOrder_.isEmpty();
}

Result<std::shared_ptr<OperationCancellationToken>> FileOperationEngine::takeIdleTurn(const QUuid& id)
{
    std::unique_lock lock(mutex_);
    // A window shows an operation ended as soon as its end is written: Ctrl+Z pressed then
    // waits for the turn it is giving back instead of being told another one runs.
    turnReleased_.wait_for(lock, endingTurnWait, [this] { return !endingID_ || activeID_ != endingID_; });
    if (busyLocked())
        return Error::busy();
    auto token = std::make_shared<OperationCancellationToken>();
    if (cancellations_.contains(id))
        token->cancel();
    activeID_ = id;
    activeCancellation_ = token;
    return token;
}

void FileOperationEngine::cancel(const std::optional<QUuid>& id)
{
    std::lock_guard lock(mutex_);
    const std::optional<QUuid> target = id ? id : activeID_;
    if (!target)
        return;
    cancellations_.insert(*target);
    if (target == activeID_) {
        // The holder notices at its next checkpoint; a lease or the reconciliation has
        // no token and only the request is recorded.
        if (activeCancellation_)
            activeCancellation_->cancel();
        return;
    }
    waitingOrder_.removeAll(*target);
    if (auto waiter = waitingTurns_.take(*target))
        waiter->resume(false);
    advanceQueueLocked();
}

bool FileOperationEngine::hasActiveOperation()
{
    if (!ensureExternalMaintenanceRecovered().ok())
        return true;
    std::lock_guard lock(mutex_);
    return busyLocked();
}

Result<bool> FileOperationEngine::activeOperation()
{
    DOZI_TRY(ensureExternalMaintenanceRecovered());
    std::lock_guard lock(mutex_);
    return busyLocked();
}

void FileOperationEngine::setStopWait(std::chrono::milliseconds wait)
{
    std::lock_guard lock(mutex_);
    stopWait_ = wait;
}

std::chrono::milliseconds FileOperationEngine::stopWait() const
{
    std::lock_guard lock(mutex_);
    return stopWait_;
}

std::optional<UnansweredItem> FileOperationEngine::unansweredItem()
{
    std::optional<RunningItem> running;
    {
        std::lock_guard lock(mutex_);
        running = runningItem_;
    }
    if (!running)
        return std::nullopt;
    const FileSystemProbe probe(running->paths);
    const std::optional<QByteArray> unanswered = probe.unansweredAt(std::chrono::steady_clock::now() + stopWait());
    if (!unanswered)
        return std::nullopt;
    std::lock_guard lock(mutex_);
    // The item ended while its file systems were asked: it held nothing up after all.
    if (!runningItem_ || runningItem_->serial != running->serial)
        return std::nullopt;
    return UnansweredItem{running->operation, running->name, QString::fromUtf8(*unanswered)};
}

bool FileOperationEngine::stopAllAndWait(std::chrono::milliseconds limit)
{
    QList<QUuid> all;
    {
        std::lock_guard lock(mutex_);
        // The turn holder last: the queue must not hand the turn to a plan about to be stopped.
        all = QList<QUuid>(reservedPlans_.cbegin(), reservedPlans_.cend());
        if (activeID_) {
            all.removeAll(*activeID_);
            all.append(*activeID_);
        }
    }
    for (const QUuid& id : std::as_const(all))
        cancel(id);
    std::unique_lock lock(mutex_);
    return turnReleased_.wait_for(lock, limit, [&] { return !busyLocked(); });
}

// MARK: - Update streams

std::unique_ptr<OperationReceiptStream> FileOperationEngine::updates()
{
    const QUuid key = QUuid::createUuid();
    auto channel = std::make_shared<ReceiptChannel>();
    {
        std::lock_guard lock(progressObservers_->mutex);
        progressObservers_->channels.insert(key, channel);
    }
    std::weak_ptr<Observers> observers = progressObservers_;
    return std::make_unique<OperationReceiptStream>(channel, [observers, key] {
        if (auto alive = observers.lock())
            alive->remove(key);
    });
}

size_t FileOperationEngine::streamCount() const { return progressObservers_->count(); }

// MARK: - Journal

void FileOperationEngine::setJournalLockWait(std::chrono::milliseconds wait)
{
    std::lock_guard lock(ownerMutex_);
    journalLockWait_ = wait;
}

namespace {

// The data folders whose lock this process holds, by the lock file's identity: engines of
// one process share the lock (an flock held through one descriptor would block another
// descriptor of the same process), and it is let go when the last of them ends.
std::mutex heldLocksMutex;
std::map<std::pair<dev_t, ino_t>, std::weak_ptr<UniqueFd>> heldLocks;

Result<std::shared_ptr<UniqueFd>> lockDataFolder(const QByteArray& path, std::chrono::milliseconds wait)
{
    UniqueFd fd(::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0)
        return lastPosixError(QString::fromUtf8(path));
    std::lock_guard lock(heldLocksMutex);
    const std::pair<dev_t, ino_t> key{st.st_dev, st.st_ino};
    if (std::shared_ptr<UniqueFd> held = heldLocks[key].lock())
        return held;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return lastPosixError(QString::fromUtf8(path));
        if (std::chrono::steady_clock::now() >= deadline)
            return Error::unavailable(FileOperationEngine::journalInUseText);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    auto held = std::make_shared<UniqueFd>(std::move(fd));
    heldLocks[key] = held;
    return held;
}

} // namespace

Status FileOperationEngine::ownJournal()
{
    std::lock_guard lock(ownerMutex_);
    if (journalLock_)
        return {};
    const QByteArray path = pathBytes(childUrl(parentUrl(store_->url()), QStringLiteral("Dozi.lock")));
    Result<std::shared_ptr<UniqueFd>> held = lockDataFolder(path, journalLockWait_);
    if (!held.ok())
        return held.error();
    journalLock_ = std::move(held).value();
    return {};
}

template <typename R>
Status FileOperationEngine::journalWrite(const R& receipt, const QString& key, SQLiteStore::Flush flush)
{
    DOZI_TRY(ownJournal());
    quint64 version = 0;
    {
        std::lock_guard lock(mutex_);
        version = ++receiptVersions_[receipt.id];
        ++pendingReceiptWrites_[receipt.id];
    }
    Status saved;
    std::shared_ptr<const OperationReceipt> snapshot;
    if constexpr (std::is_same_v<R, OperationReceipt>) {
        // One immutable copy (sharing the items' chunks) is both what the journal compares
        // the next write with and what every stream receives.
        (void)key;
        snapshot = std::make_shared<const OperationReceipt>(receipt);
        saved = journal_.write(snapshot, flush);
    } else {
        saved = store_->save(receipt, key);
    }
    std::lock_guard lock(mutex_);
    // Only operation receipts are streamed. A write that a newer write of the same
    // receipt overtook while it waited for the store is not: no observer sees an older
    // state after a newer one.
    if (snapshot && saved.ok() && receiptVersions_.value(receipt.id) == version) {
        // An undo may write the end of the run it takes over and then go on with its own.
        if (activeID_ == receipt.id)
            endingID_ = isFinal(snapshot->status) ? activeID_ : std::nullopt;
        progressObservers_->deliver(snapshot);
    }
    if (--pendingReceiptWrites_[receipt.id] <= 0)
        pendingReceiptWrites_.remove(receipt.id);
    receiptWriteEnded_.notify_all();
    return saved;
}

Status FileOperationEngine::persist(const OperationReceipt& receipt, SQLiteStore::Flush flush)
{
    DOZI_TRY(journalWrite(receipt, prefix + uuidText(receipt.id), flush));
    JournalObserver observer;
    {
        std::lock_guard lock(mutex_);
        observer = journalObserver_;
    }
    if (observer)
        observer(receipt);
    return {};
}

void FileOperationEngine::setJournalObserver(JournalObserver observer)
{
    std::lock_guard lock(mutex_);
    journalObserver_ = std::move(observer);
}

void FileOperationEngine::setUndoItemObserver(UndoItemObserver observer)
{
    std::lock_guard lock(mutex_);
    undoItemObserver_ = std::move(observer);
}

FileOperationEngine::UndoItemObserver FileOperationEngine::undoItemObserver() const
{
    std::lock_guard lock(mutex_);
    return undoItemObserver_;
}

void FileOperationEngine::setUndoMoveObserver(UndoMoveObserver observer)
{
    std::lock_guard lock(mutex_);
    undoMoveObserver_ = std::move(observer);
}

FileOperationEngine::UndoMoveObserver FileOperationEngine::undoMoveObserver() const
{
    std::lock_guard lock(mutex_);
    return undoMoveObserver_;
}

Status FileOperationEngine::persistExternal(const SystemOperationReceipt& receipt)
{
    return journalWrite(receipt, externalPrefix + uuidText(receipt.id), SQLiteStore::Flush::atCommit);
}

template <typename R>
Result<std::optional<R>> FileOperationEngine::stableRead(const QString& key, const QString& prefixText,
                                                         const QString& invalidKeyText,
                                                         const std::function<Result<std::optional<R>>(const QUuid&)>& load,
                                                         quint64* readVersion)
{
    const std::optional<QUuid> id = parseUuid(key.mid(prefixText.size()));
    if (!id)
        return namingRecord(Error::persistence(invalidKeyText), key);
    for (;;) {
        quint64 version = 0;
        bool pendingBefore = false;
        {
            std::lock_guard lock(mutex_);
            version = receiptVersions_.value(*id);
            pendingBefore = pendingReceiptWrites_.contains(*id);
        }
        Result<std::optional<R>> loaded = load(*id);
        if (!loaded.ok())
            return namingRecord(loaded.error(), key);
        std::unique_lock lock(mutex_);
        const bool stable = !pendingBefore && receiptVersions_.value(*id) == version
            && !pendingReceiptWrites_.contains(*id);
        if (stable) {
            if (readVersion)
                *readVersion = version;
            return loaded;
        }
        // The read overlapped a write of this very receipt: read again once it has ended.
        receiptWriteEnded_.wait(lock, [&] { return !pendingReceiptWrites_.contains(*id); });
    }
}

Result<std::optional<OperationReceipt>> FileOperationEngine::stableHistoryReceipt(const QString& key,
                                                                                quint64* readVersion)
{
    Result<std::optional<Result<OperationReceipt>>> record = stableHistoryRecord(key, readVersion);
    if (!record.ok())
        return record.error();
    if (!record->has_value())
        return std::optional<OperationReceipt>();
    if (!(*record)->ok())
        return namingRecord((*record)->error(), key);
    return std::optional<OperationReceipt>(std::move(**record).value());
}

Result<std::optional<Result<OperationReceipt>>> FileOperationEngine::stableHistoryRecord(const QString& key,
                                                                                       quint64* readVersion)
{
    return stableRead<Result<OperationReceipt>>(
        key, prefix, invalidJournalKeyText, [&](const QUuid& id) { return journal_.readRecord(key, id); },
        readVersion);
}

Result<std::optional<SystemOperationReceipt>> FileOperationEngine::stableExternalHistoryReceipt(const QString& key)
{
    return stableRead<SystemOperationReceipt>(
        key, externalPrefix, QStringLiteral("A system receipt has an invalid journal key."),
        [&](const QUuid& id) -> Result<std::optional<SystemOperationReceipt>> {
            Result<std::optional<SystemOperationReceipt>> loaded = store_->load<SystemOperationReceipt>(key);
            if (loaded.ok() && loaded->has_value() && (*loaded)->id != id)
                return Error::persistence(QStringLiteral("A system receipt does not match its journal key."));
            return loaded;
        });
}

// MARK: - History

FileOperationEngine::WriteMark FileOperationEngine::markWrites()
{
    WriteMark mark;
    std::lock_guard lock(mutex_);
    mark.versions = receiptVersions_;
    for (auto it = pendingReceiptWrites_.cbegin(); it != pendingReceiptWrites_.cend(); ++it)
        mark.pending.insert(it.key());
    return mark;
}

bool FileOperationEngine::unwrittenSince(const WriteMark& mark, const QUuid& id)
{
    std::lock_guard lock(mutex_);
    return !mark.pending.contains(id) && !pendingReceiptWrites_.contains(id)
        && receiptVersions_.value(id) == mark.versions.value(id);
}

Status FileOperationEngine::repairIfStray(const QString& key, OperationReceipt& receipt, quint64 version)
{
    for (;;) {
        if (isFinal(receipt.status))
            return {};
        {
            // Consulted now, after the read, so a plan admitted meanwhile is never taken for
            // a leftover, nor one that ended meanwhile (its last write came after the read).
            std::lock_guard lock(mutex_);
            if (activeID_ == receipt.id || reservedPlans_.contains(receipt.id))
                return {};
            if (receiptVersions_.value(receipt.id) == version && !pendingReceiptWrites_.contains(receipt.id))
                break;
        }
        Result<std::optional<Result<OperationReceipt>>> again = stableHistoryRecord(key, &version);
        if (!again.ok())
            return again.error();
        // Gone or unreadable since: it was in use, not left over; it is shown as it was read.
        if (!again->has_value() || !(*again)->ok())
            return {};
        receipt = std::move(**again).value();
    }
    return endStray(receipt);
}

Status FileOperationEngine::endStray(OperationReceipt& receipt)
{
    tidyLeftOnDisk(receipt, *trashProvider_);
    endStrayAsRecorded(receipt);
    return persist(receipt);
}

Result<std::vector<OperationReceipt>> FileOperationEngine::history()
{
    Result<OperationHistory> read = readableHistory();
    if (!read.ok())
        return read.error();
    if (!read->damaged.empty())
        return read->damaged.front().error;
    return std::move(read->receipts);
}

Result<OperationHistory> FileOperationEngine::readableHistory()
{
    DOZI_TRY(ownJournal());
    // Every receipt is read at once, in one transaction. A receipt written while that
    // read ran (or still being written) is read again on its own, once its write ends.
    const WriteMark mark = markWrites();
    Result<std::vector<ReceiptJournal::Listed>> listed = journal_.readAll();
    if (!listed.ok())
        return listed.error();
    OperationHistory history;
    history.receipts.reserve(listed->size());
    for (ReceiptJournal::Listed& entry : *listed) {
        // A record that cannot be read is named, and kept out of the way of every other.
        const auto damaged = [&](const Error& error) {
            history.damaged.push_back(DamagedReceipt{entry.key, namingRecord(error, entry.key)});
        };
        if (entry.id.isNull()) {
            damaged(Error::persistence(invalidJournalKeyText));
            continue;
        }
        quint64 version = mark.versions.value(entry.id);
        if (!unwrittenSince(mark, entry.id)) {
            Result<std::optional<Result<OperationReceipt>>> again = stableHistoryRecord(entry.key, &version);
            if (!again.ok())
                return again.error();
            if (!again->has_value())
                continue;
            entry.receipt = std::move(**again);
        }
        if (!entry.receipt.ok()) {
            damaged(entry.receipt.error());
            continue;
        }
        DOZI_TRY(repairIfStray(entry.key, *entry.receipt, version));
        history.receipts.push_back(std::move(entry.receipt).value());
    }
    std::stable_sort(history.receipts.begin(), history.receipts.end(),
                     [](const OperationReceipt& a, const OperationReceipt& b) { return a.startedAt > b.startedAt; });
    return history;
}

Status FileOperationEngine::setAsideDamagedReceipt(const QString& key)
{
    DOZI_TRY(ownJournal());
    if (!key.startsWith(prefix))
        return {};
    Result<std::optional<QString>> moved = journal_.setAside(key);
    if (!moved.ok())
        return moved.error();
    return {};
}

Status FileOperationEngine::readHistory(const ReceiptReceiver& receive)
{
    DOZI_TRY(ownJournal());
    // The receipt records are read and checked in key order as history() reads them,
    // with its repairs; only then, newest first, each receipt's items. A receipt written
    // since the mark is read again whole and alone, once its write ends.
    const WriteMark mark = markWrites();
    Result<std::deque<ReceiptJournal::Head>> headsRead = journal_.readHeads();
    if (!headsRead.ok())
        return headsRead.error();
    std::deque<ReceiptJournal::Head>& heads = *headsRead;
    std::vector<size_t> order;  // the heads kept, by index
    order.reserve(heads.size());
    for (size_t i = 0; i < heads.size(); ++i) {
        ReceiptJournal::Head& head = heads[i];
        if (head.id.isNull())
            return historyFailure(namingRecord(Error::persistence(invalidJournalKeyText), head.key));
        const bool stable = unwrittenSince(mark, head.id);
        if (stable && !head.receipt.ok())
            return historyFailure(namingRecord(head.receipt.error(), head.key));
        // A receipt not yet final is read whole now: it may need repair, or be in use.
        quint64 version = mark.versions.value(head.id);
        if (!stable || !isFinal(head.receipt->status)) {
            Result<std::optional<OperationReceipt>> again = stableHistoryReceipt(head.key, &version);
            if (!again.ok())
                return historyFailure(again.error());
            if (!*again)
                continue;
            head.receipt = std::move(**again);
            head.complete = true;
        }
        if (head.complete)
            DOZI_TRY(repairIfStray(head.key, *head.receipt, version));
        order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return heads[a].receipt->startedAt > heads[b].receipt->startedAt; });

    // Items are read for a few receipts at a time, each window in one read: few
    // transactions, and memory that does not grow with the history. Kept small: the reads do
    // not get fewer with larger windows (each receipt's items are sought on their own), while
    // memory first touched is dear (the items are held as their text, ~900 bytes each).
    // Windows are read on several threads, each on a connection of its own, while the ones
    // read are passed on in order.
    constexpr size_t windowItems = 512;
    constexpr size_t windowReceipts = 32;
    struct Window {
        size_t start = 0;  // [start, end) of `order`
        size_t end = 0;
        std::vector<ReceiptJournal::ItemsWanted> wanted;
    };
    std::vector<Window> windows;
    for (size_t start = 0; start < order.size();) {
        Window window{start, start, {}};
        for (size_t items = 0; window.end < order.size() && items < windowItems && window.end - start < windowReceipts;
             ++window.end) {
            const ReceiptJournal::Head& head = heads[order[window.end]];
            if (head.complete)
                continue;
            window.wanted.push_back({head.id, head.itemRecords});
            items += head.itemRecords;
        }
        start = window.end;
        windows.push_back(std::move(window));
    }
    // Up to this many windows are read ahead of the one passed on, each into its own slot.
    const size_t ahead = std::min<size_t>(16, 2 * size_t(ListingWorkers::helperCount() + 1));
    using ItemsRead = Result<std::vector<Result<OperationItemList>>>;
    std::vector<std::optional<ItemsRead>> reads(ahead);
    std::vector<ReceiptJournal::ItemBlocks> blocks(ahead);
    const std::function<void(size_t)> readWindow = [&](size_t w) {
        reads[w % ahead] = journal_.readItems(windows[w].wanted, &blocks[w % ahead]);
    };
    ListingWorkers::Feed feed(readWindow, windows.size(), ListingWorkers::Grain::coarse);
    feed.offer(std::min(ahead, windows.size()));
    for (size_t w = 0; w < windows.size(); ++w) {
        feed.waitFor(w);
        ItemsRead itemsRead = std::move(*reads[w % ahead]);
        reads[w % ahead].reset();
        if (!itemsRead.ok())
            return itemsRead.error();
        const Window& window = windows[w];
        size_t next = 0;
        for (size_t i = window.start; i < window.end; ++i) {
            ReceiptJournal::Head& head = heads[order[i]];
            OperationReceipt receipt = std::move(*head.receipt);
            if (!head.complete) {
                Result<OperationItemList>& items = (*itemsRead)[next++];
                if (unwrittenSince(mark, head.id)) {
                    if (!items.ok())
                        return historyFailure(namingRecord(items.error(), head.key));
                    receipt.items = std::move(items).value();
                } else {
                    Result<std::optional<OperationReceipt>> again = stableHistoryReceipt(head.key);
                    if (!again.ok())
                        return historyFailure(again.error());
                    if (!*again)
                        continue;
                    receipt = std::move(**again);
                }
            }
            DOZI_TRY(receive(std::move(receipt)));
        }
        // Its slot is free once its receipts have been passed on: the window that takes it
        // can use the same memory again.
        feed.offer(std::min(w + 1 + ahead, windows.size()));
    }
    feed.finish();
    return {};
}

Status FileOperationEngine::historyFailure(const Error& found)
{
    // Receipts met newest first may meet a damaged one that history(), reading in key
    // order, does not meet first.
    Result<std::vector<OperationReceipt>> all = history();
    if (all.ok())
        return found;
    return all.error();
}

void FileOperationEngine::tidyLeftOnDisk(OperationReceipt& receipt, OperationTrashProvider& trash,
                                         const CancellationFlag& left)
{
    if (!isFinal(receipt.status)) {
        if (receipt.message == undoInProgressMessage) {
            // What the stopped undo reversed on disk is recorded now, before anything else can
            // move those items again.
            recordReversedEarlier(receipt, left);
        } else if (receipt.kind == OperationKind::trash) {
            // An item stopped between its Trash record and its move leaves a record of an item
            // the Trash does not hold; the provider removes it only where that is exactly the state.
            for (const OperationItemResult& item : std::as_const(receipt).items)
                if (item.status == OperationItemStatus::pending && item.source && !left.isCancelled())
                    (void)trash.discardUnfinishedEntry(*item.source);
        }
    }
    forgetRestoredTrashEntries(receipt, left);
}

void FileOperationEngine::endStrayAsRecorded(OperationReceipt& receipt)
{
    if (receipt.message == undoInProgressMessage) {
        endUndoAsItemsShow(receipt);
        return;
    }
    receipt.status = OperationStatus::interrupted;
    receipt.completedAt = Date::now();
    receipt.message = interruptedMessage;
}

void FileOperationEngine::endUndoAsItemsShow(OperationReceipt& receipt)
{
    // The operation as far as its items show, so that undo can go on with what is left.
    const auto any = [&](std::initializer_list<OperationItemStatus> statuses) {
        return std::any_of(receipt.items.cbegin(), receipt.items.cend(), [&](const OperationItemResult& item) {
            return std::find(statuses.begin(), statuses.end(), item.status) != statuses.end();
        });
    };
    const bool remaining = any({OperationItemStatus::succeeded, OperationItemStatus::copiedOriginalRetained});
    const bool reverted = any({OperationItemStatus::undone});
    receipt.completedAt = Date::now();
    if (!remaining && reverted) {
        receipt.status = OperationStatus::undone;
        receipt.message = undoCompletedMessage;
        return;
    }
    receipt.status = reverted ? OperationStatus::partial : finalStatus(receipt);
    receipt.message = reverted ? undoInterruptedMessage : nothingRestoredMessage;
}

// MARK: - Planning

Result<FileOperationPlan> FileOperationEngine::plan(OperationKind kind, QList<QUrl> sources,
                                                    const std::optional<QUrl>& destination,
                                                    const std::optional<QString>& newName, CollisionPolicy collision,
                                                    const QStringList& tags)
{
    if (!execution_.planning)
        return Error::unsupported(noItemWorkText);
    // Ids that sort by time keep a receipt's records beside those of the receipts made around
    // it: history, read newest first, then reads each page of the store once.
    return execution_.planning(timeOrderedUuid(Date::now()), kind, std::move(sources), destination, newName, collision, tags);
}

Result<FileFingerprint> FileOperationEngine::fingerprint(const QUrl& url)
{
    return OperationFiles::normalizedFingerprint(url);
}

// MARK: - Running

void FileOperationEngine::setItemWork(OperationItemWork work)
{
    std::lock_guard lock(mutex_);
    itemWork_ = std::move(work);
}

Error FileOperationEngine::releasing(const QUuid& id, const Error& error)
{
    releaseTurn(id);
    return error;
}

std::optional<QUrl> FileOperationEngine::stagingLocation(const QUuid& planID, const FileOperationItem& item) const
{
    // The same place the per-item work builds at, so the journal names what is really there.
    if (!execution_.staging)
        return std::nullopt;
    return execution_.staging(planID, item);
}

OperationStatus FileOperationEngine::finalStatus(const OperationReceipt& receipt)
{
    const auto any = [&](OperationItemStatus status) {
        return std::any_of(receipt.items.begin(), receipt.items.end(),
                           [&](const OperationItemResult& r) { return r.status == status; });
    };
    const bool allDone = std::all_of(receipt.items.begin(), receipt.items.end(), [](const OperationItemResult& r) {
        return r.status == OperationItemStatus::succeeded || r.status == OperationItemStatus::skipped;
    });
    if (allDone)
        return OperationStatus::completed;
    if (any(OperationItemStatus::succeeded) || any(OperationItemStatus::copiedOriginalRetained))
        return OperationStatus::partial;
    if (any(OperationItemStatus::cancelled))
        return OperationStatus::cancelled;
    return OperationStatus::failed;
}

QString FileOperationEngine::summary(const OperationReceipt& receipt)
{
    int succeeded = 0, skipped = 0, failed = 0, cancelled = 0, retained = 0;
    for (const OperationItemResult& result : receipt.items) {
        switch (result.status) {
        case OperationItemStatus::succeeded: ++succeeded; break;
        case OperationItemStatus::skipped: ++skipped; break;
        case OperationItemStatus::failed: ++failed; break;
        case OperationItemStatus::cancelled: ++cancelled; break;
        case OperationItemStatus::copiedOriginalRetained: ++retained; break;
        case OperationItemStatus::pending:
        case OperationItemStatus::undone: break;
        }
    }
    QString verb;
    switch (receipt.kind) {
    case OperationKind::copy: verb = QStringLiteral("Copied"); break;
    case OperationKind::move: verb = QStringLiteral("Moved"); break;
    case OperationKind::rename: verb = QStringLiteral("Renamed"); break;
    case OperationKind::duplicate: verb = QStringLiteral("Duplicated"); break;
    case OperationKind::trash: verb = QStringLiteral("Moved to Trash:"); break;
    case OperationKind::newFolder: verb = QStringLiteral("Created"); break;
    case OperationKind::alias: verb = QStringLiteral("Created links for"); break;
    case OperationKind::tags: verb = QStringLiteral("Tagged"); break;
    case OperationKind::compressZIP: verb = QStringLiteral("Compressed"); break;
    case OperationKind::extractZIP: verb = QStringLiteral("Extracted"); break;
    }
    QStringList parts;
    if (succeeded > 0)
        parts << verb + QLatin1Char(' ') + QString::number(succeeded)
                     + (succeeded == 1 ? QStringLiteral(" item.") : QStringLiteral(" items."));
    if (skipped > 0)
        parts << QStringLiteral("Skipped ") + QString::number(skipped) + QLatin1Char('.');
    if (failed > 0)
        parts << QStringLiteral("Failed: ") + QString::number(failed) + QStringLiteral(". Review Activity for details.");
    if (cancelled > 0)
        parts << QStringLiteral("Cancelled: ") + QString::number(cancelled) + QLatin1Char('.');
    if (retained > 0)
        parts << QStringLiteral("Created ") + QString::number(retained) + QStringLiteral(" verified ")
                     + (retained == 1 ? QStringLiteral("copy") : QStringLiteral("copies"))
                     + QStringLiteral("; originals retained after cancellation. Review Activity for details.");
    return parts.join(QLatin1Char(' '));
}

namespace {

void shareEqualTexts(SharedOptional<FileFingerprint>& after, const SharedOptional<FileFingerprint>& before)
{
    if (after && before)
        after.edit().shareTextsWith(*before);
}

// The URL, kept as the same storage as `field` when that already holds it (a copy's
// destination is the one planned).
void assignSharing(PackedUrl& field, const std::optional<QUrl>& url)
{
    PackedUrl packed(url);
    if (!(packed == field))
        field = std::move(packed);
}

// Whether the undo of this kind changes files only by moving results to the Trash (never
// moving anything back): revert does nothing else for it, and every such move waits for its
// place there to be on record.
bool resultsGoToTheTrash(OperationKind kind)
{
    switch (kind) {
    case OperationKind::copy:
    case OperationKind::duplicate:
    case OperationKind::newFolder:
    case OperationKind::alias:
    case OperationKind::compressZIP:
    case OperationKind::extractZIP:
        return true;
    case OperationKind::move:
    case OperationKind::rename:
    case OperationKind::trash:
    case OperationKind::tags:
        return false;
    }
    return false;
}

} // namespace

void FileOperationEngine::mergeOutcome(OperationItemResult& result, const OperationItemOutcome& outcome)
{
    if (const auto* performed = std::get_if<OperationItemPerformed>(&outcome)) {
        result.status = OperationItemStatus::succeeded;
        assignSharing(result.destination, performed->destination);
        result.recoveryURL = performed->recovery;
        result.after = performed->after;
        shareEqualTexts(result.after, result.before);
        result.stagingURL.reset();
        return;
    }
    const auto& failure = std::get<OperationItemFailure>(outcome);
    if (failure.error.isCancelled()) {
        result.status = OperationItemStatus::cancelled;
        result.error = checkpointMessage;
    } else {
        result.status = OperationItemStatus::failed;
        result.error = failure.error.text();
    }
    if (failure.outcome) {
        if (failure.retainedAfterCancel)
            result.status = OperationItemStatus::copiedOriginalRetained;
        assignSharing(result.destination, failure.outcome->destination);
        result.recoveryURL = failure.outcome->recovery;
        result.after = failure.outcome->after;
        shareEqualTexts(result.after, result.before);
    }
    // A staging location with nothing left there is no longer worth pointing at. Only a
    // missing entry proves that: one that cannot be inspected (EACCES, ELOOP...) stays.
    if (result.stagingURL) {
        const Result<struct stat> left = OperationFiles::info(*result.stagingURL);
        if (!left.ok() && (left.error().isPosix(ENOENT) || left.error().isPosix(ENOTDIR)))
            result.stagingURL.reset();
    }
}

Result<OperationReceipt> FileOperationEngine::execute(const FileOperationPlan& plan)
{
    DOZI_TRY(ownJournal());
    if (!reservePlan(plan.id))
        return Error::invalid(alreadyQueuedText);
    // From here the plan holds its place in the queue; every failure gives it back.
    if (Status recovered = ensureExternalMaintenanceRecovered(); !recovered.ok())
        return releasing(plan.id, recovered.error());
    Result<std::optional<OperationReceipt>> existing = journal_.read(prefix + uuidText(plan.id), plan.id);
    if (!existing.ok())
        return releasing(plan.id, existing.error());
    if (existing->has_value())
        return releasing(plan.id, Error::invalid(alreadyRecordedText));

    OperationReceipt receipt;
    receipt.id = plan.id;
    receipt.kind = plan.kind;
    receipt.status = OperationStatus::queued;
    for (const FileOperationItem& item : plan.items)
        receipt.items.push_back(OperationItemResult::pendingFor(item));
    receipt.startedAt = Date::now();
    receipt.message = QStringLiteral("Queued · waiting for earlier file operations.");
    if (Status written = persist(receipt); !written.ok())
        return releasing(plan.id, written.error());

    if (!waitForTurn(plan.id))
        return endCancelledBeforeStart(std::move(receipt));
    return runHoldingTurn(plan, std::move(receipt));
}

std::shared_future<Status> FileOperationEngine::flushStart()
{
    auto promise = std::make_shared<std::promise<Status>>();
    std::shared_future<Status> flushed = promise->get_future().share();
    threads_.start([store = store_, promise] { promise->set_value(store->flushCommitted()); });
    return flushed;
}

Result<OperationReceipt> FileOperationEngine::endCancelledBeforeStart(OperationReceipt receipt)
{
    receipt.status = OperationStatus::cancelled;
    for (OperationItemResult& result : receipt.items)
        result.status = OperationItemStatus::cancelled;
    receipt.completedAt = Date::now();
    receipt.message = cancelledBeforeStartMessage;
    if (Status written = persist(receipt); !written.ok())
        return releasing(receipt.id, written.error());
    releaseTurn(receipt.id);
    return receipt;
}

QList<QByteArray> FileOperationEngine::itemPaths(const std::optional<QUrl>& source,
                                                 const std::optional<QUrl>& destination)
{
    // The destination's folder first: where a copy or a move goes is what most often hangs.
    QList<QByteArray> paths;
    if (destination)
        paths << pathBytes(parentUrl(*destination));
    if (source)
        paths << pathBytes(*source);
    return paths;
}

QString FileOperationEngine::itemName(const std::optional<QUrl>& source, const std::optional<QUrl>& destination)
{
    return source ? urlName(*source) : destination ? urlName(*destination) : QStringLiteral("Item");
}

void FileOperationEngine::setRunningItem(const QUuid& operation, const QString& name, const QList<QByteArray>& paths)
{
    std::lock_guard lock(mutex_);
    runningItem_ = RunningItem{operation, ++itemSerial_, name, paths};
}

void FileOperationEngine::clearRunningItem()
{
    std::lock_guard lock(mutex_);
    runningItem_.reset();
}

std::optional<FileOperationEngine::LeftItem> FileOperationEngine::awaitItem(ItemThread& thread,
                                                                           OperationCancellationToken& token,
                                                                           const QList<QByteArray>& paths,
                                                                           ItemRecording* recording)
{
    const std::function<bool()> asked = [recording] { return recording && recording->asked(); };
    const auto answered = [recording] { return recording && recording->answer(); };
    for (;;) {
        if (thread.waitUntil(std::chrono::steady_clock::time_point::max(),
                             [&] { return token.isCancelled() || asked(); }))
            return std::nullopt;
        if (!answered())
            break;
    }
    // Stopped while the item runs. A live file system lets the item reach its next checkpoint,
    // however long that takes; one that does not answer within the bound has the item left.
    const std::chrono::milliseconds bound = stopWait();
    for (;;) {
        const FileSystemProbe probe(paths);
        const auto deadline = std::chrono::steady_clock::now() + bound;
        bool ended = false;
        while (!(ended = thread.waitUntil(deadline, asked)) && answered()) {
        }
        if (ended)
            return std::nullopt;
        const std::optional<QByteArray> unanswered = probe.unanswered();
        if (!unanswered)
            continue;
        const bool changed = token.drop();
        if (!thread.leave())
            return std::nullopt;  // it ended meanwhile after all
        return LeftItem{QString::fromUtf8(*unanswered), changed};
    }
}

std::variant<OperationItemOutcome, FileOperationEngine::LeftItem>
FileOperationEngine::runItem(ItemThread& thread, const OperationItemWork& work, const FileOperationPlan& plan,
                             size_t index, const std::optional<QUrl>& staging,
                             const std::shared_ptr<OperationCancellationToken>& token,
                             const std::shared_future<Status>& flushed, const QString& name)
{
    if (!work)
        return OperationItemOutcome(OperationItemFailure{Error::unsupported(noItemWorkText), std::nullopt, false});
    const FileOperationItem& item = plan.items[index];
    const QList<QByteArray> paths = itemPaths(item.source, item.destination);
    setRunningItem(plan.id, name, paths);
    token->beginItem();
    // The task owns everything the work reads: a thread left behind outlives this run, and
    // may outlive the engine.
    auto outcome = std::make_shared<std::optional<OperationItemOutcome>>();
    thread.start([outcome, work, kind = plan.kind, item, staging, tags = plan.tags, trash = trashProvider_, token,
                  flushed] {
        // Work left behind finds its start no longer good to build on: the Trash, which asks
        // just before it moves the item, moves nothing then.
        const auto recorded = [token, flushed]() -> Status {
            if (token->dropped().isCancelled())
                return Error::cancelled();
            return flushed.get();
        };
        const OperationItemStep step{kind, item, staging, tags, trash.get(), token, recorded};
        *outcome = work(step);
    });
    const std::optional<LeftItem> left = awaitItem(thread, *token, paths);
    clearRunningItem();
    if (left)
        return *left;
    return std::move(**outcome);
}

Result<OperationReceipt> FileOperationEngine::endInterruptedByItem(OperationReceipt receipt, size_t index,
                                                                   const LeftItem& left, const QString& note)
{
    // The item stays pending: what became of it is unknown until its file system answers.
    receipt.items[index].error = leftChangingText(left.mountPoint);
    for (size_t later = index + 1; later < receipt.items.size(); ++later)
        receipt.items[later].status = OperationItemStatus::cancelled;
    receipt.status = OperationStatus::interrupted;
    receipt.completedAt = Date::now();
    receipt.message = interruptedMessage + QLatin1Char(' ') + note;
    if (Status written = persist(receipt); !written.ok())
        return releasing(receipt.id, written.error());
    releaseTurn(receipt.id);
    return receipt;
}

Result<OperationReceipt> FileOperationEngine::runHoldingTurn(const FileOperationPlan& plan, OperationReceipt receipt)
{
    auto token = std::make_shared<OperationCancellationToken>();
    OperationItemWork work;
    {
        std::lock_guard lock(mutex_);
        if (cancellations_.contains(plan.id) || closing_)
            token->cancel();
        activeCancellation_ = token;
        work = itemWork_;
    }
    const QString count = QString::number(plan.items.size());
    receipt.status = OperationStatus::running;
    receipt.message = QStringLiteral("Starting ")
                      + countText(qint64(plan.items.size()), QStringLiteral("item"), QStringLiteral("items"))
                      + QLatin1Char('.');
    if (Status written = persist(receipt); !written.ok())
        return releasing(plan.id, written.error());

    // A write that records an item's outcome (or its skip) is always followed by another
    // write before any file changes: the next item's start, which the work waits for, or
    // the final write, which the caller waits for. It reaches the disk with that write,
    // so every change on disk and every result still comes after a flush of all writes
    // before it, at one flush per item.
    constexpr SQLiteStore::Flush followedByWrite = SQLiteStore::Flush::withNextSave;
    ItemThread thread;
    token->setWake(thread.waker());
    std::optional<QString> note;  // an item left on a mount that did not answer
    // Results are reached by index after every write: a write shares the items with the
    // journal and the streams, and a reference kept across it would change their copy.
    for (size_t i = 0; i < plan.items.size(); ++i) {
        const FileOperationItem& item = plan.items[i];
        if (token->isCancelled()) {
            for (size_t later = i; later < receipt.items.size(); ++later)
                receipt.items[later].status = OperationItemStatus::cancelled;
            break;
        }
        if (item.skipReason) {
            receipt.items[i].status = OperationItemStatus::skipped;
            receipt.items[i].error = item.skipReason;
            if (Status written = persist(receipt, followedByWrite); !written.ok())
                return releasing(plan.id, written.error());
            continue;
        }

        // The staging location is journalled before the work starts, so a run that
        // stops mid-item leaves the place of any partial copy on record.
        const std::optional<QUrl> staging = stagingLocation(plan.id, item);
        // Reached for writing only when it changes: a write shares the items with the journal,
        // and changing one copies its chunk, which the journal then compares item by item.
        if (std::as_const(receipt).items[i].stagingURL != staging)
            receipt.items[i].stagingURL = staging;
        const QString name = itemName(item.source, item.destination);
        receipt.message = QStringLiteral("Processing ") + QString::number(i + 1) + QStringLiteral(" of ") + count
            + QStringLiteral(" · ") + name;
        // Committed now, before the work begins; it reaches the disk on another thread while
        // the work does what changes nothing (revalidation, the Trash's record of the item),
        // and the work waits for it before its first change.
        if (Status written = persist(receipt, SQLiteStore::Flush::onRequest); !written.ok())
            return releasing(plan.id, written.error());
        const std::shared_future<Status> flushed = flushStart();

        const std::variant<OperationItemOutcome, LeftItem> ended =
            runItem(thread, work, plan, i, staging, token, flushed, name);
        if (const Status& onDisk = flushed.get(); !onDisk.ok())
            return releasing(plan.id, onDisk.error());
        if (const auto* left = std::get_if<LeftItem>(&ended)) {
            note = leftNote(name, left->mountPoint);
            if (left->changed)
                return endInterruptedByItem(std::move(receipt), i, *left, *note);
            // Stopped before any change the user sees, and fenced from making one: the staging
            // location stays recorded (asking its file system whether anything is there would wait).
            receipt.items[i].status = OperationItemStatus::cancelled;
            receipt.items[i].error = leftUnchangedText(left->mountPoint, staging.has_value());
        } else {
            mergeOutcome(receipt.items[i], std::get<OperationItemOutcome>(ended));
        }
        if (Status written = persist(receipt, followedByWrite); !written.ok())
            return releasing(plan.id, written.error());
    }

    receipt.status = finalStatus(receipt);
    receipt.completedAt = Date::now();
    receipt.message = summary(receipt);
    if (note)
        receipt.message = receipt.message->isEmpty() ? *note : *receipt.message + QLatin1Char(' ') + *note;
    if (Status written = persist(receipt); !written.ok())
        return releasing(plan.id, written.error());
    releaseTurn(plan.id);
    return receipt;
}

// MARK: - Undo

QUrl FileOperationEngine::undoStagingLocation(const OperationItemResult& item)
{
    return childUrl(parentUrl(*item.source), QStringLiteral(".dozi-undo-") + uuidText(item.id));
}

Result<OperationReceipt> FileOperationEngine::undo(const QUuid& id)
{
    DOZI_TRY(ownJournal());
    DOZI_TRY(ensureExternalMaintenanceRecovered());
    Result<std::shared_ptr<OperationCancellationToken>> taken = takeIdleTurn(id);
    if (!taken.ok())
        return taken.error();
    const std::shared_ptr<OperationCancellationToken> token = *taken;

    // Every item is read (the tidy, then the reversal): decoded as read, not beside its text.
    Result<std::optional<OperationReceipt>> loaded =
        journal_.read(prefix + uuidText(id), id, ReceiptJournal::ItemForm::decoded);
    if (!loaded.ok())
        return releasing(id, loaded.error());
    if (!loaded->has_value())
        return releasing(id, Error::missingReceipt());
    OperationReceipt receipt = std::move(**loaded);
    ItemThread thread;
    token->setWake(thread.waker());
    if (const std::optional<LeftItem> left = tidyBeforeUndo(thread, token, receipt))
        return endUndoLeftTidying(std::move(receipt), *left);
    // Left running by an undo whose journal write failed: nothing else holds it now, so it
    // ends as history would end it, and an undo stopped so goes on with what is left.
    if (!isFinal(receipt.status)) {
        endStrayAsRecorded(receipt);
        if (Status written = persist(receipt); !written.ok())
            return releasing(id, written.error());
        // Every item was found put back: the undo that stopped had done it all.
        if (receipt.status == OperationStatus::undone) {
            releaseTurn(id);
            return receipt;
        }
    }
    if (!receipt.canUndo())
        return releasing(id, Error::invalid(cannotUndoText));

    receipt.status = OperationStatus::running;
    receipt.message = undoInProgressMessage;
    if (Status written = persist(receipt); !written.ok())
        return releasing(id, written.error());

    // Where every change an undo of this kind makes to files waits for a write of its own
    // (the place in the Trash a result moves to, flushed at its commit), an item's outcome
    // reaches the disk with that next write, or with the final one: one flush per item, as
    // an operation makes. Any other kind flushes each outcome at once.
    const bool changesWaitForAWrite = resultsGoToTheTrash(receipt.kind);
    const SQLiteStore::Flush outcomeFlush =
        changesWaitForAWrite ? SQLiteStore::Flush::withNextSave : SQLiteStore::Flush::atCommit;
    bool outcomeUnflushed = false;
    bool preserved = false;
    std::optional<QString> note;  // an item left on a mount that did not answer
    for (size_t n = receipt.items.size(); n-- > 0;) {
        const OperationItemStatus status = std::as_const(receipt).items[n].status;
        if (status != OperationItemStatus::succeeded && status != OperationItemStatus::copiedOriginalRetained)
            continue;
        if (token->isCancelled()) {
            preserved = true;
            break;
        }
        // Where the work is about to put the item (the undo staging location, a place in the Trash)
        // is on record before it moves there, so that an undo stopped before the item's outcome
        // is recorded finds it there.
        const OperationItemResult item = std::as_const(receipt).items[n];
        std::optional<Error> unrecorded;
        const auto record = [&](const QUrl& place) -> Status {
            Status written;
            if (!place.isEmpty()) {
                receipt.items[n].stagingURL = place;
                written = persist(receipt);
            } else if (outcomeUnflushed) {
                written = store_->flushCommitted();
            }
            if (!written.ok())
                unrecorded = written.error();
            else
                outcomeUnflushed = false;
            return written;
        };
        const QString name = itemName(item.source, item.destination);
        const std::variant<RevertedItem, LeftItem> ended =
            revertItem(thread, id, receipt.kind, item, token, record, name);
        if (unrecorded)
            return releasing(id, *unrecorded);
        if (const auto* left = std::get_if<LeftItem>(&ended)) {
            note = leftNote(name, left->mountPoint);
            if (left->changed)
                return endUndoLeftChanging(std::move(receipt), n, *left, *note);
            // Fenced before its first change: the item stays as it was, to be undone again.
            receipt.items[n].error = leftUnchangedText(left->mountPoint, false);
            receipt.items[n].stagingURL = item.stagingURL;
            preserved = true;
        } else {
            const RevertedItem& done = std::get<RevertedItem>(ended);
            if (UndoItemObserver observer = undoItemObserver(); observer)
                observer(item);
            OperationItemResult& result = receipt.items[n];
            if (done.reverted.ok()) {
                result.status = OperationItemStatus::undone;
                result.error.reset();
                result.stagingURL.reset();
                if (*done.reverted)
                    result.recoveryURL = **done.reverted;
            } else {
                result.error =
                    done.reverted.error().isCancelled() ? undoItemStoppedText : done.reverted.error().text();
                result.stagingURL = done.stagingURL;
                preserved = true;
            }
        }
        if (Status written = persist(receipt, outcomeFlush); !written.ok())
            return releasing(id, written.error());
        outcomeUnflushed = changesWaitForAWrite;
    }

    receipt.status = preserved ? OperationStatus::partial : OperationStatus::undone;
    receipt.completedAt = Date::now();
    receipt.message = token->isCancelled() ? undoStoppedMessage
        : preserved                        ? undoPreservedMessage
                                           : undoCompletedMessage;
    if (note)
        receipt.message = *receipt.message + QLatin1Char(' ') + *note;
    if (Status written = persist(receipt); !written.ok())
        return releasing(id, written.error());
    releaseTurn(id);
    return receipt;
}

std::variant<FileOperationEngine::RevertedItem, FileOperationEngine::LeftItem>
FileOperationEngine::revertItem(ItemThread& thread, const QUuid& id, OperationKind kind,
                                const OperationItemResult& item,
                                const std::shared_ptr<OperationCancellationToken>& token,
                                std::function<Status(const QUrl&)> record, const QString& name)
{
    const QList<QByteArray> paths = itemPaths(item.source, item.destination);
    // The quit can name an item whose file system does not answer and go without it.
    setRunningItem(id, name, paths);
    token->beginItem();
    auto recording = std::make_shared<ItemRecording>(thread.waker(), std::move(record));
    // The task owns everything it reads: a thread left behind outlives this undo, and may
    // outlive the engine. It reaches the receipt only through `recording`.
    auto outcome = std::make_shared<std::optional<RevertedItem>>();
    thread.start([outcome, recording, kind, item = OperationItemResult(item), trash = trashProvider_, token,
                  moved = undoMoveObserver()]() mutable {
        // Something at a rename's source path may be the result itself (a change of letter
        // case only): it then goes back through a third name, recorded before anything moves.
        if (kind == OperationKind::rename && item.source && OperationFiles::info(*item.source).ok()) {
            item.stagingURL = undoStagingLocation(item);
            if (Status recorded = recording->record(*item.stagingURL); !recorded.ok()) {
                *outcome = RevertedItem{recorded.error(), item.stagingURL};
                return;
            }
        }
        // Also a place the Trash cannot tell before the move: the engine then brings the outcomes
        // written so far to the disk before anything moves.
        const auto placeInTrash = [&recording](const QUrl& place) -> Status { return recording->record(place); };
        *outcome = RevertedItem{revert(kind, item, *trash, *token, placeInTrash, moved), item.stagingURL};
    });
    const std::optional<LeftItem> left = awaitItem(thread, *token, paths, recording.get());
    recording->close();
    clearRunningItem();
    if (left)
        return *left;
    return std::move(**outcome);
}

std::optional<FileOperationEngine::LeftItem>
FileOperationEngine::tidyBeforeUndo(ItemThread& thread, const std::shared_ptr<OperationCancellationToken>& token,
                                    OperationReceipt& receipt)
{
    // What earlier runs left on disk (Trash records of items put back, reversals a stopped undo
    // could not record) is tidied before the first item. That reaches the items' file systems,
    // so it runs on the item thread as an item does, and a stop can leave it there.
    const bool restoredFromTrash =
        receipt.kind == OperationKind::trash
        && std::any_of(receipt.items.cbegin(), receipt.items.cend(), [](const OperationItemResult& item) {
               return item.status == OperationItemStatus::undone;
           });
    if ((isFinal(receipt.status) && !restoredFromTrash) || receipt.items.empty())
        return std::nullopt;
    QList<QByteArray> paths;
    QSet<QByteArray> folders;  // one path per folder is enough to name its file system
    for (const OperationItemResult& item : receipt.items)
        for (const QByteArray& path : itemPaths(item.source, item.destination)) {
            const QByteArray folder = path.left(std::max<qsizetype>(path.lastIndexOf('/'), 1));
            if (!folders.contains(folder)) {
                folders.insert(folder);
                paths.append(path);
            }
        }
    // The quit names the first item as the one that waits.
    const OperationItemResult& first = receipt.items[0];
    setRunningItem(receipt.id, itemName(first.source, first.destination), paths);
    auto tidied = std::make_shared<OperationReceipt>(receipt);
    thread.start([tidied, trash = trashProvider_, token] {
        tidyLeftOnDisk(*tidied, *trash, token->dropped());
    });
    const std::optional<LeftItem> left = awaitItem(thread, *token, paths);
    clearRunningItem();
    if (left)
        return left;
    receipt = std::move(*tidied);
    return std::nullopt;
}

Result<OperationReceipt> FileOperationEngine::endUndoLeftTidying(OperationReceipt receipt, const LeftItem& left)
{
    // Nothing was reversed: the receipt ends as it was recorded (one left running as history
    // would end it, without asking any file system), and says where the undo was left.
    if (!isFinal(receipt.status))
        endStrayAsRecorded(receipt);
    receipt.message = undoStoppedMessage + QLatin1Char(' ') + leftUnchangedText(left.mountPoint, false);
    if (Status written = persist(receipt); !written.ok())
        return releasing(receipt.id, written.error());
    releaseTurn(receipt.id);
    return receipt;
}

Result<OperationReceipt> FileOperationEngine::endUndoLeftChanging(OperationReceipt receipt, size_t index,
                                                                  const LeftItem& left, const QString& note)
{
    // The item keeps its status: the next undo revalidates it, and finds it put back, in the
    // Trash at its recorded place, or where it was.
    receipt.items[index].error = leftChangingText(left.mountPoint);
    endUndoAsItemsShow(receipt);
    receipt.message = undoInterruptedMessage + QLatin1Char(' ') + note;
    if (Status written = persist(receipt); !written.ok())
        return releasing(receipt.id, written.error());
    releaseTurn(receipt.id);
    return receipt;
}

namespace {

// An item brought back out of the Trash leaves no entry behind there. The item is back in
// place already, so a leftover info file is not worth failing the item for.
void forgetTrashEntry(const QUrl& trashedLocation)
{
    (void)SystemTrashProvider::removeTrashInfo(trashedLocation);
}

// The changes one item's reversal makes on disk. The first begins only while no stop was asked;
// once begun, the reversal goes on to its end (an item half put back helps no one), unless the
// engine stopped waiting for it: work left behind changes nothing more, clean-ups included.
class ReversalChanges {
public:
    explicit ReversalChanges(OperationCancellationToken& token) : token_(token) {}

    bool mayChange()
    {
        if (begun_)
            return mayCleanUp();
        begun_ = token_.beginChange();
        return begun_;
    }
    bool mayCleanUp() const { return !token_.dropped().isCancelled(); }
    const CancellationFlag& left() const { return token_.dropped(); }

private:
    OperationCancellationToken& token_;
    bool begun_ = false;
};

Result<std::optional<QUrl>> trashed(OperationTrashProvider& trash, const QUrl& url,
                                    const OperationTrashProvider::Ready& placeInTrash,
                                    const FileOperationEngine::UndoMoveObserver& moved, ReversalChanges& changes)
{
    // A record of the item that an earlier undo left in the Trash before the item moved in.
    if (changes.mayCleanUp())
        (void)trash.discardUnfinishedEntry(url);
    // Its place in the Trash is on record before the move begins.
    Result<QUrl> location = trash.trashWhenReady(url, [&](const QUrl& place) -> Status {
        DOZI_TRY(placeInTrash(place));
        if (!changes.mayChange())
            return Error::cancelled();
        return {};
    });
    if (!location.ok())
        return location.error();
    if (moved)
        moved(*location);
    return std::optional<QUrl>(*location);
}

Status movedBack(const QUrl& from, const QUrl& to, const FileOperationEngine::UndoMoveObserver& moved,
                 ReversalChanges& changes)
{
    if (!changes.mayChange())
        return Error::cancelled();
    DOZI_TRY(OperationFiles::exclusiveMove(from, to));
    if (moved)
        moved(to);
    return {};
}

// Whether the item at `url` is the one `recorded` describes: the same identity and kind.
// What it holds may have changed since: a reversal moves an item, it never makes one, so
// an item found by its identity where the reversal puts it is the one that was put there.
bool hasIdentityOf(const QUrl& url, const FileFingerprint& recorded)
{
    const Result<struct stat> found = OperationFiles::info(url);
    if (!found.ok() || identityText(found->st_dev, found->st_ino) != recorded.identity)
        return false;
    const Result<QString> kind = OperationFiles::kindOf(*found);
    return kind.ok() && *kind == recorded.kind;
}

// An item whose reversal moves the result itself back to its source (no recovery copy).
bool movesResultBack(OperationKind kind, const OperationItemResult& item)
{
    return (kind == OperationKind::move || kind == OperationKind::rename || kind == OperationKind::trash)
        && item.status == OperationItemStatus::succeeded && !item.recoveryURL;
}

// Whether a recovery copy is back at the source already (an earlier undo brought it back
// and stopped before the result went to the Trash).
bool recoveryBackAtSource(const OperationItemResult& item)
{
    return item.recoveryURL && item.before && item.source && !OperationFiles::info(*item.recoveryURL).ok()
        && hasIdentityOf(*item.source, *item.before);
}

// Whether the tags an undo writes back are on the result already (an earlier undo wrote
// them and stopped before it could record them).
bool tagsBack(OperationKind kind, const OperationItemResult& item)
{
    if (kind != OperationKind::tags || item.status != OperationItemStatus::succeeded || !item.destination
        || !item.after || !hasIdentityOf(*item.destination, *item.after))
        return false;
    const Result<QStringList> names = FileTagMetadata::names(*item.destination);
    return names.ok() && *names == item.originalTags.value_or(QStringList());
}

} // namespace

std::optional<std::optional<QUrl>> FileOperationEngine::reversedEarlier(OperationKind kind,
                                                                        const OperationItemResult& item,
                                                                        const CancellationFlag& left)
{
    if (!item.destination || !item.after || OperationFiles::info(*item.destination).ok())
        return std::nullopt;
    const FileFingerprint& after = *item.after;
    if (!movesResultBack(kind, item)) {
        // Moved to the Trash, at the place recorded before it moved; a recovery copy was
        // brought back before that.
        if (!item.stagingURL || !hasIdentityOf(*item.stagingURL, after))
            return std::nullopt;
        if (item.recoveryURL && !left.isCancelled())
            forgetTrashEntry(*item.recoveryURL);
        return std::optional<QUrl>(*item.stagingURL);
    }
    if (!item.source || !hasIdentityOf(*item.source, after))
        return std::nullopt;
    if (kind == OperationKind::trash && !left.isCancelled())
        forgetTrashEntry(*item.destination);
    return std::optional<QUrl>();
}

void FileOperationEngine::forgetRestoredTrashEntries(const OperationReceipt& receipt, const CancellationFlag& left)
{
    // An item restored out of the Trash is recorded so once its Trash record is gone; one
    // the record outlived (a stop in between, a removal that failed) loses it now, whatever
    // became of the item since.
    if (receipt.kind != OperationKind::trash)
        return;
    for (const OperationItemResult& item : receipt.items)
        if (item.status == OperationItemStatus::undone && item.destination && !item.recoveryURL
            && !left.isCancelled())
            forgetTrashEntry(*item.destination);
}

void FileOperationEngine::recordReversedEarlier(OperationReceipt& receipt, const CancellationFlag& left)
{
    for (size_t n = 0; n < receipt.items.size() && !left.isCancelled(); ++n) {
        const OperationItemResult& item = std::as_const(receipt).items[n];
        if (item.status != OperationItemStatus::succeeded && item.status != OperationItemStatus::copiedOriginalRetained)
            continue;
        if (const std::optional<std::optional<QUrl>> earlier = reversedEarlier(receipt.kind, item, left)) {
            OperationItemResult& result = receipt.items[n];
            result.status = OperationItemStatus::undone;
            result.error.reset();
            result.stagingURL.reset();
            if (*earlier)
                result.recoveryURL = **earlier;
        } else if (recoveryBackAtSource(item) && !left.isCancelled()) {
            // Half reversed: the original is back, its copy still at the destination. The
            // record of the original in the Trash goes; the next undo finishes the item.
            forgetTrashEntry(*item.recoveryURL);
        }
    }
}

Result<std::optional<QUrl>> FileOperationEngine::revert(OperationKind kind, const OperationItemResult& item,
                                                        OperationTrashProvider& trash,
                                                        OperationCancellationToken& cancellation,
                                                        const OperationTrashProvider::Ready& placeInTrash,
                                                        const UndoMoveObserver& moved)
{
    if (cancellation.isCancelled())
        return Error::cancelled();
    if (!item.destination || !item.after)
        return Error::changed(resultChangedText);
    const QUrl& destination = *item.destination;
    ReversalChanges changes(cancellation);
    if (std::optional<std::optional<QUrl>> earlier = reversedEarlier(kind, item, changes.left()))
        return *earlier;
    // A rename stopped between its two moves through the undo staging name.
    if (kind == OperationKind::rename && movesResultBack(kind, item) && item.source && item.stagingURL
        && !OperationFiles::info(destination).ok() && !OperationFiles::info(*item.source).ok()
        && hasIdentityOf(*item.stagingURL, *item.after)) {
        DOZI_TRY(movedBack(*item.stagingURL, *item.source, moved, changes));
        return std::optional<QUrl>();
    }
    const Result<FileFingerprint> current = OperationFiles::fingerprint(destination);
    if (!current.ok())
        return current.error();
    if (*current != *item.after) {
        if (tagsBack(kind, item))
            return std::optional<QUrl>();
        return Error::changed(resultChangedText);
    }
    if (cancellation.isCancelled())
        return Error::cancelled();

    if (item.status == OperationItemStatus::copiedOriginalRetained) {
        if (!item.source || !item.before)
            return Error::changed(retainedChangedText);
        const Result<FileFingerprint> original = OperationFiles::fingerprint(*item.source);
        if (!original.ok())
            return original.error();
        if (*original != *item.before)
            return Error::changed(retainedChangedText);
        if (cancellation.isCancelled())
            return Error::cancelled();
        return trashed(trash, destination, placeInTrash, moved, changes);
    }

    if (resultsGoToTheTrash(kind))
        return trashed(trash, destination, placeInTrash, moved, changes);
    if (kind == OperationKind::tags) {
        if (!changes.mayChange())
            return Error::cancelled();
        DOZI_TRY(FileTagMetadata::setNames(destination, item.originalTags.value_or(QStringList())));
        return std::optional<QUrl>();
    }

    if (!item.source)
        return Error::collision(occupiedText);
    const QUrl& source = *item.source;
    bool recoveryBack = false;
    if (OperationFiles::info(source).ok()) {
        recoveryBack = recoveryBackAtSource(item);
        // Only a rename's result may stand at its own source path (a change of case only).
        if (kind != OperationKind::rename && !recoveryBack)
            return Error::collision(occupiedText);
        if (kind == OperationKind::rename) {
            const Result<QString> found = OperationFiles::identity(source);
            if (!found.ok() || *found != item.after->identity)
                return Error::collision(occupiedText);
        }
    }
    const QUrl folder = parentUrl(source);
    if (!OperationFiles::info(folder).ok())
        return Error::collision(occupiedText);

    if (recoveryBack) {
        if (changes.mayCleanUp())
            forgetTrashEntry(*item.recoveryURL);
        return trashed(trash, destination, placeInTrash, moved, changes);
    }
    if (item.recoveryURL) {
        if (!item.before)
            return Error::changed(recoveryChangedText);
        const Result<FileFingerprint> recovery = OperationFiles::fingerprint(*item.recoveryURL);
        if (!recovery.ok())
            return recovery.error();
        if (!recovery->hasSameContent(*item.before))
            return Error::changed(recoveryChangedText);
        if (cancellation.isCancelled())
            return Error::cancelled();
        DOZI_TRY(movedBack(*item.recoveryURL, source, moved, changes));
        if (changes.mayCleanUp())
            forgetTrashEntry(*item.recoveryURL);
        return trashed(trash, destination, placeInTrash, moved, changes);
    }

    const Result<struct stat> result = OperationFiles::info(destination);
    if (!result.ok())
        return result.error();
    const Result<struct stat> parent = OperationFiles::info(folder);
    if (!parent.ok())
        return parent.error();
    if (result->st_dev != parent->st_dev)
        return Error::unsupported(otherVolumeText);
    if (cancellation.isCancelled())
        return Error::cancelled();
    if (!OperationFiles::info(source).ok()) {
        DOZI_TRY(movedBack(destination, source, moved, changes));
        if (kind == OperationKind::trash && changes.mayCleanUp())
            forgetTrashEntry(destination);
        return std::optional<QUrl>();
    }
    // The source path names the result itself: go through the recorded third name.
    if (!item.stagingURL)
        return Error::invalid(renameStagingMissingText);
    DOZI_TRY(movedBack(destination, *item.stagingURL, moved, changes));
    if (Status back = movedBack(*item.stagingURL, source, moved, changes); !back.ok()) {
        if (changes.mayChange())
            (void)OperationFiles::exclusiveMove(*item.stagingURL, destination);
        return back.error();
    }
    return std::optional<QUrl>();
}

// MARK: - External maintenance leases

Status FileOperationEngine::ensureExternalMaintenanceRecovered()
{
    DOZI_TRY(ownJournal());
    std::shared_ptr<RecoveryAttempt> attempt;
    QUuid reconciler;
    {
        std::unique_lock lock(mutex_);
        switch (maintenanceRecoveryState_) {
        case MaintenanceRecoveryState::loaded:
            return {};
        case MaintenanceRecoveryState::loading:
            attempt = maintenanceRecovery_;
            maintenanceRecoveryEnded_.wait(lock, [&] { return attempt->done; });
            if (attempt->error)
                return *attempt->error;
            return {};
        case MaintenanceRecoveryState::unloaded:
            break;
        }
        // The reconciliation holds the turn while it reads the system journal.
        maintenanceRecoveryState_ = MaintenanceRecoveryState::loading;
        reconciler = QUuid::createUuid();
        activeID_ = reconciler;
        attempt = maintenanceRecovery_ = std::make_shared<RecoveryAttempt>();
    }

    Result<std::vector<SystemOperationReceipt>> collected = reconcileExternalJournal();

    std::lock_guard lock(mutex_);
    if (collected.ok()) {
        std::vector<SystemOperationReceipt> held = std::move(collected).value();
        std::stable_sort(held.begin(), held.end(), [](const SystemOperationReceipt& a, const SystemOperationReceipt& b) {
            if (a.createdAt != b.createdAt)
                return a.createdAt < b.createdAt;
            return uuidText(a.id) < uuidText(b.id);
        });
        recoveredMaintenance_.assign(held.begin(), held.end());
        maintenanceRecoveryState_ = MaintenanceRecoveryState::loaded;
        finishMaintenanceTurnLocked(reconciler);
    } else {
        maintenanceRecoveryState_ = MaintenanceRecoveryState::unloaded;
        if (activeID_ == reconciler)
            activeID_.reset();
        attempt->error = collected.error();
    }
    attempt->done = true;
    maintenanceRecovery_.reset();
    maintenanceRecoveryEnded_.notify_all();
    if (attempt->error)
        return *attempt->error;
    return {};
}

Result<std::vector<SystemOperationReceipt>> FileOperationEngine::reconcileExternalJournal()
{
    Result<QStringList> keys = store_->keys(externalPrefix);
    if (!keys.ok())
        return keys.error();
    std::vector<SystemOperationReceipt> collected;
    for (const QString& key : *keys) {
        Result<std::optional<SystemOperationReceipt>> read = stableExternalHistoryReceipt(key);
        if (!read.ok())
            return read.error();
        if (!read->has_value())
            continue;
        SystemOperationReceipt receipt = std::move(**read);
        switch (receipt.status) {
        case SystemOperationStatus::pending:
            receipt.status = SystemOperationStatus::requiresReview;
            receipt.finishedAt.reset();
            receipt.outcome = reviewOutcome;
            DOZI_TRY(persistExternal(receipt));
            collected.push_back(std::move(receipt));
            break;
        case SystemOperationStatus::requiresReview:
            collected.push_back(std::move(receipt));
            break;
        case SystemOperationStatus::outcomeRecorded:
            break;
        }
    }
    return collected;
}

void FileOperationEngine::finishMaintenanceTurnLocked(const QUuid& token)
{
    maintenance_.reset();
    maintenancePhase_.reset();
    if (!recoveredMaintenance_.empty()) {
        // The next hand-off that needs review is held at once: queued operations keep
        // waiting until every one has been ended.
        SystemOperationReceipt next = std::move(recoveredMaintenance_.front());
        recoveredMaintenance_.pop_front();
        activeID_ = next.id;
        maintenance_ = std::move(next);
        maintenancePhase_ = MaintenancePhase::leased;
        cancellations_.remove(token);
        return;
    }
    releaseTurnLocked(token);
}

Result<QUuid> FileOperationEngine::beginExternalMaintenance(const QString& label, const CancellationFlag& caller)
{
    if (caller.isCancelled())
        return Error::cancelled();
    DOZI_TRY(ensureExternalMaintenanceRecovered());
    std::optional<SystemOperationReceipt> receipt;
    {
        std::lock_guard lock(mutex_);
        if (busyLocked() || maintenance_)
            return Error::busy();
        const std::optional<QString> text = checkedText(label, labelLimit);
        if (!text)
            return Error::invalid(labelText);
        receipt.emplace(QUuid::createUuid(), QStringLiteral("emptyTrash"), *text, SystemOperationStatus::pending,
                        Date::now(), std::nullopt, std::nullopt);
        activeID_ = receipt->id;
        maintenance_ = receipt;
        maintenancePhase_ = MaintenancePhase::preparing;
    }
    // The pending receipt is journalled before the caller may hand anything over.
    const Status written = persistExternal(*receipt);
    if (written.ok() && caller.isCancelled()) {
        // Nothing was handed over yet: the receipt says so, and the lease ends.
        SystemOperationReceipt closed = *receipt;
        closed.status = SystemOperationStatus::outcomeRecorded;
        closed.finishedAt = Date::now();
        closed.outcome = cancelledOutcome;
        const Status closedWritten = persistExternal(closed);
        std::lock_guard lock(mutex_);
        finishMaintenanceTurnLocked(receipt->id);
        return closedWritten.ok() ? Error::cancelled() : closedWritten.error();
    }
    std::lock_guard lock(mutex_);
    if (!written.ok()) {
        finishMaintenanceTurnLocked(receipt->id);
        return written.error();
    }
    maintenancePhase_ = MaintenancePhase::leased;
    return receipt->id;
}

Status FileOperationEngine::endExternalMaintenance(const QUuid& token, const QString& outcome)
{
    DOZI_TRY(ensureExternalMaintenanceRecovered());
    std::optional<SystemOperationReceipt> ended;
    {
        std::lock_guard lock(mutex_);
        if (activeID_ != token || !maintenance_ || maintenance_->id != token
            || maintenancePhase_ != MaintenancePhase::leased)
            return Error::invalid(leaseNotActiveText);
        maintenancePhase_ = MaintenancePhase::ending;
        const std::optional<QString> text = checkedText(outcome, outcomeLimit);
        if (!text) {
            // The lease ends without a write; the journal keeps its earlier status.
            finishMaintenanceTurnLocked(token);
            return Error::invalid(outcomeText);
        }
        ended = maintenance_;
        ended->status = SystemOperationStatus::outcomeRecorded;
        ended->finishedAt = Date::now();
        ended->outcome = *text;
    }
    const Status written = persistExternal(*ended);
    std::lock_guard lock(mutex_);
    finishMaintenanceTurnLocked(token);
    return written;
}

Result<std::optional<SystemOperationReceipt>> FileOperationEngine::activeExternalMaintenance()
{
    DOZI_TRY(ensureExternalMaintenanceRecovered());
    std::lock_guard lock(mutex_);
    if (maintenancePhase_ == MaintenancePhase::leased)
        return maintenance_;
    return std::optional<SystemOperationReceipt>();
}

Result<std::vector<SystemOperationReceipt>> FileOperationEngine::externalHistory()
{
    DOZI_TRY(ensureExternalMaintenanceRecovered());
    Result<QStringList> keys = store_->keys(externalPrefix);
    if (!keys.ok())
        return keys.error();
    std::vector<SystemOperationReceipt> receipts;
    for (const QString& key : *keys) {
        Result<std::optional<SystemOperationReceipt>> read = stableExternalHistoryReceipt(key);
        if (!read.ok())
            return read.error();
        if (!read->has_value())
            continue;
        SystemOperationReceipt receipt = std::move(**read);
        bool leftover = false;
        if (receipt.status == SystemOperationStatus::pending) {
            std::lock_guard lock(mutex_);
            const bool held = maintenance_ && maintenance_->id == receipt.id && activeID_ == receipt.id;
            leftover = !held;
        }
        if (leftover) {
            receipt.status = SystemOperationStatus::requiresReview;
            receipt.finishedAt.reset();
            receipt.outcome = reviewOutcome;
            DOZI_TRY(persistExternal(receipt));
        }
        receipts.push_back(std::move(receipt));
    }
    std::optional<QUuid> heldID;
    {
        std::lock_guard lock(mutex_);
        if (maintenance_)
            heldID = maintenance_->id;
    }
    std::stable_sort(receipts.begin(), receipts.end(),
                     [&](const SystemOperationReceipt& a, const SystemOperationReceipt& b) {
                         const bool aHeld = heldID && a.id == *heldID;
                         const bool bHeld = heldID && b.id == *heldID;
                         if (aHeld != bHeld)
                             return aHeld;
                         if (aHeld)
                             return false;
                         return a.createdAt > b.createdAt;
                     });
    return receipts;
}

} // namespace dozi
