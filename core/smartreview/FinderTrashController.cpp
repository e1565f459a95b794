/*
 * Empties the whole Trash on request while a maintenance lease holds back the engine's file
 * operations. A request runs as a chain of futures: the engine must be idle, the user must agree,
 * the engine must still be idle, a lease is taken, the sender empties the Trash, and finishLease
 * records the outcome and lets the lease go. Each step starts the next from its continuation, and
 * the ways out of the chain meet in settle. A lease restored from an interrupted run waits for
 * acknowledgeFinderFinished instead, with openTrash still usable so that the user can look first.
 */
#include "smartreview/FinderTrashController.h"

#include "common/FileUrl.h"
#include "common/FutureContinuation.h"
#include "engine/FileOperationEngine.h"
#include "platform/SystemTrashProvider.h"
#include "smartreview/FinderTrashSender.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPromise>

#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

namespace dozi {

// The label under which the engine is asked for the lease.
const QString FinderTrashController::leaseLabel = QStringLiteral("Empty Trash (permanent)");
// Shown both when the user declines the question and when the caller cancels, since in either case
// the sender has not run.
const QString FinderTrashController::cancelledMessage = QStringLiteral("Cancelled. Nothing was removed from the Trash.");
const QString FinderTrashController::busyMessage = QStringLiteral(
    "Finish Dozi’s active or queued file operations, or review a paused Empty Trash in Activity & Recovery, before "
    "emptying the Trash. Nothing was removed from the Trash.");
const QString FinderTrashController::waitingMessage = QStringLiteral("Waiting for your Empty Trash decision…");
const QString FinderTrashController::dispatchingMessage
    = QStringLiteral("Dozi is emptying the Trash. File operations wait until it has finished.");
// The texts named Outcome are recorded through the lease's end callback; those named Message are
// shown to the user. A cancelled request can need both, once a lease has been taken.
const QString FinderTrashController::cancelledBeforeDispatchOutcome
    = QStringLiteral("Cancelled before emptying began. Nothing was removed from the Trash.");
const QString FinderTrashController::replyOutcome
    = QStringLiteral("Dozi emptied the Trash. Nothing was left in it.");
const QString FinderTrashController::replyMessage = QStringLiteral(
    "Dozi emptied the Trash. Queued file operations may continue. Permanently emptied items cannot be restored with "
    "Dozi Undo.");
const QString FinderTrashController::rejectedOutcomePrefix
    = QStringLiteral("Empty Trash was refused before anything was removed: ");
// Begins with a space because it is appended to a failure description, as the acknowledgement
// sentence below is appended to the observed outcome.
const QString FinderTrashController::releasedSentence = QStringLiteral(" Queued file operations may continue.");
const QString FinderTrashController::acknowledgementSentence = QStringLiteral(
    " The user checked the Trash and released the paused file operations. Empty Trash was not run again; this is not "
    "disk verification or an Undo guarantee.");
const QString FinderTrashController::acknowledgedMessage = QStringLiteral(
    "Paused file operations released. Queued file operations may continue. Permanently emptied items cannot be "
    "restored with Dozi Undo.");
const QString FinderTrashController::openedMessage
    = QStringLiteral("Opened the Trash. Opening it does not remove anything.");
const QString FinderTrashController::reviewMessagePrefix = QStringLiteral(
    "Dozi stopped while it was emptying the Trash, so how emptying ended was not recorded. Check the Trash, then "
    "release Dozi’s queued file operations. Empty Trash will not be run again. ");

namespace {

// Counted in UTF-8 bytes, not characters; cutOutcome applies it before an outcome is recorded.
constexpr qsizetype outcomeByteLimit = 3500;

// Calls `done` on the context's thread once the future has ended: with its result, or
// with nothing when it was cancelled. Nothing is called once the context is gone.
template <typename T, typename F>
void whenFinished(QObject* context, QFuture<T> future, F done)
{
    continueOn(context, future, [done = std::move(done)](const QFuture<T>& ended) mutable {
        // result() needs a result to be there, so a future that ended without one is treated like
        // a cancelled one.
        if (ended.isCanceled() || ended.resultCount() == 0)
            done(std::optional<T>());
        else
            done(std::optional<T>(ended.result()));
    });
}

// The same for a future without a value: `done` gets true once it has ended normally.
template <typename F>
void whenFinished(QObject* context, QFuture<void> future, F done)
{
    continueOn(context, future, [done = std::move(done)](const QFuture<void>& ended) mutable {
        done(ended.isCanceled() ? std::optional<bool>() : std::optional<bool>(true));
    });
}

// An already ended future, for calls that are turned away or have nothing to do.
QFuture<void> finished() { return QtFuture::makeReadyFuture(); }

QString paragraphs(const QStringList& texts) { return texts.join(QStringLiteral("\n\n")); }

// The two things that need a user interface. They are installed from outside, so this code does
// not depend on one.
struct DesktopHooks {
    FinderTrashController::AlertPresenter presenter;
    FinderTrashController::FolderOpener folderOpener;
};

// Built on first use, so an installer may run before anything else here has.
DesktopHooks& hooks()
{
    static DesktopHooks installed;
    return installed;
}

QFuture<bool> present(const FinderTrashAlert& alert)
{
    // Until a presenter is installed nobody can say yes, so nothing is emptied unasked.
    if (!hooks().presenter)
        return QtFuture::makeReadyFuture(false);
    return hooks().presenter(alert);
}

} // namespace

// What one request carries from step to step. Each continuation captures the shared pointer, which
// keeps the callbacks and the promise alive until the last step has run.
struct FinderTrashController::Request {
    HasActiveOperation hasActiveOperation;
    BeginMaintenance beginMaintenance;
    EndMaintenance endMaintenance;
    CancellationFlag caller;
    QPromise<void> done;
};

// The questions, the sender and the opener are passed in, so the whole chain can run without a
// real Trash or a dialog.
FinderTrashController::FinderTrashController(Question confirmation, Question completionConfirmation, Sender sender,
                                             Opener opener, QObject* parent)
    : QObject(parent), confirmation_(std::move(confirmation)),
      completionConfirmation_(std::move(completionConfirmation)), sender_(std::move(sender)),
      opener_(std::move(opener))
{
}

FinderTrashController::~FinderTrashController() = default;

FinderTrashController& FinderTrashController::shared()
{
    // Created on first use and kept for the life of the process.
    static auto* instance = new FinderTrashController([] { return present(confirmationAlert()); },
                                                      [] { return present(completionAlert()); },
                                                      [] { return FinderTrashSender::emptyTrash(); },
                                                      [] { return openFinderTrash(); });
    return *instance;
}

void FinderTrashController::installAlertPresenter(AlertPresenter presenter) { hooks().presenter = std::move(presenter); }

void FinderTrashController::installFolderOpener(FolderOpener opener) { hooks().folderOpener = std::move(opener); }

QFuture<Status> FinderTrashController::openFinderTrash()
{
    // The home trash's files/ folder, made as the first trashing would make it, so a new
    // account shows its empty Trash. Looked at on a thread of its own (the home folder may be
    // on a mount that stopped answering); the folder is opened on the main thread.
    auto promise = std::make_shared<QPromise<Status>>();
    promise->start();
    QFuture<Status> future = promise->future();
    // Each copy of this lambda shares the one promise, so the worker thread, the main thread and
    // the catch block can all answer the same future.
    const auto answer = [promise](Status status) {
        promise->addResult(status);
        promise->finish();
    };
    try {
        // Detached, so a home folder that never answers holds up this thread alone and nobody
        // waits to join it.
        std::thread([answer] {
            const Result<QByteArray> files = SystemTrashProvider::preparedHomeTrashFiles();
            // Queued to the application object's thread, because the folder opener is read and
            // called there. The result is captured by value, as the worker may have ended by then.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [answer, files] {
                    // A trash folder that could not be prepared ends the call here, before the
                    // opener is asked.
                    if (!files.ok())
                        return answer(Status(files.error()));
                    // Without an installed opener the answer is a "not supported" error that names
                    // the folder, rather than a future that never ends.
                    if (!hooks().folderOpener)
                        return answer(Status(Error::posix(ENOTSUP, displayPath(*files))));
                    QFuture<Status> opened = hooks().folderOpener(fileUrlFromBytes(*files));
                    whenFinished(QCoreApplication::instance(), opened, [answer](std::optional<Status> done) {
                        // An opener that was cancelled gives no status, which is reported as a
                        // cancellation.
                        answer(done.value_or(Status(Error::cancelled())));
                    });
                },
                Qt::QueuedConnection);
        }).detach();
    } catch (const std::system_error&) {
        // The thread could not be started, so none of the code above will answer; this does.
        answer(Status(Error::posix(EAGAIN)));
    }
    return future;
}

FinderTrashController::HasActiveOperation FinderTrashController::engineHasActiveOperation(
    std::weak_ptr<FileOperationEngine> engine)
{
    // The callback holds the engine weakly, so keeping a controller or a request does not keep the
    // engine alive.
    return [engine] {
        const std::shared_ptr<FileOperationEngine> held = engine.lock();
        if (!held)
            return QtFuture::makeReadyFuture(true);  // no engine to ask: nothing may start
        FileOperationEngine* raw = held.get();
        // The question goes through the engine's run, and the future it returns carries the answer
        // back to the chain.
        return raw->run([raw] { return raw->hasActiveOperation(); });
    };
}

FinderTrashController::BeginMaintenance FinderTrashController::engineBeginMaintenance(
    std::weak_ptr<FileOperationEngine> engine)
{
    return [engine](const QString& label, const CancellationFlag& caller) {
        const std::shared_ptr<FileOperationEngine> held = engine.lock();
        // With the engine gone no lease can be given. The busy error makes beginLease stop before
        // anything is removed.
        if (!held)
            return QtFuture::makeReadyFuture(Result<QUuid>(Error::busy()));
        FileOperationEngine* raw = held.get();
        // The caller's flag goes along, so the engine can see a cancellation while the lease is
        // still being taken.
        return raw->run([raw, label, caller] { return raw->beginExternalMaintenance(label, caller); });
    };
}

FinderTrashController::EndMaintenance FinderTrashController::engineEndMaintenance(
    std::weak_ptr<FileOperationEngine> engine)
{
    return [engine](const QUuid& token, const QString& outcome) {
        const std::shared_ptr<FileOperationEngine> held = engine.lock();
        // An error here does not stop finishLease: it still lets its own lease go and tells the
        // user that the outcome was not recorded.
        if (!held)
            return QtFuture::makeReadyFuture(
                Status(Error::invalid(QStringLiteral("This system operation lease is not active or is already ending."))));
        FileOperationEngine* raw = held.get();
        return raw->run([raw, token, outcome] { return raw->endExternalMaintenance(token, outcome); });
    };
}

// Gives out the token alone. It is empty before beginLease succeeds and again once finishLease has
// dropped the lease.
std::optional<QUuid> FinderTrashController::lease() const
{
    if (!lease_)
        return std::nullopt;
    return lease_->token;
}

// MARK: - Request

QFuture<void> FinderTrashController::requestEmptyTrash(HasActiveOperation hasActiveOperation,
                                                       BeginMaintenance beginMaintenance,
                                                       EndMaintenance endMaintenance, CancellationFlag caller)
{
    // One request at a time. A second one gets an ended future and changes nothing, so its caller
    // cannot tell from the future alone that it was turned away. An unanswered restored lease also
    // blocks here, because it keeps isWorking_ true.
    if (isWorking_ || isOpening_)
        return finished();
    auto request = std::make_shared<Request>();
    request->hasActiveOperation = std::move(hasActiveOperation);
    request->beginMaintenance = std::move(beginMaintenance);
    request->endMaintenance = std::move(endMaintenance);
    request->caller = std::move(caller);
    request->done.start();
    QFuture<void> future = request->done.future();

    // Set before the first step, so a call made while the engine is being asked is already turned
    // away. What the last request left on show is then cleared.
    setWorking(true);
    setHasError(false);
    setShowsAutomationGuidance(false);
    setMessage(QString());
    if (request->caller.isCancelled()) {
        stopCancelled(request);
        return future;
    }
    checkFirst(request);
    return future;
}

// Asks the engine before troubling the user: a question whose "yes" could not be acted on is not
// shown.
void FinderTrashController::checkFirst(const std::shared_ptr<Request>& request)
{
    whenFinished(this, request->hasActiveOperation(), [this, request](std::optional<bool> busy) {
        // No answer counts as busy: nothing is emptied unless the engine said it is idle.
        if (busy.value_or(true))
            return stop(request, true, busyMessage);
        if (request->caller.isCancelled())
            return stopCancelled(request);
        ask(request);
    });
}

void FinderTrashController::ask(const std::shared_ptr<Request>& request)
{
    setMessage(waitingMessage);
    whenFinished(this, confirmation_(), [this, request](std::optional<bool> accepted) {
        // A dismissed or cancelled question counts as "no". Declining is not an error, so the
        // error flag stays off.
        if (!accepted.value_or(false))
            return stop(request, false, cancelledMessage);
        if (request->caller.isCancelled())
            return stopCancelled(request);
        checkAgain(request);
    });
}

// Repeats the idle check of checkFirst after the answer, then goes on to the lease instead of the
// question.
void FinderTrashController::checkAgain(const std::shared_ptr<Request>& request)
{
    // Something may have been queued while the question was open.
    whenFinished(this, request->hasActiveOperation(), [this, request](std::optional<bool> busy) {
        if (busy.value_or(true))
            return stop(request, true, busyMessage);
        if (request->caller.isCancelled())
            return stopCancelled(request);
        beginLease(request);
    });
}

// Takes the lease that keeps file operations paused. Up to this point a request can simply stop;
// from here on it has to go through finishLease, or the engine would stay paused.
void FinderTrashController::beginLease(const std::shared_ptr<Request>& request)
{
    whenFinished(this, request->beginMaintenance(leaseLabel, request->caller),
                 [this, request](std::optional<Result<QUuid>> token) {
                     // Two ways to have no lease: the future was cancelled (no token at all) or
                     // the engine refused (a token holding an error). Both stop with a reason.
                     if (!token || !token->ok()) {
                         const QString reason = token ? token->error().text() : Error::cancelled().text();
                         return stop(request, true,
                                     QStringLiteral("Couldn’t pause Dozi’s file operations to empty the Trash: ")
                                         + reason + QStringLiteral(" Nothing was removed from the Trash."));
                     }
                     // The end callback is stored with the token, so the lease can be finished
                     // without the request that took it.
                     lease_ = Lease{**token, request->endMaintenance};
                     // The caller may have cancelled while the lease was being taken. A plain stop
                     // would leave it held and the controller working, so it is ended with an
                     // outcome first.
                     if (request->caller.isCancelled()) {
                         whenFinished(this, finishLease(cancelledBeforeDispatchOutcome, cancelledMessage, false),
                                      [this, request](std::optional<bool>) { settle(request); });
                         return;
                     }
                     send(request);
                 });
}

void FinderTrashController::send(const std::shared_ptr<Request>& request)
{
    // From here on the request no longer looks for cancellation: the Trash is being emptied.
    setMessage(dispatchingMessage);
    // The reply has two layers. An empty outer value means that the sender's future gave no
    // answer; an empty inner value means that it answered without a failure.
    whenFinished(this, sender_(), [this, request](std::optional<std::optional<FinderTrashFailure>> reply) {
        if (!reply) {
            // The sender ended without an answer: a failure that may have removed something.
            received(request, FinderTrashFailure::fromError(Error::posix(ECANCELED)));
            return;
        }
        received(request, *reply);
    });
}

// Turns the reply into a recorded outcome and a message. The three cases are success, a refusal
// before anything was removed, and a failure that may have come part way; each ends the lease.
void FinderTrashController::received(const std::shared_ptr<Request>& request,
                                     const std::optional<FinderTrashFailure>& failure)
{
    // The emptier's end is the reply: its report is what happened, so the lease ends with it
    // and nobody is asked whether it finished.
    const auto ended = [this, request](std::optional<bool>) { settle(request); };
    if (!failure) {
        // Set before the lease ends, so the observed outcome matches the one being recorded.
        observedOutcome_ = replyOutcome;
        whenFinished(this, finishLease(replyOutcome, replyMessage, false), ended);
        return;
    }
    const QString description = failure->errorDescription();
    // Set on each failure, so guidance shows only when the failure is an automation refusal.
    setShowsAutomationGuidance(failure->isAutomationRefusal());
    observedOutcome_ = description;
    // Only this case gets the prefix saying that nothing was removed; for other failures that is
    // not known.
    if (failure->isRejectedBeforeProcessing()) {
        whenFinished(this, finishLease(rejectedOutcomePrefix + description, description, true), ended);
        return;
    }
    // The record gets the bare description, while the user is also told that queued operations may
    // continue.
    whenFinished(this, finishLease(description, description + releasedSentence, true), ended);
}

// The way out for a request that holds no lease: it shows why, then settles.
void FinderTrashController::stop(const std::shared_ptr<Request>& request, bool error, const QString& message)
{
    setHasError(error);
    setMessage(message);
    settle(request);
}

void FinderTrashController::stopCancelled(const std::shared_ptr<Request>& request)
{
    stop(request, false, cancelledMessage);
}

void FinderTrashController::settle(const std::shared_ptr<Request>& request)
{
    // Every exit: working stays true only while a lease is held.
    if (!lease_)
        setWorking(false);
    // Finished last, so whoever waits on the future finds the controller's state already settled.
    request->done.finish();
}

// MARK: - Ending the lease

QString FinderTrashController::cutOutcome(const QString& outcome)
{
    // Example: a three-byte character starting at byte 3498 loses its last byte to the cut. The
    // loop below steps back from byte 3499 to 3498, the lead byte says three, only two are left,
    // so the text keeps its first 3498 bytes and gets one replacement character.
    QByteArray bytes = outcome.toUtf8();
    if (bytes.size() <= outcomeByteLimit)
        return outcome;
    bytes.truncate(outcomeByteLimit);
    // Qt's decoder would give one U+FFFD per leftover byte of a split character: drop the
    // leftover bytes and put one in their place.
    qsizetype start = bytes.size() - 1;
    // Bytes of the form 10xxxxxx continue a character. A UTF-8 character has at most four bytes,
    // so looking at the last four is enough to find its first.
    while (start > 0 && bytes.size() - start < 4 && (static_cast<unsigned char>(bytes[start]) & 0xC0) == 0x80)
        --start;
    const auto lead = static_cast<unsigned char>(bytes[start]);
    // The lead byte tells the character's length: below 0x80 one byte, from 0xC0 two, from 0xE0
    // three, from 0xF0 four.
    const qsizetype length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (bytes.size() - start < length)
        return QString::fromUtf8(bytes.left(start)) + QChar(QChar::ReplacementCharacter);
    return QString::fromUtf8(bytes);
}

// Ends the held lease with `outcome` and then shows `userMessage`. The future ends after the
// engine has answered and the state is reset, whether or not recording worked.
QFuture<void> FinderTrashController::finishLease(const QString& outcome, const QString& userMessage, bool error)
{
    if (!lease_)
        return finished();
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    // Marks the end as under way, which makes acknowledgeFinderFinished turn further calls away
    // until the engine has answered.
    setCompleting(true);
    whenFinished(this, lease_->end(lease_->token, cutOutcome(outcome)),
                 [this, promise, userMessage, error](std::optional<Status> ended) {
                     if (ended && ended->ok()) {
                         setHasError(error);
                         setMessage(userMessage);
                     } else {
                         // What happened to the Trash is still true when recording fails, so the
                         // message is kept and the reason is added to it. The error flag is set
                         // even if the emptying itself went well.
                         const QString reason = ended ? ended->error().text() : Error::cancelled().text();
                         setHasError(true);
                         setMessage(userMessage + QStringLiteral(" The outcome could not be recorded: ") + reason
                                    + QStringLiteral(" Check Activity & Recovery."));
                     }
                     // The engine's receipt stays as the engine left it.
                     lease_.reset();
                     // The lease is dropped before these flags change, so a listener that reacts
                     // to their signals already sees no lease.
                     setAwaiting(false);
                     setCompleting(false);
                     setWorking(false);
                     promise->finish();
                 });
    return future;
}

// MARK: - Acknowledgement, opening, restoring

QFuture<void> FinderTrashController::acknowledgeFinderFinished(CancellationFlag caller)
{
    // Only a restored lease waits for the user, and only one question may be open about it. Other
    // calls end at once.
    if (!awaitingFinderCompletion_ || !lease_ || isCompleting_)
        return finished();
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    setCompleting(true);
    whenFinished(this, completionConfirmation_(), [this, promise, caller](std::optional<bool> accepted) {
        // The question is over. Declining must leave the lease ready to be acknowledged later, so
        // completing is cleared first; finishLease sets it again when the user agrees.
        setCompleting(false);
        if (!accepted.value_or(false) || caller.isCancelled()) {
            promise->finish();  // still awaiting; nothing recorded
            return;
        }
        // The record joins what was known of the interrupted run with the note that the user
        // checked. The lease ends without the sender being called.
        whenFinished(this, finishLease(observedOutcome_ + acknowledgementSentence, acknowledgedMessage, false),
                     [promise](std::optional<bool>) { promise->finish(); });
    });
    return future;
}

QFuture<void> FinderTrashController::openTrash()
{
    // Turned away while a request is running, but allowed while a restored lease waits, because
    // the user is told to check the Trash before releasing it.
    if (isOpening_ || (isWorking_ && !awaitingFinderCompletion_))
        return finished();
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    setOpening(true);
    whenFinished(this, opener_(), [this, promise](std::optional<Status> opened) {
        if (opened && opened->ok()) {
            // While a restored lease waits, its review message and error flag must stay on show,
            // so a successful opening changes neither.
            if (!awaitingFinderCompletion_) {
                setHasError(false);
                setShowsAutomationGuidance(false);
                setMessage(openedMessage);
            }
        } else {
            // A failure is shown even then, with a reminder that the operations are still paused.
            const QString reason = opened ? opened->error().text() : Error::cancelled().text();
            setHasError(true);
            setMessage(QStringLiteral("Couldn’t open the Trash: ") + reason
                       + (awaitingFinderCompletion_ ? QStringLiteral(" Dozi’s file operations remain paused.")
                                                    : QString()));
        }
        setOpening(false);
        promise->finish();
    });
    return future;
}

// Takes over a lease left by an interrupted run and waits for the user; nothing is emptied.
// Returns true when the controller holds that lease afterwards, and false when it is occupied and
// the lease was not taken.
bool FinderTrashController::restorePendingMaintenance(const QUuid& token, const QString& context,
                                                      EndMaintenance endMaintenance)
{
    // Restoring the same token again succeeds and changes nothing, so repeated calls neither reset
    // the message nor replace the end callback.
    if (lease_ && lease_->token == token)
        return true;
    if (isWorking_ || isOpening_)
        return false;
    lease_ = Lease{token, std::move(endMaintenance)};
    // Kept for acknowledgeFinderFinished, which puts it at the start of the outcome it records.
    observedOutcome_ = context;
    // Working blocks new requests and openings, and awaiting then lifts the block for openTrash
    // and allows the acknowledgement.
    setWorking(true);
    setAwaiting(true);
    setHasError(true);
    setMessage(reviewMessagePrefix + context);
    return true;
}

void FinderTrashController::openAutomationSettings() {}

// MARK: - Alerts

FinderTrashAlert FinderTrashController::confirmationAlert()
{
    // The sender is called without a selection, so the wording has to speak of everything in the
    // Trash, not of what is selected in a window.
    return FinderTrashAlert{
        QStringLiteral("Permanently empty the Trash?"),
        paragraphs({
            QStringLiteral("Dozi will permanently delete ALL items currently in the Trash, including the Trash on "
                           "connected drives. This is not limited to Smart Clean selections or the selected folder."),
            QStringLiteral("This action is permanent and cannot be undone. Dozi’s Undo and Activity recovery can "
                           "rely on items in Trash; they cannot restore anything permanently removed. Check Trash and "
                           "finish any recovery first."),
            QStringLiteral("Dozi’s file operations stay paused while it empties the Trash. A drive that does not "
                           "answer is skipped and named, and its Trash is left as it is."),
        }),
        QStringLiteral("Cancel"),
        QStringLiteral("Empty Trash Permanently"),
        true,
    };
}

FinderTrashAlert FinderTrashController::completionAlert()
{
    // Asked for a restored lease, not after a normal run. Agreeing only releases the paused
    // operations, and the text has to say so, because "continue" could be taken for emptying
    // again.
    return FinderTrashAlert{
        QStringLiteral("Release Dozi’s paused file operations?"),
        paragraphs({
            QStringLiteral("Dozi stopped while it was emptying the Trash, so it could not record how emptying ended. "
                           "Check the Trash before you continue."),
            QStringLiteral("Continuing releases Dozi’s paused file operations. It does not run Empty Trash again or "
                           "make permanently removed items recoverable."),
        }),
        QStringLiteral("Keep Paused"),
        QStringLiteral("Release Operations"),
        false,
    };
}

// MARK: - Published state

void FinderTrashController::setWorking(bool value)
{
    // exchange stores the new value before the comparison, so slots already read the new state. An
    // unchanged value emits nothing; the other flag setters below work the same way.
    if (std::exchange(isWorking_, value) != value) {
        Q_EMIT isWorkingChanged();
        Q_EMIT changed();
    }
}

void FinderTrashController::setOpening(bool value)
{
    if (std::exchange(isOpening_, value) != value) {
        Q_EMIT isOpeningChanged();
        Q_EMIT changed();
    }
}

void FinderTrashController::setCompleting(bool value)
{
    if (std::exchange(isCompleting_, value) != value) {
        Q_EMIT isCompletingChanged();
        Q_EMIT changed();
    }
}

void FinderTrashController::setAwaiting(bool value)
{
    if (std::exchange(awaitingFinderCompletion_, value) != value) {
        Q_EMIT awaitingFinderCompletionChanged();
        Q_EMIT changed();
    }
}

// QString's == treats null and empty as equal, so the isNull comparison is what notices a change
// from no message to an empty one.
void FinderTrashController::setMessage(const QString& value)
{
    // A null message (none) differs from an empty one.
    if (message_.isNull() != value.isNull() || message_ != value) {
        message_ = value;
        Q_EMIT messageChanged();
        Q_EMIT changed();
    }
}

void FinderTrashController::setHasError(bool value)
{
    if (std::exchange(hasError_, value) != value) {
        Q_EMIT hasErrorChanged();
        Q_EMIT changed();
    }
}

void FinderTrashController::setShowsAutomationGuidance(bool value)
{
    if (std::exchange(showsAutomationGuidance_, value) != value) {
        Q_EMIT showsAutomationGuidanceChanged();
        Q_EMIT changed();
    }
}

} // namespace dozi
