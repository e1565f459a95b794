#include "WindowFixture.h"

#include "state/services/MainThread.h"
#include "state/window/PathCompletion.h"
#include "ui/window/PathBar.h"
#include "ui/window/StatusBarView.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>

#include <functional>
#include <gtest/gtest.h>

namespace dozi::test {
namespace {

// The home tree of the window fixture plus a hidden folder and a file whose name starts
// like the folders.
struct PathBarTest : WindowFixture {
    PathBarTest() : savedHome(qgetenv("HOME"))
    {
        makeDir(temp.file(QStringLiteral("home/.secret")));
        writeFile(temp.file(QStringLiteral("home/Dolphins.txt")), "dolphins\n");
        qputenv("HOME", temp.file(QStringLiteral("home")).toLocal8Bit());
    }
    ~PathBarTest() override { qputenv("HOME", savedHome); }
    const QByteArray savedHome;
    QString home(const QString& relative = {}) const
    {
        return relative.isEmpty() ? temp.file(QStringLiteral("home")) : temp.file(QStringLiteral("home/") + relative);
    }
    PathField* field() const { return window->pathBar()->field(); }
    void openBar(const QString& text)
    {
        Q_EMIT app->editPathRequested();
        settleViews();
        field()->selectAll();
        QTest::keyClicks(field(), text);
    }
    // Waits for the listings started so far and lets their results land.
    void landListings()
    {
        waitForPools(20000);
        settleViews();
        settleViews();
    }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(field(), key, modifiers);
        landListings();
    }
    QString status() const { return app->status().value_or(QString()); }
};

TEST_F(PathBarTest, TildeExpansion)
{
    const QString homePath = QDir::homePath();
    const struct {
        const char* text;
        QString expected;
    } cases[] = {
        {"~", homePath},
        {"~/x", homePath + QStringLiteral("/x")},
        {"~root/x", QStringLiteral("/root/x")},
        {"~nosuchuser0042/x", QStringLiteral("~nosuchuser0042/x")},
        {"a~b", QStringLiteral("a~b")},
        {" ~/x", QStringLiteral(" ~/x")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(expandTilde(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST_F(PathBarTest, CompletionRequestsSplitOnTheTrailingSlash)
{
    const QUrl base = QUrl::fromLocalFile(QStringLiteral("/srv/base"));
    const struct {
        const char* snapshot;
        const char* folder;
        const char* prefix;
    } cases[] = {
        {"/usr/lo", "/usr", "lo"},
        {"/usr/", "/usr/", ""},
        {"/us", "/", "us"},
        {"Do", "/srv/base", "Do"},
        {"a/b/", "/srv/base/a/b/", ""},
        {"../x", "/srv/base/..", "x"},
    };
    for (const auto& c : cases) {
        const CompletionRequest request = completionRequest(QString::fromUtf8(c.snapshot), base);
        EXPECT_EQ(request.folder, QString::fromUtf8(c.folder)) << c.snapshot;
        EXPECT_EQ(request.prefix, QString::fromUtf8(c.prefix)) << c.snapshot;
    }
}

TEST_F(PathBarTest, TabCompletesFoldersFromTheDisk)
{
    openWindow(temp.url(QStringLiteral("home")));
    const QString three = QStringLiteral("3 matching folders · Tab cycles completions");
    const QString none = QStringLiteral("No matching folders for this path");
    struct Case {
        const char* typed;
        std::vector<Qt::Key> keys;
        QString text;   // the field afterwards
        QString status; // the status line afterwards ("before" when untouched)
        bool hidden = false;
    };
    const std::vector<Case> cases = {
        {"~/D", {Qt::Key_Tab}, home("Desktop/"), three},
        {"~/D", {Qt::Key_Tab, Qt::Key_Tab}, home("Documents/"), three},
        {"~/D", {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab}, home("Desktop/"), three},
        {"~/D", {Qt::Key_Backtab}, home("Downloads/"), three},
        {"~/D", {Qt::Key_Tab, Qt::Key_Backtab}, home("Downloads/"), three},
        {"~/d", {Qt::Key_Tab}, home("Desktop/"), three},
        {"~/esk", {Qt::Key_Tab}, QStringLiteral("~/esk"), none},
        {"~/", {Qt::Key_Tab}, home("Desktop/"), QStringLiteral("4 matching folders · Tab cycles completions")},
        {"Do", {Qt::Key_Tab}, home("Documents/"), QStringLiteral("2 matching folders · Tab cycles completions")},
        {"~/Pro", {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab}, home("Projects/"), QStringLiteral("before")},
        {"~/Dol", {Qt::Key_Tab}, QStringLiteral("~/Dol"), none},
        {"~/.s", {Qt::Key_Tab}, QStringLiteral("~/.s"), none},
        {"~/.s", {Qt::Key_Tab}, home(".secret/"), QStringLiteral("before"), true},
        {"~/Dolphins.txt/", {Qt::Key_Tab}, QStringLiteral("~/Dolphins.txt/"), none},
        {"/no/such/folder/", {Qt::Key_Tab}, QStringLiteral("/no/such/folder/"), none},
    };
    for (const Case& c : cases) {
        FolderViewPreferences preferences = app->activePane()->preferences();
        preferences.showHidden = c.hidden;
        app->activePane()->setPreferences(preferences);
        app->setStatus(QStringLiteral("before"));
        openBar(QString::fromUtf8(c.typed));
        for (Qt::Key key : c.keys)
            press(key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        EXPECT_EQ(field()->text(), c.text) << c.typed << " " << c.keys.size();
        EXPECT_EQ(window->pathText(), c.text) << c.typed;
        EXPECT_EQ(status(), c.status) << c.typed << " " << c.keys.size();
        EXPECT_EQ(QApplication::focusWidget(), field()) << c.typed;
    }
}

TEST_F(PathBarTest, TheCompletionCountGoesWithTheField)
{
    openWindow(temp.url(QStringLiteral("home")));
    // Closed by Escape, by its close button and by navigating: the count leaves the status line.
    const std::vector<std::function<void()>> closers = {
        [&] { press(Qt::Key_Escape); },
        [&] { window->pathBar()->findChild<QToolButton*>()->click(); },
        [&] { press(Qt::Key_Return); },
    };
    for (size_t i = 0; i < closers.size(); ++i) {
        openBar(QStringLiteral("~/D"));
        press(Qt::Key_Tab);
        ASSERT_EQ(status(), QStringLiteral("3 matching folders · Tab cycles completions")) << i;
        closers[i]();
        settleViews();
        EXPECT_FALSE(window->editingPath()) << i;
        EXPECT_EQ(app->status(), std::nullopt) << i;
    }
    // A status that took its place meanwhile stays.
    openBar(QStringLiteral("~/esk"));
    press(Qt::Key_Tab);
    ASSERT_EQ(status(), QStringLiteral("No matching folders for this path"));
    app->setStatus(QStringLiteral("Copied 2 items"));
    press(Qt::Key_Escape);
    EXPECT_EQ(status(), QStringLiteral("Copied 2 items"));
}

TEST_F(PathBarTest, ControlTabIsNotConsumed)
{
    openWindow(temp.url(QStringLiteral("home")));
    openBar(QStringLiteral("~/D"));
    QKeyEvent controlTab(QEvent::KeyPress, Qt::Key_Tab, Qt::ControlModifier);
    QApplication::sendEvent(field(), &controlTab);
    landListings();
    EXPECT_FALSE(controlTab.isAccepted());
    EXPECT_EQ(field()->text(), QStringLiteral("~/D"));
    EXPECT_TRUE(window->pathCompletions().isEmpty());
}

TEST_F(PathBarTest, ALateListingChangesNothing)
{
    openWindow(temp.url(QStringLiteral("home")));
    app->setStatus(QStringLiteral("before"));
    // A key typed before the event loop takes the listing's result.
    openBar(QStringLiteral("~/D"));
    QTest::keyClick(field(), Qt::Key_Tab);
    QTest::keyClicks(field(), QStringLiteral("e"));
    landListings();
    EXPECT_EQ(field()->text(), QStringLiteral("~/De"));
    EXPECT_EQ(status(), QStringLiteral("before"));

    // Two Tabs in flight: one result is applied, the next Tab cycles from it.
    openBar(QStringLiteral("~/D"));
    QTest::keyClick(field(), Qt::Key_Tab);
    QTest::keyClick(field(), Qt::Key_Tab);
    landListings();
    EXPECT_EQ(field()->text(), home("Desktop/"));
    EXPECT_EQ(window->completionIndex(), 0);
    press(Qt::Key_Tab);
    EXPECT_EQ(field()->text(), home("Documents/"));
}

TEST_F(PathBarTest, ClosingTheWindowWhileAListingRuns)
{
    openWindow(temp.url(QStringLiteral("home")));
    app->setStatus(QStringLiteral("before"));
    openBar(QStringLiteral("~/D"));
    QTest::keyClick(field(), Qt::Key_Tab);
    window.reset();
    landListings();
    EXPECT_EQ(status(), QStringLiteral("before"));
}

TEST_F(PathBarTest, SubmittingATypedPath)
{
    openWindow(folder(QStringLiteral("Projects")));
    DeveloperToolsUI& tools = *context->developerTools;

    // A tool word, spaces around it: the tool runs for the active folder, nothing opens.
    openBar(QStringLiteral(" terminal "));
    press(Qt::Key_Return);
    EXPECT_FALSE(window->editingPath());
    ASSERT_TRUE(DeveloperToolsFakes::waitForLaunches(tools));
    ASSERT_EQ(developer.applications->openedSoFar().size(), 1u);
    EXPECT_EQ(developer.applications->openedSoFar().back().folder, folder(QStringLiteral("Projects")));
    EXPECT_TRUE(opener->opened.empty());

    // The same word capitalised is a relative path, handed to the opener as it does not exist.
    openBar(QStringLiteral("Terminal"));
    press(Qt::Key_Return);
    EXPECT_EQ(developer.applications->lookups.size(), 1u);
    ASSERT_TRUE(waitFor([&] { return !opener->opened.empty(); }));
    ASSERT_EQ(opener->opened.size(), 1u);
    EXPECT_EQ(opener->opened.back(), QUrl::fromLocalFile(home("Projects/Terminal")));
    EXPECT_FALSE(window->editingPath());

    // A relative folder name enters it; Return navigates exactly once.
    PaneModel* pane = app->activePane();
    const size_t entries = pane->history().size();
    openBar(QStringLiteral("Sub"));
    press(Qt::Key_Return);
    waitListed(pane);
    EXPECT_EQ(pane->location(), folder(QStringLiteral("Projects/Sub")));
    EXPECT_EQ(pane->history().size(), entries + 1);
    EXPECT_FALSE(window->editingPath());
    window->flush();
    EXPECT_TRUE(window->pathBar()->isHidden());

    // "Go" navigates too; a completed path with its trailing "/" names the folder.
    openBar(QStringLiteral("~/Documents/"));
    QTest::mouseClick(window->pathBar()->goButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return pane->location() == folder(QStringLiteral("Documents")); }));
    waitListed(pane);
    EXPECT_EQ(window->title(), QStringLiteral("Documents"));

    // Escape leaves the bar; opening it again shows the active folder, not the abandoned text.
    openBar(QStringLiteral("abandoned"));
    QTest::keyClick(field(), Qt::Key_Escape);
    window->flush();
    EXPECT_FALSE(window->editingPath());
    EXPECT_EQ(window->pathText(), QStringLiteral("abandoned"));
    Q_EMIT app->editPathRequested();
    settleViews();
    EXPECT_EQ(field()->text(), home("Documents"));

    // The cancel button closes the bar.
    window->pathBar()->cancelButton()->click();
    EXPECT_FALSE(window->editingPath());
}

TEST_F(PathBarTest, Screenshots)
{
    inBothAppearances(temp.url(QStringLiteral("home")), QSize(1280, 800), [&] {
        window->setReduceMotion(true);
        openBar(QStringLiteral("~/D"));
        press(Qt::Key_Tab);
        window->flush();
        ASSERT_EQ(field()->text(), home("Desktop/"));
        saveShot(window.get(), QStringLiteral("31"), QStringLiteral("path-bar-completion"));
    });
}

} // namespace
} // namespace dozi::test
