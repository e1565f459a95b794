#pragma once

#include "common/CancellationFlag.h"
#include "common/Result.h"
#include "smartreview/FinderTrashFailure.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace dozi {

class FileOperationEngine;

// One of the hand-off's two questions, as data for whoever shows it: the first button is
// the default (Return), and only the second button accepts.
struct FinderTrashAlert {
    QString messageText;
    QString informativeText;  // paragraphs separated by one empty line
    QString firstButton;
    QString secondButton;
    bool secondButtonIsDestructive = false;

    static constexpr int defaultButton = 0;
    static constexpr int acceptingButton = 1;

    bool operator==(const FinderTrashAlert&) const = default;
};

// The one controller of Empty Trash. Before anything is removed the user confirms, and
// the engine's maintenance lease is taken and journalled; Dozi's emptier then empties the
// Trash, and its report is recorded as the outcome when the lease ends. Only a lease left
// by an earlier run (Dozi stopped while emptying) waits for the user to release it. Main
// thread only; every asynchronous call returns a future that ends when its steps are done.
class FinderTrashController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY isWorkingChanged)
    Q_PROPERTY(bool isOpening READ isOpening NOTIFY isOpeningChanged)
    Q_PROPERTY(bool isCompleting READ isCompleting NOTIFY isCompletingChanged)
    Q_PROPERTY(bool awaitingFinderCompletion READ awaitingFinderCompletion NOTIFY awaitingFinderCompletionChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY hasErrorChanged)
    Q_PROPERTY(bool showsAutomationGuidance READ showsAutomationGuidance NOTIFY showsAutomationGuidanceChanged)

public:
    // A question answered true to go ahead; a cancelled future counts as no.
    using Question = std::function<QFuture<bool>()>;
    // Empties the Trash; a result without a failure is the reply without error.
    using Sender = std::function<QFuture<std::optional<FinderTrashFailure>>()>;
    using Opener = std::function<QFuture<Status>()>;

    // The engine's lease calls as the caller sees them.
    using HasActiveOperation = std::function<QFuture<bool>()>;
    using BeginMaintenance = std::function<QFuture<Result<QUuid>>(const QString& label, const CancellationFlag& caller)>;
    using EndMaintenance = std::function<QFuture<Status>(const QUuid& token, const QString& outcome)>;

    // What the application installs for the shared controller.
    using AlertPresenter = std::function<QFuture<bool>(const FinderTrashAlert&)>;
    using FolderOpener = std::function<QFuture<Status>(const QUrl& folder)>;

    FinderTrashController(Question confirmation, Question completionConfirmation, Sender sender, Opener opener,
                          QObject* parent = nullptr);
    ~FinderTrashController() override;

    // The process-wide controller: this system's emptier as its sender, the home trash's
    // files/ folder for opening, and the questions from the installed presenter, which
    // answer no until one is installed.
    static FinderTrashController& shared();
    static void installAlertPresenter(AlertPresenter presenter);
    static void installFolderOpener(FolderOpener opener);

    // The engine's calls, run on the engine's own threads.
    static HasActiveOperation engineHasActiveOperation(std::weak_ptr<FileOperationEngine> engine);
    static BeginMaintenance engineBeginMaintenance(std::weak_ptr<FileOperationEngine> engine);
    static EndMaintenance engineEndMaintenance(std::weak_ptr<FileOperationEngine> engine);

    // Asks, takes the lease and empties the Trash; the result shows in the published
    // state. `caller` is looked at up to the moment the Trash is handed over.
    QFuture<void> requestEmptyTrash(HasActiveOperation hasActiveOperation, BeginMaintenance beginMaintenance,
                                    EndMaintenance endMaintenance, CancellationFlag caller = CancellationFlag());
    // For a lease left by an earlier run: asks whether to release the paused operations and,
    // on yes, ends the lease with the observed outcome.
    QFuture<void> acknowledgeFinderFinished(CancellationFlag caller = CancellationFlag());
    // Shows the Trash folder; changes nothing on disk.
    QFuture<void> openTrash();
    // Adopts a lease the engine holds for a hand-off an earlier run left open.
    bool restorePendingMaintenance(const QUuid& token, const QString& context, EndMaintenance endMaintenance);
    // There is no automation permission to grant on this system: does nothing.
    void openAutomationSettings();

    static FinderTrashAlert confirmationAlert();
    static FinderTrashAlert completionAlert();

    // The first 3,500 UTF-8 bytes of an outcome; a character split by the cut becomes one
    // U+FFFD.
    static QString cutOutcome(const QString& outcome);

    bool isWorking() const { return isWorking_; }
    bool isOpening() const { return isOpening_; }
    bool isCompleting() const { return isCompleting_; }
    bool awaitingFinderCompletion() const { return awaitingFinderCompletion_; }
    // Null when there is no message.
    const QString& message() const { return message_; }
    bool hasError() const { return hasError_; }
    bool showsAutomationGuidance() const { return showsAutomationGuidance_; }
    // The token of the lease this controller holds, if any.
    std::optional<QUuid> lease() const;

    // Fixed texts.
    static const QString leaseLabel;
    static const QString cancelledMessage;
    static const QString busyMessage;
    static const QString waitingMessage;
    static const QString dispatchingMessage;
    static const QString cancelledBeforeDispatchOutcome;
    static const QString replyOutcome;
    static const QString replyMessage;
    static const QString rejectedOutcomePrefix;
    static const QString releasedSentence;
    static const QString acknowledgementSentence;
    static const QString acknowledgedMessage;
    static const QString openedMessage;
    static const QString reviewMessagePrefix;

Q_SIGNALS:
    void isWorkingChanged();
    void isOpeningChanged();
    void isCompletingChanged();
    void awaitingFinderCompletionChanged();
    void messageChanged();
    void hasErrorChanged();
    void showsAutomationGuidanceChanged();
    // Any published field changed.
    void changed();

private:
    struct Lease {
        QUuid token;
        EndMaintenance end;
    };
    struct Request;

    void setWorking(bool value);
    void setOpening(bool value);
    void setCompleting(bool value);
    void setAwaiting(bool value);
    void setMessage(const QString& value);
    void setHasError(bool value);
    void setShowsAutomationGuidance(bool value);

    void checkFirst(const std::shared_ptr<Request>& request);
    void ask(const std::shared_ptr<Request>& request);
    void checkAgain(const std::shared_ptr<Request>& request);
    void beginLease(const std::shared_ptr<Request>& request);
    void send(const std::shared_ptr<Request>& request);
    void received(const std::shared_ptr<Request>& request, const std::optional<FinderTrashFailure>& failure);
    // Ends a request that holds no lease with a message.
    void stop(const std::shared_ptr<Request>& request, bool error, const QString& message);
    void stopCancelled(const std::shared_ptr<Request>& request);
    void settle(const std::shared_ptr<Request>& request);

    QFuture<void> finishLease(const QString& outcome, const QString& userMessage, bool error);
    static QFuture<Status> openFinderTrash();

    Question confirmation_;
    Question completionConfirmation_;
    Sender sender_;
    Opener opener_;
    std::optional<Lease> lease_;
    QString observedOutcome_;

    bool isWorking_ = false;
    bool isOpening_ = false;
    bool isCompleting_ = false;
    bool awaitingFinderCompletion_ = false;
    QString message_;
    bool hasError_ = false;
    bool showsAutomationGuidance_ = false;
};

} // namespace dozi
