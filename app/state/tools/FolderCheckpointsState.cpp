/*
 * Runs the folder checkpoint tool's listing, capture, comparison and clean-up off the calling
 * thread and folds each result back into one state object that announces changes by signal. Each
 * call starts with a snapshot of the folder and the generation, and its completion compares that
 * snapshot with the current state before writing. Cancelling sets a task's flag, while renewing
 * the generation disowns whatever was started before, so a late result is dropped even if its
 * worker ran to the end. A successful capture leads into a fresh listing, and the tool counts as
 * working until that listing has ended.
 */
#include "state/tools/FolderCheckpointsState.h"

#include "common/ByteCount.h"
#include "common/CountText.h"
#include "common/FileUrl.h"
#include "creative/FolderCheckpointService.h"
#include "state/services/AppContext.h"
#include "state/window/AppModel.h"
#include "state/services/MainThread.h"
#include "state/window/PaneModel.h"
#include "storage/SQLiteStore.h"

#include <algorithm>

namespace dozi {

// Builds the calls so that each closure holds its own share of the one service. With a null store
// the closures still exist, but each answers with a persistence error, so callers see a failed
// result and not an empty function.
FolderCheckpointsState::Calls FolderCheckpointsState::onWorker(std::shared_ptr<SQLiteStore> store)
{
    // The service only holds the store and fixed settings: one instance serves every call.
    const std::shared_ptr<FolderCheckpointService> service =
        sharedOverStore(store ? std::make_unique<FolderCheckpointService>(*store) : nullptr, store);
    Calls calls;
    calls.list = [service](const QUrl& folder) {
        // The inner closure copies the folder because the reference parameter may be gone by the
        // time the pool runs it. The other calls copy their arguments for the same reason.
        return runInPool([service, folder]() -> Result<std::vector<FolderCheckpoint>> {
            if (!service)
                return Error::persistence(QStringLiteral("The record store is not available."));
            return service->list(folder);
        });
    };
    calls.damaged = [service](const QUrl& folder) {
        return runInPool([service, folder]() -> Result<std::vector<DamagedCheckpoint>> {
            if (!service)
                return Error::persistence(QStringLiteral("The record store is not available."));
            return service->damagedRecords(folder);
        });
    };
    calls.removeDamaged = [service](const QString& key) {
        return runInPool([service, key]() -> Status {
            if (!service)
                return Error::persistence(QStringLiteral("The record store is not available."));
            return service->removeDamaged(key);
        });
    };
    calls.capture = [service](const QUrl& folder, const QString& name, const CheckpointLimits& limits,
                              const CancellationFlag& cancellation) {
        return runInPool([service, folder, name, limits, cancellation]() -> Result<FolderCheckpoint> {
            if (!service)
                return Error::persistence(QStringLiteral("The record store is not available."));
            return service->capture(folder, name, limits, cancellation);
        });
    };
    calls.compare = [service](const FolderCheckpoint& checkpoint, const CancellationFlag& cancellation) {
        // Copies the whole checkpoint: the caller passes one that lives in its list, and a new
        // listing may replace that list while the worker is still comparing.
        return runInPool([service, checkpoint, cancellation]() -> Result<CheckpointComparison> {
            if (!service)
                return Error::persistence(QStringLiteral("The record store is not available."));
            return service->compare(checkpoint, cancellation);
        });
    };
    return calls;
}

CheckpointLimits FolderCheckpointsState::captureLimits()
{
    // The LL suffix does the arithmetic in 64 bits. Sixteen files at the per-file limit use up the
    // total, as 16 × 32 MiB = 512 MiB.
    return CheckpointLimits(5000, 32LL * 1024 * 1024, 512LL * 1024 * 1024, 20);
}

FolderCheckpointsState::FolderCheckpointsState(AppModel* app, QObject* parent)
    : FolderCheckpointsState(app, onWorker(app && app->context() ? app->context()->store : nullptr), parent)
{
}

FolderCheckpointsState::FolderCheckpointsState(AppModel* app, Calls calls, QObject* parent)
    : QObject(parent), app_(app), calls_(std::move(calls))
{
    // Reads the pane's location once, so later navigation in the pane does not move the tool.
    // Without an app or an active pane the folder stays an empty URL.
    if (app && app->activePane())
        root_ = app->activePane()->location();
}

FolderCheckpointsState::~FolderCheckpointsState() { disappear(); }

// The pointer points into checkpoints_ and is valid only until the list is next replaced or
// cleared. It is null when nothing is selected, and also when the selected id is not in the list.
const FolderCheckpoint* FolderCheckpointsState::selectedCheckpoint() const
{
    if (!selectedID_)
        return nullptr;
    const auto found = std::find_if(checkpoints_.begin(), checkpoints_.end(),
                                    [&](const FolderCheckpoint& checkpoint) { return checkpoint.id == *selectedID_; });
    return found == checkpoints_.end() ? nullptr : &*found;
}

// Trimming serves only this test: a name of spaces alone is refused, but capture() passes the name
// on as typed.
bool FolderCheckpointsState::canCapture() const { return !working_ && !name_.trimmed().isEmpty(); }

void FolderCheckpointsState::setName(const QString& name)
{
    if (name == name_)
        return;
    name_ = name;
    Q_EMIT changed();
}

void FolderCheckpointsState::setSelectedID(const std::optional<QUuid>& id)
{
    if (id == selectedID_)
        return;
    selectedID_ = id;
    // Runs after the new id is stored, so a listener to comparisonChanged() already sees the new
    // selection.
    setComparison(std::nullopt);
    Q_EMIT changed();
}

void FolderCheckpointsState::appear() { restartLoad(); }

void FolderCheckpointsState::restartLoad()
{
    // Cancels the old handle before replacing it; otherwise a slower, older listing that succeeds
    // could overwrite the newer one.
    loadTask_.cancel();
    loadTask_ = TaskHandle();
    load(loadTask_, {});
}

// The order of the tests matters. For example, a listing that was cancelled under an unchanged
// generation is dropped if it succeeded but still reports its error if it failed, because the
// first test looks only at the generation.
bool FolderCheckpointsState::applies(Work work, bool succeeded, const Witness& witness)
{
    if (work == Work::load && !succeeded)
        return !witness.generationRenewed;
    if (witness.cancelled || witness.generationRenewed)
        return false;
    // A failed capture or comparison gets past this point whatever happened to the folder or the
    // selection, since only its error text will be shown.
    if (!succeeded)
        return true;
    if (witness.folderChanged)
        return false;
    return work != Work::compare || !witness.selectionChanged;
}

// The initialiser fills Witness by position. All four fields are bool, so reordering them in the
// struct would swap their meanings without a compile error.
FolderCheckpointsState::Witness FolderCheckpointsState::witness(const TaskHandle& task, const QUuid& generation,
                                                                const QUrl& folder,
                                                                const std::optional<QUuid>& selection) const
{
    // The folder is compared by path: a chosen folder may come as another form of URL.
    return Witness{task.isCancelled(), generation != generation_, urlPath(root_) != urlPath(folder),
                   selection != selectedID_};
}

// Asked again after a setter has emitted, because a directly connected slot may have stopped the
// work or started other work in the meantime.
bool FolderCheckpointsState::stillOwned(const TaskHandle& task, const QUuid& generation) const
{
    return !task.isCancelled() && generation == generation_;
}

// Calls the continuation, if there is one, in each outcome: no list call, a dropped result, a
// failure or a success. The continuation must therefore check for itself whether its work is still
// wanted.
void FolderCheckpointsState::load(const TaskHandle& task, std::function<void()> then)
{
    if (!calls_.list) {
        if (then)
            then();
        return;
    }
    const QUrl folder = root_;
    const QUuid generation = generation_;
    whenFinished(calls_.list(folder), this,
                 [this, task, folder, generation, then](Result<std::vector<FolderCheckpoint>> listed) {
                     // Passes the current selection as the one to compare with, so
                     // selectionChanged is false here; a listing does not depend on what is
                     // picked.
                     const bool applied =
                         applies(Work::load, listed.ok(), witness(task, generation, folder, selectedID_));
                     if (applied && listed.ok()) {
                         loadDamaged(task);
                         checkpoints_ = std::move(listed).value();
                         Q_EMIT checkpointsChanged();
                         // Picks the first checkpoint only when nothing is selected, so listing
                         // again keeps the user's choice. This must follow the assignment above,
                         // as the id comes from the new list.
                         if (!selectedID_ && !checkpoints_.empty())
                             setSelectedID(checkpoints_.front().id);
                         Q_EMIT changed();
                     } else if (applied) {
                         setError(listed.error().text());
                     }
                     if (then)
                         then();
                 });
}

void FolderCheckpointsState::loadDamaged(const TaskHandle& task)
{
    if (!calls_.damaged)
        return;
    const QUrl folder = root_;
    const QUuid generation = generation_;
    whenFinished(calls_.damaged(folder), this,
                 [this, task, folder, generation](Result<std::vector<DamagedCheckpoint>> found) {
        // Tests ownership and folder directly, since a read of damaged records has no kind of its
        // own in Work.
        if (!stillOwned(task, generation) || urlPath(root_) != urlPath(folder))
            return;
        QStringList keys;
        QStringList labels;
        // A failed read leaves both lists empty, which has the same effect as finding no damaged
        // records. Keys and labels are appended together, so equal indexes belong to the same
        // record.
        if (found.ok())
            for (const DamagedCheckpoint& record : *found) {
                keys.append(record.key);
                labels.append(record.label);
            }
        // Stays silent when nothing differs, so repeated listings do not make views rebuild.
        if (keys == damagedKeys_ && labels == damagedLabels_)
            return;
        damagedKeys_ = keys;
        damagedLabels_ = labels;
        Q_EMIT checkpointsChanged();
        Q_EMIT changed();
    });
}

QString FolderCheckpointsState::damagedText(qsizetype count)
{
    // Only a count of one takes the singular; zero would read as "0 checkpoints", so whether to
    // show the text is up to the caller.
    return count == 1 ? QStringLiteral("1 checkpoint could not be read and was left as it is.")
                      : QStringLiteral("%1 checkpoints could not be read and were left as they are.").arg(count);
}

QString FolderCheckpointsState::removalText() const
{
    QString text = QStringLiteral("These checkpoint records cannot be read. Removing them keeps a copy of each in Dozi’s "
                                  "data folder; the folder and its files stay as they are.\n");
    // The text above ends with a line break and each label brings its own, so labels A and B give
    // the sentences, a blank line, "• A" and then "• B".
    for (const QString& label : damagedLabels_)
        text += QStringLiteral("\n• ") + label;
    return text;
}

void FolderCheckpointsState::removeDamaged()
{
    if (!calls_.removeDamaged || damagedKeys_.isEmpty() || working_)
        return;
    // Starts the removals together and waits for the whole set, so the folder is listed again once
    // and not after each record.
    QList<QFuture<Status>> removals;
    for (const QString& key : std::as_const(damagedKeys_))
        removals.append(calls_.removeDamaged(key));
    QPointer<FolderCheckpointsState> self(this);
    whenAllFinished(removals, this, [self](const QList<QFuture<Status>>& done) {
        if (!self)
            return;
        for (const QFuture<Status>& removal : done)
            if (removal.resultCount() > 0 && !removal.result().ok()) {
                self->setError(removal.result().error().text());
                break;
            }
        // Runs after failures too, since some of the other records may have been removed.
        self->restartLoad();
    });
}

void FolderCheckpointsState::choose()
{
    if (!canChoose() || !app_ || !app_->context() || !app_->context()->folderChooser)
        return;
    // The answer may come after the tool is gone, so the callback holds a guarded pointer. An
    // empty answer leaves the folder as it is.
    QPointer<FolderCheckpointsState> self(this);
    app_->context()->folderChooser->chooseFolder([self](std::optional<QUrl> folder) {
        if (self && folder)
            self->chooseFolder(*folder);
    });
}

void FolderCheckpointsState::chooseFolder(const QUrl& folder)
{
    // Comes before any signal below, so work started for the old folder is already disowned when
    // listeners run.
    renewGeneration();
    root_ = folder;
    selectedID_.reset();
    setComparison(std::nullopt);
    error_.reset();
    checkpoints_.clear();
    damagedKeys_.clear();
    damagedLabels_.clear();
    Q_EMIT checkpointsChanged();
    Q_EMIT changed();
    // Always listed again, even for the same folder: the list was just emptied and the
    // generation renewed, so a listing already running would no longer fill it.
    restartLoad();
}

void FolderCheckpointsState::capture()
{
    if (!canCapture() || !calls_.capture)
        return;
    // Set directly, ahead of the signals that follow, so a listener reacting to them already finds
    // canCapture() false.
    working_ = true;
    setComparison(std::nullopt);
    error_.reset();
    Q_EMIT changed();
    const QUrl folder = root_;
    const QUuid generation = generation_;
    // The copy kept in task_ and the one held by the completion must share one flag: stop()
    // cancels the first, while the completion asks the second.
    const TaskHandle task;
    task_ = task;
    whenFinished(calls_.capture(folder, name_, captureLimits(), task.flag()), this,
                 [this, task, folder, generation](Result<FolderCheckpoint> captured) {
                     if (!applies(Work::capture, captured.ok(), witness(task, generation, folder, selectedID_)))
                         return;
                     if (!captured.ok()) {
                         setError(captured.error().text());
                         if (stillOwned(task, generation))
                             setWorking(false);
                         return;
                     }
                     const QUuid id = captured.value().id;
                     // Hands the capture's own task to the listing, so stop() reaches this second
                     // stage as well. The new id is selected only afterwards, replacing the first
                     // entry that the listing may have picked.
                     load(task, [this, task, generation, id] {
                         if (!stillOwned(task, generation))
                             return;
                         setSelectedID(id);
                         if (stillOwned(task, generation))
                             setWorking(false);
                     });
                 });
}

void FolderCheckpointsState::compare()
{
    const FolderCheckpoint* checkpoint = selectedCheckpoint();
    if (!checkpoint || working_ || !calls_.compare)
        return;
    working_ = true;
    error_.reset();
    Q_EMIT changed();
    const QUuid generation = generation_;
    // Remembers the selection at the start, so a successful result for a checkpoint that is no
    // longer picked is not shown under another one.
    const std::optional<QUuid> selection = selectedID_;
    const QUrl folder = root_;
    const TaskHandle task;
    task_ = task;
    whenFinished(calls_.compare(*checkpoint, task.flag()), this,
                 [this, task, generation, selection, folder](Result<CheckpointComparison> compared) {
                     if (!applies(Work::compare, compared.ok(), witness(task, generation, folder, selection)))
                         return;
                     if (!compared.ok()) {
                         setError(compared.error().text());
                         if (stillOwned(task, generation))
                             setWorking(false);
                         return;
                     }
                     setComparison(std::move(compared).value());
                     if (stillOwned(task, generation))
                         setWorking(false);
                 });
}

void FolderCheckpointsState::stop()
{
    if (task_)
        task_->cancel();
    // Disowns the work before working is cleared. The disowned completion returns early and will
    // not clear it, so this method has to.
    renewGeneration();
    setWorking(false);
}

void FolderCheckpointsState::done()
{
    if (task_)
        task_->cancel();
    renewGeneration();
    if (app_)
        app_->setSheet(std::nullopt);
}

// Cancels both the running work and the listing, and emits none of this class's signals itself,
// which lets the destructor use it too.
void FolderCheckpointsState::disappear()
{
    if (task_)
        task_->cancel();
    loadTask_.cancel();
    renewGeneration();
}

void FolderCheckpointsState::setWorking(bool working)
{
    if (working == working_)
        return;
    working_ = working;
    Q_EMIT changed();
}

void FolderCheckpointsState::setError(const std::optional<QString>& error)
{
    if (error == error_)
        return;
    error_ = error;
    Q_EMIT changed();
}

// Only clearing an already empty comparison is silent. A new comparison is announced even if it
// equals the old one, as the contents are not compared.
void FolderCheckpointsState::setComparison(std::optional<CheckpointComparison> comparison)
{
    if (!comparison && !comparison_)
        return;
    comparison_ = std::move(comparison);
    Q_EMIT comparisonChanged();
    Q_EMIT changed();
}

qint64 FolderCheckpointsState::filesRecorded(const FolderCheckpoint& checkpoint)
{
    // Directories are left out, so the figure can be lower than the number of entries: three files
    // in two recorded folders count as 3, not 5.
    return std::count_if(checkpoint.entries.begin(), checkpoint.entries.end(),
                         [](const CheckpointEntry& entry) { return !entry.isDirectory; });
}

QString FolderCheckpointsState::recordedLine(const FolderCheckpoint& checkpoint)
{
    return countText(filesRecorded(checkpoint), QStringLiteral("file"), QStringLiteral("files")) + QStringLiteral(" recorded · ")
           + formattedByteCount(checkpoint.hashedBytes) + QStringLiteral(" hashed");
}

qint64 FolderCheckpointsState::count(const CheckpointComparison& comparison, CheckpointChangeKind kind)
{
    return std::count_if(comparison.changes.begin(), comparison.changes.end(),
                         [kind](const CheckpointChange& change) { return change.kind == kind; });
}

QString FolderCheckpointsState::summaryLine(const CheckpointComparison& comparison)
{
    // Noun and verb are passed as one phrase so that they agree in number, "file has" for one and
    // "files have" for several.
    return countText(comparison.verifiedUnchangedCount, QStringLiteral("file has"), QStringLiteral("files have"))
           + QStringLiteral(" matching content hashes. ")
           + (comparison.hasPartialCoverage() ? QStringLiteral("Partial coverage: inspect exclusions below.")
                                              : QStringLiteral("All enumerated files were hashed within the selected limits."));
}

std::optional<QString> FolderCheckpointsState::omissionTitle(const FolderCheckpoint& checkpoint, const QString& title)
{
    if (checkpoint.omissions.empty())
        return std::nullopt;
    return title + QStringLiteral(": ")
           + countText(qint64(checkpoint.omissions.size()), QStringLiteral("exclusion or limit"),
                       QStringLiteral("exclusions or limits"));
}

QString FolderCheckpointsState::kindTitle(CheckpointChangeKind kind)
{
    QString text = rawValue(kind);
    // The guard is needed because an empty string has no first character to change.
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

} // namespace dozi
