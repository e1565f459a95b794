// The Empty Trash hand-off over fakes of its questions, sender, opener and the engine's
// lease calls (real ones in FinderTrashHandoffTest).
#include "ControllerFakes.h"

#include "listing/QtPrinting.h"
#include "smartreview/FinderTrashSender.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

namespace dozi::test {
namespace {

using Controller = FinderTrashController;



void expectIdleWithoutLease(const Controller& controller)
{
    EXPECT_FALSE(controller.isWorking());
    EXPECT_FALSE(controller.awaitingFinderCompletion());
    EXPECT_FALSE(controller.isCompleting());
    EXPECT_FALSE(controller.lease());
}

TEST(FinderTrashControllerTest, CancellationIsSeenAtEachOfTheFivePoints)
{
    struct Case {
        const char* name;
        std::function<void(ControllerFakes&)> arrange;
        int busyCalls;
        int confirmationCalls;
        int beginCalls;
    };
    const std::vector<Case> cases{
        {"before the first busy check", [](ControllerFakes& f) { f.caller.cancel(); }, 0, 0, 0},
        {"before the question", [](ControllerFakes& f) { f.busy.onCall = [&f] { f.caller.cancel(); }; }, 1, 0, 0},
        {"after a yes", [](ControllerFakes& f) { f.confirmation.onCall = [&f] { f.caller.cancel(); }; }, 1, 1, 0},
        {"before the lease",
         [](ControllerFakes& f) {
             f.busy.onCall = [&f] {
                 if (f.busy.calls == 2)
                     f.caller.cancel();
             };
         },
         2, 1, 0},
        {"before sending", [](ControllerFakes& f) { f.begin.onCall = [&f] { f.caller.cancel(); }; }, 2, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerFakes fakes;
        c.arrange(fakes);
        auto controller = fakes.make();
        finish(fakes.request(*controller));

        EXPECT_EQ(fakes.busy.calls, c.busyCalls);
        EXPECT_EQ(fakes.confirmation.calls, c.confirmationCalls);
        EXPECT_EQ(fakes.begin.calls, c.beginCalls);
        EXPECT_EQ(fakes.sender.calls, 0);
        EXPECT_EQ(controller->message(), Controller::cancelledMessage);
        EXPECT_FALSE(controller->hasError());
        expectIdleWithoutLease(*controller);
        if (c.beginCalls == 0) {
            EXPECT_TRUE(fakes.ended.empty());
        } else {
            // The lease was taken: it ends at once, saying nothing was sent.
            ASSERT_EQ(fakes.ended.size(), 1u);
            EXPECT_EQ(fakes.ended[0].first, fakes.token);
            EXPECT_EQ(fakes.ended[0].second, Controller::cancelledBeforeDispatchOutcome);
        }
    }
}

TEST(FinderTrashControllerTest, BusyDeclinedOrRefusedRequestsSendNothingAndHoldNoLease)
{
    struct Case {
        const char* name;
        std::function<void(ControllerFakes&)> arrange;
        QString message;
        bool error;
        int confirmationCalls;
        int beginCalls;
    };
    const std::vector<Case> cases{
        {"busy before the question: never asked", [](ControllerFakes& f) { f.busy.answer = true; },
         Controller::busyMessage, true, 0, 0},
        {"busy after yes: no lease",
         [](ControllerFakes& f) { f.confirmation.onCall = [&f] { f.busy.answer = true; }; }, Controller::busyMessage,
         true, 1, 0},
        {"declined", [](ControllerFakes& f) { f.confirmation.answer = false; }, Controller::cancelledMessage, false, 1, 0},
        {"lease refused", [](ControllerFakes& f) { f.begin.answer = Result<QUuid>(Error::busy()); },
         QStringLiteral("Couldn’t pause Dozi’s file operations to empty the Trash: Another file operation is still "
                        "running. Nothing was removed from the Trash."),
         true, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerFakes fakes;
        c.arrange(fakes);
        auto controller = fakes.make();
        finish(fakes.request(*controller));

        EXPECT_EQ(controller->message(), c.message);
        EXPECT_EQ(controller->hasError(), c.error);
        EXPECT_EQ(fakes.confirmation.calls, c.confirmationCalls);
        EXPECT_EQ(fakes.begin.calls, c.beginCalls);
        EXPECT_EQ(fakes.sender.calls, 0);
        EXPECT_TRUE(fakes.ended.empty());
        expectIdleWithoutLease(*controller);
    }
    ControllerFakes fakes;
    auto controller = fakes.make();
    finish(fakes.request(*controller));
    EXPECT_EQ(fakes.labels, QStringList{QStringLiteral("Empty Trash (permanent)")});
}

TEST(FinderTrashControllerTest, TheEmptiersReportEndsTheLeaseWithoutAQuestion)
{
    struct Case {
        std::optional<FinderTrashFailure> failure;
        QString outcome;
        QString message;
    };
    const QString left = QStringLiteral("1 item could not be removed from the Trash. First: “x”: Busy");
    const QString silent = QStringLiteral("“/media/net” did not answer. Its Trash was left as it is.");
    const FinderTrashFailure unopened{FinderTrashFailure::trashNotEmptied, QStringLiteral("The Trash was not emptied.")};
    const FinderTrashFailure automation{-1743, std::nullopt};
    const std::vector<Case> cases{
        {std::nullopt, Controller::replyOutcome, Controller::replyMessage},
        {FinderTrashFailure{FinderTrashFailure::itemsLeftInTrash, left}, left, left + Controller::releasedSentence},
        {FinderTrashFailure{FinderTrashFailure::itemsLeftInTrash, silent}, silent, silent + Controller::releasedSentence},
        {unopened, Controller::rejectedOutcomePrefix + unopened.errorDescription(), unopened.errorDescription()},
        {automation, Controller::rejectedOutcomePrefix + automation.errorDescription(), automation.errorDescription()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        ControllerFakes fakes;
        fakes.sender.answer = c.failure;
        auto controller = fakes.make();
        finish(fakes.request(*controller));

        EXPECT_EQ(fakes.sender.calls, 1);
        EXPECT_EQ(fakes.completion.calls, 0);
        ASSERT_EQ(fakes.ended.size(), 1u);
        EXPECT_EQ(fakes.ended[0], std::make_pair(fakes.token, c.outcome));
        EXPECT_EQ(controller->message(), c.message);
        EXPECT_EQ(controller->hasError(), c.failure.has_value());
        expectIdleWithoutLease(*controller);
    }
}

TEST(FinderTrashControllerTest, FailureTextsNameTheCodeAndDetail)
{
    EXPECT_EQ(FinderTrashFailure({-600, QStringLiteral("/t: Permission denied")}).errorDescription(),
              QStringLiteral("Emptying the Trash did not end normally (error -600). /t: Permission denied"));
    EXPECT_EQ(FinderTrashFailure({7, std::nullopt}).errorDescription(),
              QStringLiteral("Emptying the Trash did not end normally (error 7). Check the Trash before trying "
                             "again."));
    const FinderTrashFailure platform = FinderTrashFailure::fromError(Error::posix(EIO, QStringLiteral("/x")));
    EXPECT_EQ(platform.code, EIO);
    EXPECT_EQ(platform.detail, Error::posix(EIO, QStringLiteral("/x")).text());
}

TEST(FinderTrashControllerTest, AnOutcomeTheEngineRefusesStillEndsInIdle)
{
    ControllerFakes fakes;
    fakes.end.answer = Status(Error::invalid(QStringLiteral("Record a short observed system outcome.")));
    auto controller = fakes.make();
    finish(fakes.request(*controller));

    EXPECT_EQ(controller->message(), Controller::replyMessage
                                         + QStringLiteral(" The outcome could not be recorded: Record a short observed "
                                                          "system outcome. Check Activity & Recovery."));
    EXPECT_TRUE(controller->hasError());
    expectIdleWithoutLease(*controller);
}

TEST(FinderTrashControllerTest, OverlappingCallsAreRefusedWhileTheFlagsSaySo)
{
    ControllerFakes fakes;
    fakes.confirmation.answer.reset();
    fakes.sender.answer.reset();
    auto controller = fakes.make();
    int changes = 0;
    QObject::connect(controller.get(), &Controller::changed, [&changes] { ++changes; });

    QFuture<void> request = fakes.request(*controller);
    ASSERT_TRUE(processUntil([&] { return fakes.confirmation.holding(); }));
    EXPECT_EQ(controller->message(), Controller::waitingMessage);
    EXPECT_GT(changes, 0);
    // A second request and a restore while the question is open.
    finish(fakes.request(*controller));
    EXPECT_EQ(fakes.busy.calls, 1);
    EXPECT_FALSE(controller->restorePendingMaintenance(QUuid::createUuid(), QStringLiteral("x"),
                                                       fakes.endMaintenance()));
    finish(controller->openTrash());
    EXPECT_EQ(fakes.opener.calls, 0);

    fakes.confirmation.release(true);
    ASSERT_TRUE(processUntil([&] { return fakes.sender.holding(); }));
    EXPECT_EQ(controller->message(), Controller::dispatchingMessage);
    EXPECT_EQ(controller->lease(), fakes.token);
    finish(controller->openTrash());  // refused during dispatch
    EXPECT_EQ(fakes.opener.calls, 0);
    EXPECT_EQ(controller->restorePendingMaintenance(fakes.token, QStringLiteral("x"), fakes.endMaintenance()), true);
    EXPECT_EQ(controller->message(), Controller::dispatchingMessage);  // same token: nothing changed

    fakes.sender.release(std::nullopt);
    finish(request);
    EXPECT_EQ(fakes.sender.calls, 1);
    EXPECT_EQ(controller->message(), Controller::replyMessage);
    expectIdleWithoutLease(*controller);
}

TEST(FinderTrashControllerTest, OpeningWhenIdleReportsWhatHappened)
{
    ControllerFakes fakes;
    auto controller = fakes.make();
    finish(controller->openTrash());
    EXPECT_EQ(controller->message(), Controller::openedMessage);
    EXPECT_FALSE(controller->hasError());

    fakes.opener.answer = Status(Error::posix(ENOENT));
    finish(controller->openTrash());
    EXPECT_EQ(controller->message(), QStringLiteral("Couldn’t open the Trash: ") + Error::posix(ENOENT).text());
    EXPECT_TRUE(controller->hasError());
    EXPECT_FALSE(controller->isOpening());
    expectIdleWithoutLease(*controller);
}

TEST(FinderTrashControllerTest, ARestoredLeaseIsAcknowledgedLikeAnyOther)
{
    ControllerFakes fakes;
    auto controller = fakes.make();
    const QUuid token = QUuid::createUuid();
    const QString context = QStringLiteral("Dozi stopped.");
    ASSERT_TRUE(controller->restorePendingMaintenance(token, context, fakes.endMaintenance()));
    EXPECT_EQ(controller->message(), Controller::reviewMessagePrefix + context);
    EXPECT_TRUE(controller->hasError());
    EXPECT_TRUE(controller->awaitingFinderCompletion());
    EXPECT_TRUE(controller->isWorking());
    EXPECT_TRUE(controller->restorePendingMaintenance(token, QStringLiteral("other"), fakes.endMaintenance()));
    EXPECT_EQ(controller->message(), Controller::reviewMessagePrefix + context);
    EXPECT_FALSE(controller->restorePendingMaintenance(QUuid::createUuid(), context, fakes.endMaintenance()));
    finish(fakes.request(*controller));  // refused: a hand-off is open
    EXPECT_EQ(fakes.busy.calls, 0);

    // While it waits, opening the Trash is allowed and leaves the message alone; a failure
    // says the operations stay paused.
    finish(controller->openTrash());
    EXPECT_EQ(fakes.opener.calls, 1);
    EXPECT_EQ(controller->message(), Controller::reviewMessagePrefix + context);
    fakes.opener.answer = Status(Error::posix(ENOENT));
    finish(controller->openTrash());
    EXPECT_EQ(controller->message(), QStringLiteral("Couldn’t open the Trash: ") + Error::posix(ENOENT).text()
                                         + QStringLiteral(" Dozi’s file operations remain paused."));
    const QString waiting = controller->message();

    // "Keep Paused" changes nothing; asking again while the question is open does nothing.
    fakes.completion.answer.reset();
    QFuture<void> first = controller->acknowledgeFinderFinished();
    ASSERT_TRUE(processUntil([&] { return fakes.completion.holding(); }));
    EXPECT_TRUE(controller->isCompleting());
    finish(controller->acknowledgeFinderFinished());
    EXPECT_EQ(fakes.completion.calls, 1);
    fakes.completion.release(false);
    finish(first);
    EXPECT_TRUE(fakes.ended.empty());
    EXPECT_TRUE(controller->awaitingFinderCompletion());
    EXPECT_FALSE(controller->isCompleting());
    EXPECT_EQ(controller->message(), waiting);

    fakes.completion.answer = true;
    finish(controller->acknowledgeFinderFinished());
    EXPECT_EQ(controller->message(), Controller::acknowledgedMessage);
    EXPECT_FALSE(controller->hasError());
    ASSERT_EQ(fakes.ended.size(), 1u);
    EXPECT_EQ(fakes.ended[0], std::make_pair(token, context + Controller::acknowledgementSentence));
    expectIdleWithoutLease(*controller);
}

TEST(FinderTrashControllerTest, TheAlertsAcceptOnlyWithTheirSecondButton)
{
    const FinderTrashAlert confirmation = Controller::confirmationAlert();
    EXPECT_EQ(confirmation.messageText, QStringLiteral("Permanently empty the Trash?"));
    EXPECT_EQ(confirmation.informativeText.count(QStringLiteral("\n\n")), 2);
    EXPECT_EQ(confirmation.firstButton, QStringLiteral("Cancel"));
    EXPECT_EQ(confirmation.secondButton, QStringLiteral("Empty Trash Permanently"));
    EXPECT_TRUE(confirmation.secondButtonIsDestructive);
    const FinderTrashAlert completion = Controller::completionAlert();
    EXPECT_EQ(completion.messageText, QStringLiteral("Release Dozi’s paused file operations?"));
    EXPECT_EQ(completion.informativeText.count(QStringLiteral("\n\n")), 1);
    EXPECT_EQ(completion.firstButton, QStringLiteral("Keep Paused"));
    EXPECT_EQ(completion.secondButton, QStringLiteral("Release Operations"));
    EXPECT_FALSE(completion.secondButtonIsDestructive);
    EXPECT_EQ(FinderTrashAlert::defaultButton, 0);
    EXPECT_EQ(FinderTrashAlert::acceptingButton, 1);
}

TEST(FinderTrashControllerTest, TheSharedControllerAnswersNoUntilAPresenterIsInstalled)
{
    Controller& shared = Controller::shared();
    EXPECT_EQ(&shared, &Controller::shared());
    ControllerFakes fakes;
    finish(shared.requestEmptyTrash(fakes.hasActive(), fakes.beginMaintenance(), fakes.endMaintenance()));
    EXPECT_EQ(shared.message(), Controller::cancelledMessage);
    EXPECT_EQ(fakes.begin.calls, 0);

}

TEST(FinderTrashControllerTest, OpeningTheTrashOfANewAccountShowsItEmpty)
{
    // An account that has never trashed anything: not even its data folder exists.
    TempDir dir;
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dir.file(QStringLiteral("fresh/share")).toUtf8());
    Controller& shared = Controller::shared();

    // With nothing to show it in, the failure is told; the folders are there all the same.
    finish(shared.openTrash());
    EXPECT_TRUE(shared.hasError());
    QList<QUrl> opened;
    Controller::installFolderOpener([&opened](const QUrl& folder) {
        opened.push_back(folder);
        return QtFuture::makeReadyFuture(Status());
    });
    finish(shared.openTrash());
    Controller::installFolderOpener({});
    qputenv("XDG_DATA_HOME", saved);

    EXPECT_EQ(shared.message(), Controller::openedMessage);
    EXPECT_FALSE(shared.hasError());
    EXPECT_EQ(opened, QList<QUrl>{dir.url(QStringLiteral("fresh/share/Trash/files"))});
    for (const char* folder : {"fresh/share", "fresh/share/Trash", "fresh/share/Trash/files", "fresh/share/Trash/info"}) {
        SCOPED_TRACE(folder);
        struct stat st {};
        ASSERT_EQ(::lstat(dir.file(QString::fromLatin1(folder)).toUtf8().constData(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);  // a set-group-ID bit comes from the test folder
    }
}

TEST(FinderTrashSenderTest, TheEmptyingReportBecomesTheReply)
{
    TrashEmptyingReport clean;
    clean.removed = 3;
    clean.foldersOpened = 1;
    EXPECT_EQ(FinderTrashSender::failureFor(clean), std::nullopt);
    EXPECT_EQ(FinderTrashSender::failureFor(TrashEmptyingReport{}), std::nullopt);

    TrashEmptyingReport unopened;
    unopened.failures = 1;
    unopened.firstPath = QStringLiteral("/t/.Trash-0");
    unopened.firstError = Error::posix(EACCES, QStringLiteral(".Trash-0"));
    const std::optional<FinderTrashFailure> refused = FinderTrashSender::failureFor(unopened);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, FinderTrashFailure::trashNotEmptied);
    EXPECT_TRUE(refused->isRejectedBeforeProcessing());
    EXPECT_EQ(refused->errorDescription(),
              QStringLiteral("The Trash was not emptied. ") + Error::posix(EACCES, QStringLiteral(".Trash-0")).text());

    for (int left : {1, 2}) {
        TrashEmptyingReport partial;
        partial.removed = 4;
        partial.foldersOpened = 1;
        partial.failures = left;
        partial.firstPath = QStringLiteral("/t/files/x");
        partial.firstError = Error::posix(EPERM, QStringLiteral("x"));
        const std::optional<FinderTrashFailure> failure = FinderTrashSender::failureFor(partial);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->code, FinderTrashFailure::itemsLeftInTrash);
        // Plain: the item's place in the Trash and the system's text, no error number.
        EXPECT_EQ(failure->errorDescription(),
                  (left == 1 ? QStringLiteral("1 item could not") : QStringLiteral("2 items could not"))
                      + QStringLiteral(" be removed from the Trash. First: “x”: ")
                      + Error::posix(EPERM).text());
        EXPECT_FALSE(failure->isRejectedBeforeProcessing());
    }
}

} // namespace
} // namespace dozi::test
