/*
 * Drives a GitStatusBadge through its whole cycle of asking, showing and clearing, mostly against
 * a scripted status function and once against the installed git. A test puts an answer into the
 * shared FakeGit, opens the window, and the badge's status calls record themselves there while the
 * test thread keeps the event loop turning. Calls arrive on another thread, so FakeGit guards its
 * state with a mutex and the tests read it through locking methods. The answer has to be set
 * before the window becomes active, because that is when asking begins. Later answers reach the
 * badge through its own polling or through a change of folder.
 */
#include "WindowFixture.h"

#include "developer/DeveloperToolError.h"
#include "ui/kit/Fade.h"
#include "ui/window/GitStatusBadge.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace dozi::test {
namespace {

using namespace std::chrono_literals;
using Answer = Result<std::optional<GitFolderStatus>>;

// Stands in for git: records each request and answers what the test set, holding the answer
// while `hold` is on (until the request is cancelled).
struct FakeGit {
    struct Call {
        QUrl url;
        double timeout = 0;
        CancellationFlag flag;
        // Milliseconds on FakeGit's clock when the call began, so that two calls can be compared
        // to measure the pause between them.
        qint64 at = 0;
    };
    // Mutable because the const readers count() and call() must lock it too.
    mutable std::mutex mutex;
    std::vector<Call> calls;
    // The default is a successful answer without a status, which means a folder outside any work
    // tree; it is not an error.
    Answer answer{std::optional<GitFolderStatus>()};
    bool hold = false;
    QElapsedTimer clock;

    FakeGit() { clock.start(); }
    // The returned function owns a share of the fake, so a call still running on another thread
    // keeps it alive after the fixture has let go of its own pointer.
    GitStatusBadge::StatusFunction function(const std::shared_ptr<FakeGit>& self)
    {
        return [self](const QUrl& url, double timeout, const CancellationFlag& flag) {
            std::unique_lock lock(self->mutex);
            self->calls.push_back(Call{url, timeout, flag, self->clock.elapsed()});
            // The lock is given up during each sleep; otherwise set() and count() would block the
            // test thread for as long as an answer is held.
            while (self->hold && !flag.isCancelled()) {
                lock.unlock();
                std::this_thread::sleep_for(5ms);
                lock.lock();
            }
            // Read after the wait and not at the start of the call, so a held request returns
            // whatever is set when it ends.
            return self->answer;
        };
    }
    size_t count() const
    {
        std::lock_guard lock(mutex);
        return calls.size();
    }
    // Returns a copy, because the vector may grow and move its elements as soon as the lock is
    // released. An index that has not been recorded yet throws.
    Call call(size_t index) const
    {
        std::lock_guard lock(mutex);
        return calls.at(index);
    }
    // Answer and hold change under one lock, so a call can't see the new answer with the old hold.
    void set(Answer value, bool held = false)
    {
        std::lock_guard lock(mutex);
        answer = std::move(value);
        hold = held;
    }
};

// The root is /work/repo while open() asks about /work/repo/src, so a tooltip ending in /work/repo
// shows that the path came from the answer and not from the request.
Answer repository(const QString& branch, qint64 changes, bool detached = false)
{
    return std::optional<GitFolderStatus>(GitFolderStatus{QUrl::fromLocalFile(QStringLiteral("/work/repo")), branch, changes, detached});
}

// Turns the event loop of the test thread, which delivers the badge's timers and answers; a plain
// sleep would hold them back. The condition is tested once more at the end, so a change made by
// the last round of events still counts after the deadline.
bool waitUntil(const std::function<bool()>& done, int milliseconds = 5000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Whether the badge paints nothing at all where it stands.
bool drawsNothing(GitStatusBadge* badge)
{
    // At least one pixel each way, since a badge without a size would give a null image that can't
    // be painted on.
    QImage image(badge->size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, which the alpha test below would take for drawing.
    image.fill(Qt::transparent);
    // DrawChildren alone leaves out the window background that render() would paint by default, so
    // what remains is the badge's own drawing.
    badge->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
    return true;
}

// A badge in a header of a shown, active window.
struct BadgeTest : ::testing::Test {
    // Members are destroyed in reverse order: the window goes first and takes the header and badge
    // with it as child widgets, and only then is this share of the fake released.
    std::shared_ptr<FakeGit> git = std::make_shared<FakeGit>();
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QWidget* header = new QWidget(window.get());
    GitStatusBadge* badge = nullptr;

    // The pause is short so that a changed answer is picked up within a fraction of a second.
    // Reduced motion is the default so that tests can check visibility without waiting for a fade.
    void open(std::chrono::milliseconds pause = 150ms, bool reduceMotion = true)
    {
        auto* column = new QVBoxLayout(window.get());
        column->addWidget(header);
        auto* row = new QVBoxLayout(header);
        badge = new GitStatusBadge(QUrl::fromLocalFile(QStringLiteral("/work/repo/src")), git->function(git),
                                   GitStatusBadge::Timing{3.0, pause}, header);
        badge->setReduceMotion(reduceMotion);
        row->addWidget(badge, 0, Qt::AlignLeft);
        window->resize(400, 120);
        window->show();
        // The badge asks only while its window is active, so without this no request would ever be
        // recorded.
        activate(window.get());
    }
    static void activate(QWidget* widget)
    {
        QApplication::setActiveWindow(widget);
        widget->activateWindow();
        // Activation arrives through the event loop, so it is not in effect when the calls above
        // return.
        waitUntil([widget] { return widget->isActiveWindow(); });
    }
    // A call is counted when it begins, before its answer is back. Checking requesting() as well
    // makes sure the badge has taken in the answer before the test reads it.
    bool answered(size_t calls)
    {
        return waitUntil([&] { return git->count() >= calls && !badge->requesting(); });
    }
};

TEST_F(BadgeTest, BranchAndRepositoryNamesAreTextInTheHelpTag)
{
    git->set(std::optional<GitFolderStatus>(
        GitFolderStatus{QUrl::fromLocalFile(QStringLiteral("/work/<h1>Big & co")), QStringLiteral("<b>topic</b>"), 1, false}));
    open();
    ASSERT_TRUE(answered(1));
    ASSERT_TRUE(badge->status());
    // What the help tag shows, rendered as Qt renders a tooltip.
    const QString tip = badge->toolTip();
    QString shown = tip;
    // Qt renders a tooltip as HTML only if it looks like HTML. Following the same choice lets the
    // test accept either plain or escaped text, as long as the reader sees the literal tags.
    if (Qt::mightBeRichText(tip)) {
        QTextDocument document;
        document.setHtml(tip);
        shown = document.toPlainText();
    }
    EXPECT_EQ(shown, QStringLiteral("Branch: <b>topic</b> · 1 changed entries. Read-only local status; no fetch or pull. "
                                    "/work/<h1>Big & co"));
}

TEST_F(BadgeTest, ShowsBranchAndChangesAsTheStatusSays)
{
    git->set(repository(QStringLiteral("main"), 0));
    open();
    ASSERT_TRUE(answered(1));
    EXPECT_EQ(git->call(0).timeout, 3.0);
    EXPECT_EQ(git->call(0).url, QUrl::fromLocalFile(QStringLiteral("/work/repo/src")));
    ASSERT_TRUE(badge->status());
    EXPECT_TRUE(badge->isVisible());
    EXPECT_EQ(badge->accessibleName(), QStringLiteral("Git branch main, 0 changed entries"));
    EXPECT_EQ(badge->toolTip(),
              QStringLiteral("Branch: main · 0 changed entries. Read-only local status; no fetch or pull. /work/repo"));
    // The width without changes is the baseline for the comparison further down.
    const int clean = badge->sizeHint().width();

    // Three changes add the divider, the dot and the count.
    git->set(repository(QStringLiteral("main"), 3));
    // Nothing prompts the badge here; the new answer arrives with the next poll.
    ASSERT_TRUE(waitUntil([&] { return badge->status() && badge->status()->changedCount == 3; }));
    EXPECT_EQ(badge->accessibleName(), QStringLiteral("Git branch main, 3 changed entries"));
    EXPECT_GT(badge->sizeHint().width(), clean + 30);

    // A detached head names its revision.
    git->set(repository(QStringLiteral("1a2b3c4"), 1, true));
    ASSERT_TRUE(waitUntil([&] { return badge->status() && badge->status()->isDetached; }));
    EXPECT_TRUE(badge->toolTip().startsWith(QStringLiteral("Detached HEAD: 1a2b3c4 · 1 changed entries.")));
    EXPECT_EQ(badge->accessibleName(), QStringLiteral("Git detached revision 1a2b3c4, 1 changed entries"));

    // An error: the muted symbol with the reason; then outside any work tree: nothing, and
    // the polling goes on.
    git->set(DeveloperToolError::failed(QStringLiteral("The repository has no readable HEAD.")));
    ASSERT_TRUE(waitUntil([&] { return badge->unavailable().has_value(); }));
    EXPECT_FALSE(badge->status());
    EXPECT_TRUE(badge->isVisible());
    EXPECT_EQ(badge->toolTip(), QStringLiteral("The repository has no readable HEAD."));
    // No status and no error: the old reason must be cleared as well, not only the badge hidden.
    git->set(std::optional<GitFolderStatus>());
    ASSERT_TRUE(waitUntil([&] { return !badge->unavailable(); }));
    EXPECT_FALSE(badge->isVisible());
    const size_t calls = git->count();
    // Two further calls are needed, since a single one could come from a timer that was set before
    // the badge was hidden.
    EXPECT_TRUE(waitUntil([&] { return git->count() >= calls + 2; }));
}

TEST_F(BadgeTest, ATimeOutIsShownAndAskedAgainAfterThePause)
{
    git->set(DeveloperToolError::timedOut());
    open(300ms);
    ASSERT_TRUE(answered(1));
    EXPECT_EQ(badge->unavailable(),
              std::optional<QString>(QStringLiteral("Git status took too long. Try again when the folder is available.")));
    EXPECT_EQ(badge->toolTip(), *badge->unavailable());
    ASSERT_TRUE(answered(2));
    // Ten milliseconds of slack below the 300 ms pause allow for timer rounding.
    EXPECT_GE(git->call(1).at - git->call(0).at, 290);
}

TEST_F(BadgeTest, AnInactiveWindowShowsNothingAndRunsNoGit)
{
    git->set(repository(QStringLiteral("main"), 2));
    open();
    ASSERT_TRUE(answered(1));
    ASSERT_TRUE(badge->status());
    // Taken while the status is showing, to compare with the empty capsule later.
    const QRect place = badge->geometry();

    QWidget other;
    other.resize(200, 100);
    other.show();
    activate(&other);
    EXPECT_FALSE(badge->sceneActive());
    EXPECT_FALSE(badge->status());
    // Nothing of the old answer, but the capsule keeps its place: the pane's content does not
    // move each time another window takes the focus.
    QTest::qWait(50);
    EXPECT_TRUE(badge->isVisible());
    EXPECT_EQ(badge->geometry(), place);
    EXPECT_TRUE(drawsNothing(badge));
    EXPECT_TRUE(badge->accessibleName().isEmpty());
    EXPECT_TRUE(badge->toolTip().isEmpty());
    const size_t calls = git->count();
    // Longer than two pauses of 150 ms, so polling that went on would show up in the count.
    QTest::qWait(400);
    EXPECT_EQ(git->count(), calls);

    // Active again: a request at once, well before a pause would end.
    git->set(repository(QStringLiteral("main"), 2));
    QElapsedTimer since;
    since.start();
    activate(window.get());
    ASSERT_TRUE(answered(calls + 1));
    EXPECT_LT(since.elapsed(), 2000);
    EXPECT_TRUE(badge->status());
    EXPECT_FALSE(drawsNothing(badge));

    // Hiding the pane's header ends the polling too.
    header->hide();
    // The window itself is still active here, so being hidden is enough to end the activity.
    EXPECT_FALSE(badge->sceneActive());
    EXPECT_FALSE(badge->status());
}

TEST_F(BadgeTest, AnotherFolderDropsTheLateAnswer)
{
    git->set(repository(QStringLiteral("old"), 5), true);
    open();
    // Waits on the count alone: the held request has not ended, so answered(1) would time out.
    ASSERT_TRUE(waitUntil([&] { return git->count() == 1; }));
    // Holding ends before the folder changes, so the second request is answered without delay.
    git->set(repository(QStringLiteral("new"), 1), false);
    badge->setLocation(QUrl::fromLocalFile(QStringLiteral("/work/other")));
    // The first request was cancelled; its answer never shows.
    EXPECT_TRUE(git->call(0).flag.isCancelled());
    ASSERT_TRUE(answered(2));
    EXPECT_EQ(git->call(1).url, QUrl::fromLocalFile(QStringLiteral("/work/other")));
    ASSERT_TRUE(badge->status());
    EXPECT_EQ(badge->status()->branch, QStringLiteral("new"));
}

TEST_F(BadgeTest, FadesUnlessMotionIsReduced)
{
    git->set(repository(QStringLiteral("main"), 0));
    // With a pause of ten seconds no poll falls into the test, so the second and third requests
    // come from setLocation() alone.
    open(10s, false);
    ASSERT_TRUE(answered(1));
    EXPECT_TRUE(Fade::isRunning(badge));
    ASSERT_TRUE(waitUntil([&] { return !Fade::isRunning(badge); }, 1000));
    EXPECT_TRUE(badge->isVisible());

    // Another folder: its place is kept, empty, until its own answer.
    badge->setReduceMotion(true);
    badge->setLocation(QUrl::fromLocalFile(QStringLiteral("/work/other")));
    EXPECT_FALSE(Fade::isRunning(badge));
    EXPECT_TRUE(badge->isVisible());
    EXPECT_TRUE(drawsNothing(badge));
    ASSERT_TRUE(answered(2));
    EXPECT_FALSE(Fade::isRunning(badge));
    EXPECT_TRUE(badge->isVisible());
    EXPECT_FALSE(drawsNothing(badge));

    // A folder in no work tree: the place goes once that is known, and the old branch is never
    // drawn on the way out.
    git->set(std::optional<GitFolderStatus>());
    // Motion is allowed again so that the badge leaves with a fade, during which the old branch
    // could otherwise be seen.
    badge->setReduceMotion(false);
    badge->setLocation(QUrl::fromLocalFile(QStringLiteral("/elsewhere")));
    EXPECT_TRUE(badge->isVisible());
    ASSERT_TRUE(answered(3));
    EXPECT_TRUE(drawsNothing(badge));
    ASSERT_TRUE(waitUntil([&] { return !badge->isVisible(); }, 1000));
}

// The real service on a repository made by git in the system's temporary folder, outside any
// work tree of the project's.
TEST_F(BadgeTest, ARealRepository)
{
    QTemporaryDir repo(QDir::tempPath() + QStringLiteral("/dozi-badge-XXXXXX"));
    ASSERT_TRUE(repo.isValid());
    // This local name hides the fixture's fake, which plays no part in this test. A git that can't
    // start, runs longer than ten seconds or exits with an error gives false. The identity is
    // passed on the command line so that the commit does not depend on the machine's
    // configuration.
    const auto git = [&](const QStringList& arguments) {
        QProcess process;
        process.setWorkingDirectory(repo.path());
        process.start(QStringLiteral("/usr/bin/git"), QStringList{QStringLiteral("-c"), QStringLiteral("user.name=T"),
                                                                  QStringLiteral("-c"), QStringLiteral("user.email=t@t")}
                                                          + arguments);
        return process.waitForFinished(10000) && process.exitCode() == 0;
    };
    // Naming the branch makes the expected text independent of the configured default branch.
    ASSERT_TRUE(git({QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")}));
    writeFile(repo.filePath(QStringLiteral("a.txt")), "a");
    ASSERT_TRUE(git({QStringLiteral("add"), QStringLiteral(".")}));
    ASSERT_TRUE(git({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("one")}));
    // One tracked file is modified and two untracked ones are added: 1 + 2 gives the 3 changed
    // entries expected below.
    writeFile(repo.filePath(QStringLiteral("a.txt")), "changed");
    writeFile(repo.filePath(QStringLiteral("b.txt")), "b");
    writeFile(repo.filePath(QStringLiteral("c.txt")), "c");

    auto* column = new QVBoxLayout(window.get());
    column->addWidget(header);
    auto* row = new QVBoxLayout(header);
    // Built here and not by open(), which would pass the fake; without a function and timing the
    // badge uses its defaults.
    badge = new GitStatusBadge(QUrl::fromLocalFile(repo.path()), header);
    row->addWidget(badge);
    window->show();
    activate(window.get());
    ASSERT_TRUE(waitUntil([&] { return badge->status().has_value(); }, 10000));
    EXPECT_EQ(badge->accessibleName(), QStringLiteral("Git branch main, 3 changed entries"));
    // The temporary folder is a local and disappears before the fixture's window does, so the
    // badge must stop asking about it first. Deleting a child widget also takes it out of its
    // parent, so the header won't delete it again.
    delete badge;
}

// The capsule's states in both appearances, for looking at.
TEST_F(BadgeTest, Screenshots)
{
    open();
    for (bool dark : {false, true}) {
        useAppearance(dark);
        struct Shot {
            const char* name;
            Answer answer;
        };
        const Shot shots[] = {
            {"badge-clean", repository(QStringLiteral("main"), 0)},
            {"badge-changes", repository(QStringLiteral("feature/a-rather-long-branch-name-for-eliding"), 3)},
            {"badge-detached", repository(QStringLiteral("1a2b3c4"), 12, true)},
            {"badge-error", Answer(DeveloperToolError::timedOut())},
        };
        for (const Shot& shot : shots) {
            git->set(shot.answer);
            // Each shot has a folder of its own, so the location changes every time and the
            // previous state is dropped.
            badge->setLocation(QUrl::fromLocalFile(QStringLiteral("/work/") + QString::fromLatin1(shot.name)));
            // If the new folder's request was already counted when this line reads the count, the
            // next poll supplies the extra one.
            ASSERT_TRUE(answered(git->count() + 1));
            // The narrow window forces the long branch name to be elided.
            window->setFixedWidth(std::string_view(shot.name) == "badge-changes" ? 260 : 400);
            QCoreApplication::processEvents();
            saveShot(window.get(), QStringLiteral("64"), QString::fromLatin1(shot.name));
        }
    }
    // Later tests expect the light appearance.
    useAppearance(false);
}

} // namespace
} // namespace dozi::test
