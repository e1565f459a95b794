// The window model's receipts, status line and operation flow from plan to undo.
#include "state/window/AppModel.h"

#include "common/FileUrl.h"
#include "state/services/MainThread.h"
#include "state/services/ReleaseInBackground.h"
#include "state/tools/WorkspaceReferenceEdits.h"
#include "state/window/StatusLine.h"

#include <map>
#include <utility>

namespace dozi {

namespace {

// Begins with a separator because it is only ever appended to the text already in the status line.
QString learningFailureNote() { return QStringLiteral(" · Local suggestion memory couldn’t be updated."); }

// Decides in execute() whether the activity view opens by itself once an operation is over.
bool endedBadly(OperationStatus status)
{
    // Interrupted here means an item was left on a file system that did not answer.
    return status == OperationStatus::partial || status == OperationStatus::failed
           || status == OperationStatus::cancelled || status == OperationStatus::interrupted;
}

} // namespace

// --- Receipt stream and history ---

void AppModel::startReceiptListener()
{
    // With no gateway there is neither a subscription nor a first history load.
    if (!context_->gateway)
        return;
    // Subscribed first, so no receipt written between the two calls is missed.
    operationUpdates_ = context_->gateway->subscribe(this, [this](const ReceiptUpdate& update) {
        const OperationReceipt& receipt = *update.receipt;
        // Every status other than queued and running counts as final, so partial, failed,
        // cancelled and interrupted receipts end a run just as a completed one does.
        const bool final = receipt.status != OperationStatus::queued && receipt.status != OperationStatus::running;
        if (!final && answeredRuns_.contains(receipt.id))
            return; // a progress copy that came after the engine's answer: the run has ended
        // Forgetting the id here lets later progress copies under the same id through again; left
        // in the set, it would make the check above drop them all.
        if (final)
            answeredRuns_.remove(receipt.id);
        // Receives the copy that the merge pushes out of the ledger, so that its release can be
        // moved off this thread.
        ReceiptLedger::Receipts::Shared replaced;
        const ReceiptLedger::Change change = ledger_.mergeStreamed(update, &replaced);
        // The copy replaced shares all but a chunk of its items with the new one, yet letting go
        // of it visits every chunk: done on another thread, an update costs the same however many
        // items the operation has.
        releaseInBackground(std::move(replaced));
        Q_EMIT receiptRowsChanged(change);
        Q_EMIT receiptsChanged();
        Q_EMIT changed();
        // These ids come from runOnEngine(). The ledger and the row signals above are still
        // updated for them; only the status text is left to the caller.
        if (callerReported_.contains(receipt.id)) {
            // Its caller writes the status line; a late stream copy must not overwrite it.
            setIsOperatingFromReceipts();
            if (final) {
                callerReported_.remove(receipt.id);
                catchUp();
            }
            return;
        }
        // The remove() has to run before the engineCall_ test. If the final copy arrives while
        // execute() still waits for its answer, the id is taken out here, the condition fails and
        // the status is written below. execute() then no longer finds the id and does not add it
        // to answeredRuns_, where no further final copy would clear it.
        if (final && finalReportedByCaller_.remove(receipt.id) && engineCall_ != receipt.id) {
            // Its caller has had the engine's answer and writes the final status line: this
            // copy came after the answer and must not overwrite it.
            setIsOperatingFromReceipts();
            catchUp();
            return;
        }
        if (!final) {
            // Passing no completed receipt makes the text come from whichever operation the ledger
            // holds as active.
            updateOperationStatus(std::nullopt);
        } else {
            updateOperationStatus(receipt);
            catchUp();
        }
    });
    // Queued, so the first history load starts from the event loop after this function has
    // returned, with the subscription already in place.
    QMetaObject::invokeMethod(this, [this] { (void)refreshOperationHistory(); }, Qt::QueuedConnection);
}

// The returned future finishes on success and on failure alike and carries no outcome. Callers
// chain their closing steps on it, so every path has to finish it; an error is shown here and not
// passed on.
QFuture<void> AppModel::refreshOperationHistory()
{
    TaskCompletion done;
    if (!context_->gateway) {
        done.finish();
        return done.future();
    }
    // Read before the request goes out: receipts streamed while the answer is on its way get
    // merged after this revision, and the ledger is given it to tell the two apart.
    const quint64 start = ledger_.receiptRevision();
    whenFinished(context_->gateway->history(), this, [this, start, done](Result<OperationHistory> history) {
        if (!history.ok()) {
            setErrorMessage(QStringLiteral("Activity couldn’t be loaded: ") + history.error().text());
            done.finish();
            return;
        }
        applyHistory(start, *history);
        updateOperationStatus(std::nullopt);
        done.finish();
    });
    return done.future();
}

// Replaces the list of damaged records along with the receipts. The change is announced as a
// reordering because the whole list may differ, not a single row.
void AppModel::applyHistory(quint64 startRevision, const OperationHistory& history)
{
    ledger_.applyHistory(startRevision, history.receipts);
    damagedReceipts_ = history.damaged;
    Q_EMIT receiptRowsChanged(ReceiptLedger::Change{ReceiptLedger::Change::Kind::reordered, 0});
    Q_EMIT receiptsChanged();
    Q_EMIT changed();
}

QString AppModel::damagedReceiptsText(qsizetype count)
{
    return count == 1 ? QStringLiteral("1 operation record could not be read and was left as it is.")
                      : QStringLiteral("%1 operation records could not be read and were left as they are.").arg(count);
}

QFuture<void> AppModel::removeDamagedReceipts()
{
    assertMainThread();
    TaskCompletion done;
    // All removals are started at once and waited for together. With nothing damaged the future
    // finishes straight away, without reloading the history.
    QList<QFuture<Status>> removals;
    for (const DamagedReceipt& damaged : damagedReceipts_)
        removals.append(context_->gateway->setAsideDamagedReceipt(damaged.key));
    if (removals.isEmpty()) {
        done.finish();
        return done.future();
    }
    whenAllFinished(removals, this, [this, done](const QList<QFuture<Status>>& finished) {
        // A future can finish without a result, for example when cancelled, so the count is
        // checked before result() is called. Only the first error in list order is shown.
        for (const QFuture<Status>& removal : finished)
            if (removal.resultCount() > 0 && !removal.result().ok()) {
                setErrorMessage(removal.result().error().text());
                break;
            }
        // Reloads even after a failed removal, since others may have succeeded; applyHistory()
        // then refills damagedReceipts_ with what is still there.
        whenFinished(refreshOperationHistory(), this, [done] { done.finish(); });
    });
    return done.future();
}

// An active operation takes precedence over a completed one. If A finishes while B is still
// running, the line shows B's progress and A's closing text is not written. With neither an active
// nor a completed receipt only the operating flag changes and the old text stays.
void AppModel::updateOperationStatus(const std::optional<OperationReceipt>& completed)
{
    const OperationReceipt* active = ledger_.activeReceipt();
    setIsOperating(active != nullptr || operatingHeld_);
    if (active) {
        setStatus(StatusLine::activeText(*active, ledger_.progress(*active)));
        return;
    }
    if (completed)
        if (const std::optional<QString> text = StatusLine::completedText(*completed))
            setStatus(*text);
}

// Updates the flag without touching the status text, for the paths where somebody else writes that
// line.
void AppModel::setIsOperatingFromReceipts() { setIsOperating(ledger_.hasActiveReceipt() || operatingHeld_); }

// Keeps the window marked as operating while no receipt is active. Letting go does not simply
// clear the flag: it falls back to what the ledger says, so a running operation keeps it set.
void AppModel::holdOperating(bool held)
{
    operatingHeld_ = held;
    setIsOperatingFromReceipts();
}

// Runs a plan for a caller that writes its own status line and handles errors itself, so nothing
// is shown here. The id goes into callerReported_ before the engine is asked, because the first
// stream copy can come before the answer.
QFuture<Result<OperationReceipt>> AppModel::runOnEngine(const FileOperationPlan& plan)
{
    assertMainThread();
    engineCall_ = plan.id;
    callerReported_.insert(plan.id);
    auto reply = std::make_shared<QPromise<Result<OperationReceipt>>>();
    reply->start();
    whenFinished(context_->gateway->execute(plan), this, [this, reply, id = plan.id](Result<OperationReceipt> ran) {
        // Another engine call may have started meanwhile, so the id is cleared only if it is still
        // this call's.
        if (engineCall_ == id)
            engineCall_.reset();
        // After an error the entry is dropped here. After a success it stays until the stream's
        // final copy, where the listener removes it and brings the panes up to date.
        if (!ran.ok())
            callerReported_.remove(id);
        reply->addResult(std::move(ran));
        reply->finish();
    });
    return reply->future();
}

// Differs from refreshOperationHistory() in what it does on failure: an empty history is applied
// and the ledger cleared, without an error message, and the status line is not rewritten.
QFuture<void> AppModel::storeEngineHistory()
{
    TaskCompletion done;
    const quint64 start = ledger_.receiptRevision();
    whenFinished(context_->gateway->history(), this, [this, start, done](Result<OperationHistory> history) {
        applyHistory(start, history.ok() ? *history : OperationHistory());
        if (!history.ok())
            ledger_.clear();
        done.finish();
    });
    return done.future();
}

void AppModel::refresh() { visitEveryPane(&PaneModel::refresh); }

void AppModel::catchUp() { visitEveryPane(&PaneModel::catchUp); }

// Calls the given member function on both panes of every tab, including tabs that are not in
// front. The snapshot revision goes up once per round, however many panes there are.
void AppModel::visitEveryPane(void (PaneModel::*visit)())
{
    assertMainThread();
    setFileSnapshotRevision(fileSnapshotRevision_ + 1);
    for (const FileTab& tab : tabs_) {
        if (tab.pane)
            (tab.pane.data()->*visit)();
        if (tab.second)
            (tab.second.data()->*visit)();
    }
}

// --- Plan, execute, review ---

void AppModel::plan(OperationKind kind, const QList<QUrl>& sources, const std::optional<QUrl>& destination,
                    const std::optional<QString>& newName, const QStringList& tags, bool review)
{
    assertMainThread();
    // A validation left from an earlier review must not be applied to this plan when
    // commitReview() runs.
    reviewValidation = nullptr;
    whenFinished(context_->gateway->plan(kind, sources, destination, newName, CollisionPolicy::keepBoth, tags), this,
                 [this, review](Result<FileOperationPlan> planned) {
                     if (!planned.ok()) {
                         // Nothing else needs undoing here, because the operating flag is not set
                         // until execute() or commitReview().
                         setErrorMessage(planned.error().text());
                         return;
                     }
                     // A review asked for always wins; warnings force one, except for a duplicate.
                     if (!review && (planned->warnings.isEmpty() || planned->kind == OperationKind::duplicate)) {
                         (void)execute(std::move(*planned));
                         return;
                     }
                     // With a router set, the review travels as a command and reviewPlan is left
                     // alone; otherwise this window shows the plan itself.
                     if (commandRouter) {
                         commandRouter(FileCommand::reviewOperation(std::move(*planned)));
                         return;
                     }
                     setReviewPlan(*planned);
                 });
}

QFuture<void> AppModel::execute(FileOperationPlan plan)
{
    assertMainThread();
    // Taken by value: the caller may pass the plan under review, which is cleared here.
    TaskCompletion done;
    // Set before the engine answers, since no receipt is in the ledger yet to show that work has
    // begun.
    setIsOperating(true);
    setReviewPlan(std::nullopt);
    // Copied out first because the plan is moved into the gateway call below.
    const QUuid id = plan.id;
    engineCall_ = id;
    // Tells the stream listener that the closing status line is written here. It must be in place
    // before execute() is called, as the final copy may come ahead of the answer.
    finalReportedByCaller_.insert(id);
    whenFinished(context_->gateway->execute(std::move(plan)), this, [this, done, id](Result<OperationReceipt> ran) {
        if (engineCall_ == id)
            engineCall_.reset();
        // Until the stream's final copy comes (it may have come already).
        if (ran.ok() && finalReportedByCaller_.contains(id))
            answeredRuns_.insert(id);
        if (!ran.ok()) {
            // No final copy can be counted on after an error, so the id is withdrawn. The flag is
            // recomputed only after the reload, once the ledger reflects what the engine has
            // stored.
            finalReportedByCaller_.remove(id);
            setErrorMessage(ran.error().text());
            whenFinished(refreshOperationHistory(), this, [this, done] {
                setIsOperatingFromReceipts();
                done.finish();
            });
            return;
        }
        const OperationReceipt receipt = *ran;
        if (receipt.kind == OperationKind::move && context_->clipboard) {
            // Holds only the items that really moved. If two of three succeed, the clipboard
            // learns two new places and the third file keeps its old one.
            std::map<QString, QUrl> moved;
            for (const OperationItemResult& item : receipt.items)
                if (item.status == OperationItemStatus::succeeded && item.source && item.destination)
                    moved[DoziFileClipboard::movedKey(*item.source)] = *item.destination;
            context_->clipboard->completedMove(moved);
        }
        // Learning comes first, then the history, then the status line, because the reload
        // rewrites that line itself while any operation is active. The closing text would
        // otherwise be at risk of being replaced.
        whenFinished(recordLearning(receipt), this, [this, done, receipt](bool learned) {
            whenFinished(refreshOperationHistory(), this, [this, done, receipt, learned] {
                updateOperationStatus(receipt);
                // Rebuilding the status line must not drop the word that learning failed.
                if (!learned)
                    setStatus(status_.value_or(QStringLiteral("File operation completed")) + learningFailureNote());
                catchUp();
                if (endedBadly(receipt.status))
                    perform(FileCommand::make(FileCommand::Kind::activity));
                setIsOperatingFromReceipts();
                done.finish();
            });
        });
    });
    return done.future();
}

// Runs the check attached to the review, if there is one, and executes the plan only when it
// passes. The returned future covers both steps.
QFuture<void> AppModel::commitReview(FileOperationPlan plan)
{
    assertMainThread();
    setIsOperating(true);
    // A copy, because plan() may reset the member while the check is still running.
    const std::function<QFuture<Status>()> validation = reviewValidation;
    if (!validation) {
        reviewValidation = nullptr;
        return execute(std::move(plan));
    }
    TaskCompletion done;
    whenFinished(validation(), this, [this, plan = std::move(plan), done](Status checked) mutable {
        reviewValidation = nullptr;
        if (!checked.ok()) {
            // The refused plan is closed, and the status update then takes back the operating flag
            // set above unless another operation is active or the flag is held.
            setReviewPlan(std::nullopt);
            setErrorMessage(checked.error().text());
            updateOperationStatus(std::nullopt);
            done.finish();
            return;
        }
        whenFinished(execute(std::move(plan)), this, [done] { done.finish(); });
    });
    return done.future();
}

// Yields true when there was nothing to record, so a copy or a move without a succeeded item never
// gets the failure note. Each record carries the id of its operation item, which undoTask() later
// uses to remove it.
QFuture<bool> AppModel::recordLearning(const OperationReceipt& receipt)
{
    std::vector<SuggestionMemoryRecord> records;
    if (receipt.kind == OperationKind::move)
        for (const OperationItemResult& item : receipt.items)
            if (item.status == OperationItemStatus::succeeded && item.source && item.destination)
                records.push_back(SuggestionMemoryRecord{item.id, *item.source, *item.destination, receipt.startedAt});
    if (records.empty())
        return QtFuture::makeReadyFuture(true);
    auto memory = memory_;
    // Storage work runs in the pool, on copies of the records. Of three records with the second
    // failing, the first stays stored, the third is not tried and the outcome is false.
    auto offered = runInPool([memory, records]() -> Status {
        for (const SuggestionMemoryRecord& record : records)
            DOZI_TRY(memory->record(record)); // stops at the first failure
        return {};
    });
    auto learned = std::make_shared<QPromise<bool>>();
    learned->start();
    whenFinished(offered, this, [this, learned](Status outcome) {
        if (!outcome.ok())
            setStatus(status_.value_or(QStringLiteral("File operation completed")) + learningFailureNote());
        learned->addResult(outcome.ok());
        learned->finish();
    });
    return learned->future();
}

// --- Undo and activity ---

void AppModel::undo(const std::optional<QUuid>& id)
{
    assertMainThread();
    (void)undoTask(id);
}

// Looks for the receipt in a freshly read history instead of the ledger. Without an id it takes
// the first receipt that can be undone; with an id only that receipt will do.
QFuture<void> AppModel::undoTask(std::optional<QUuid> id)
{
    TaskCompletion done;
    whenFinished(context_->gateway->history(), this, [this, id, done](Result<OperationHistory> history) {
        if (!history.ok()) {
            setErrorMessage(history.error().text());
            setIsOperatingFromReceipts();
            done.finish();
            return;
        }
        std::optional<OperationReceipt> target;
        for (const OperationReceipt& receipt : history->receipts)
            if (id ? receipt.id == *id : receipt.canUndo()) {
                target = receipt;
                break;
            }
        if (!target) {
            // An Undo of one operation must never revert another: a named receipt that is
            // gone is reported, only the Undo command takes the newest undoable one.
            if (id)
                setErrorMessage(Error::missingReceipt().text());
            done.finish();
            return;
        }
        setIsOperating(true);
        engineCall_ = target->id;
        whenFinished(context_->gateway->undo(target->id), this,
                     [this, done, id = target->id](Result<OperationReceipt> undone) {
            if (engineCall_ == id)
                engineCall_.reset();
            if (!undone.ok()) {
                setErrorMessage(undone.error().text());
                // An undo refused part way leaves its receipt as last written (running): read
                // again, it shows what became of the undo.
                whenFinished(refreshOperationHistory(), this, [this, done] {
                    setIsOperatingFromReceipts();
                    done.finish();
                });
                return;
            }
            const OperationReceipt receipt = *undone;
            // Only items reported as undone lose their suggestion record. One that could not be
            // put back is still at its destination, so what was learned from it is kept.
            std::vector<QUuid> forget;
            if (receipt.kind == OperationKind::move)
                for (const OperationItemResult& item : receipt.items)
                    if (item.status == OperationItemStatus::undone)
                        forget.push_back(item.id);
            auto memory = memory_;
            auto forgotten = runInPool([memory, forget] {
                for (const QUuid& item : forget)
                    (void)memory->remove(item); // failures are ignored
            });
            whenFinished(forgotten, this, [this, done, receipt] {
                whenFinished(refreshOperationHistory(), this, [this, done, receipt] {
                    // Written after the reload so that the undone receipt has the last word on the
                    // status line, unless another operation is active.
                    updateOperationStatus(receipt);
                    catchUp();
                    setIsOperatingFromReceipts();
                    done.finish();
                });
            });
        });
    });
    return done.future();
}

void AppModel::showActivity()
{
    assertMainThread();
    if (commandRouter) {
        commandRouter(FileCommand::make(FileCommand::Kind::activity));
        return;
    }
    // The sheet opens at once and fills in when the reload finishes.
    setSheet(AppSheet::activity);
    (void)refreshOperationHistory();
}

// --- Clipboard-style commands ---

void AppModel::transferToOtherPane(bool move)
{
    assertMainThread();
    const FileTab& tab = tabs_[size_t(tabIndex())];
    if (!tab.second) {
        setStatus(QStringLiteral("Open split view to transfer between panes."));
        return;
    }
    // The destination is always the pane that is not active: with the second pane active, files go
    // to the first one's location.
    const QUrl destination = secondaryActive_ ? tab.pane->location() : tab.second->location();
    const OperationKind kind = move ? OperationKind::move : OperationKind::copy;
    (void)withSelectedUrls([this, kind, destination, move](const QList<QUrl>& sources) {
        // The last argument asks for a review, so a move between panes is always shown first,
        // while a copy is reviewed only if the plan has warnings.
        plan(kind, sources, destination, std::nullopt, {}, move);
    });
}

void AppModel::copySelection(bool moving)
{
    assertMainThread();
    // Numbers each request so that only the latest reaches the clipboard. If a second copy starts
    // before the first has its URLs, the first finds the counter at 2 instead of 1 and is ignored.
    const quint64 request = ++clipboardRequests_;
    clipboardGathering_ = withSelectedUrls([this, moving, request](const QList<QUrl>& urls) {
        if (request == clipboardRequests_)
            putOnClipboard(urls, moving);
    });
}

void AppModel::putOnClipboard(const QList<QUrl>& urls, bool moving)
{
    // Has to be cleared before the waiting pastes run below, or paste() would put them back in the
    // queue.
    clipboardGathering_ = false;
    if (context_->clipboard && context_->clipboard->write(urls, moving)) {
        const qsizetype count = urls.size();
        const QString items = count == 1 ? QStringLiteral("item") : QStringLiteral("items");
        if (moving)
            setStatus(QStringLiteral("%1 %2 ready to move · Paste in Dozi or use Move Copied Items Here.")
                          .arg(count)
                          .arg(items));
        else
            setStatus(QStringLiteral("Copied %1 %2").arg(count).arg(items));
    }
    // The queue is emptied before the loop starts, so a paste queued during it does not alter the
    // list being walked. Waiting pastes run even if the write failed, on whatever the clipboard
    // holds.
    for (const bool move : std::exchange(pastesAfterGathering_, {}))
        paste(move);
}

void AppModel::paste(bool move)
{
    assertMainThread();
    // The selection's URLs are still being collected. Pasting now would use the previous clipboard
    // contents, so the request waits for putOnClipboard().
    if (clipboardGathering_) {
        pastesAfterGathering_.push_back(move);
        return;
    }
    if (!context_->clipboard)
        return;
    const DoziFileClipboard::Contents contents = context_->clipboard->read();
    if (contents.urls.isEmpty())
        return;
    // Either the command or the clipboard contents can turn the paste into a move.
    const bool moving = move || contents.move;
    if (selectedWorkspaceID_) {
        if (moving) {
            setErrorMessage(
                QStringLiteral("A workspace contains references. Open a physical folder to move copied files."));
            return;
        }
        // The id is copied now, so the references go to the workspace that was shown when the user
        // pasted, even if another is selected before the pool task runs.
        const QUuid shown = *selectedWorkspaceID_;
        auto workspaces = workspaces_;
        const QList<QUrl> pasted = contents.urls;
        auto added = runInPool([workspaces, shown, pasted]() -> Status {
            Result<std::optional<Workspace>> updated =
                WorkspaceReferenceEdits::append(*workspaces, shown, std::vector<QUrl>(pasted.begin(), pasted.end()));
            return updated.ok() ? Status() : Status(updated.error());
        });
        whenFinished(added, this, [this](Status outcome) {
            if (!outcome.ok()) {
                setErrorMessage(outcome.error().text());
                return;
            }
            (void)loadLibrary();
        });
        return;
    }
    // No review is requested, but plan() still forces one if there are warnings.
    plan(moving ? OperationKind::move : OperationKind::copy, contents.urls, commandPane()->location(), std::nullopt, {},
         false);
}

} // namespace dozi
