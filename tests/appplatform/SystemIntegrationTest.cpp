/*
 * Exercises the desktop integration: becoming the default folder handler by editing mimeapps.list,
 * giving that role back, connecting to a server address and choosing the desktop's settings
 * program. The handler tests build temporary XDG folders, put a MimeAppsIndex over them and drive
 * it through SystemIntegration, with an in-memory store holding the remembered handler. Those
 * operations return futures that need the main thread's event loop, so their results are checked
 * after waitFor. The server and settings tests replace the prompt, mounter and process start with
 * small recorders, apart from one that uses the real connector.
 */
#include "platform/MimeAppsIndex.h"
#include "platform/ServerConnector.h"
#include "state/application/SystemIntegration.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QThreadPool>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

using namespace dozi;
using namespace dozi::test;

namespace {

// Runs events while it waits, because blocking the main thread on the future would also block the
// continuation that has to run there. It gives up after ten seconds.
void waitFor(QFuture<void> future)
{
    QDeadlineTimer deadline(10000);
    while (!future.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The continuation's own work is posted to the main thread: let it run.
    QCoreApplication::processEvents();
    // This ends the helper, not the calling test, which goes on with the failure recorded.
    ASSERT_TRUE(future.isFinished());
}

// Sandboxed XDG folders holding dozi.desktop and a previous handler's entry; no real
// mimeapps.list is touched.
struct Sandbox : ::testing::Test {
    // Must stay the first member: the paths below are built from it, and members are initialised
    // in order of declaration.
    TempDir temp;
    QString configHome = temp.path() + QStringLiteral("/config");
    QString systemConfig = temp.path() + QStringLiteral("/etc-xdg");
    QString dataHome = temp.path() + QStringLiteral("/data");
    QString systemData = temp.path() + QStringLiteral("/usr-share");
    // Shared with each integration made from the fixture, so a test can set the remembered id
    // beforehand and look at it afterwards.
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();

    Sandbox()
    {
        for (const QString& folder : {configHome, systemConfig, dataHome + "/applications", systemData + "/applications"})
            QDir().mkpath(folder);
        install(dataHome, QStringLiteral("dozi.desktop"));
        install(systemData, QStringLiteral("org.gnome.Nautilus.desktop"));
        // The baseline: with no list in the user's folder, lookups come down to this one and
        // answer Nautilus. No user list is created here, and some tests rely on its absence.
        write(systemData + QStringLiteral("/applications/mimeapps.list"),
              "[Default Applications]\ninode/directory=org.gnome.Nautilus.desktop;\n");
    }

    void install(const QString& dataFolder, const QString& id)
    {
        write(dataFolder + QStringLiteral("/applications/") + id, "[Desktop Entry]\nType=Application\nName=X\nExec=x\n");
    }
    // Replaces the whole file, so each call sets the full content. ASSERT macros need a function
    // returning void and cannot stand in a constructor; through this helper the constructor's
    // failures are still recorded.
    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // A missing file reads as empty, so a test that must tell the two apart has to ask
    // QFile::exists.
    static QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString userList() const { return configHome + QStringLiteral("/mimeapps.list"); }

    // A desktop name puts a list with that prefix ahead of the plain one: "gnome" adds
    // gnome-mimeapps.list.
    MimeAppsIndex::Paths paths(QStringList desktops = {}) const
    {
        return MimeAppsIndex::Paths{configHome, {systemConfig}, dataHome, {systemData}, desktops};
    }
    // Waits for a refresh before returning, so the state shown matches the files as they are now.
    // Lists and desktop entries must therefore be written before this call.
    std::unique_ptr<SystemIntegration> make(QStringList desktops = {})
    {
        SystemIntegration::Desktop desktop;
        desktop.handlers = std::make_shared<MimeAppsIndex>(paths(desktops));
        auto integration = std::make_unique<SystemIntegration>(defaults, std::move(desktop));
        waitFor(integration->refresh());
        return integration;
    }
};

const QString nautilus = QStringLiteral("org.gnome.Nautilus.desktop");

// The real index, whose first reading of the handler is held back after it is read until the
// test lets it go: a slow first refresh.
class HeldFirstReading : public FolderHandlers {
public:
    explicit HeldFirstReading(std::shared_ptr<MimeAppsIndex> index) : index_(std::move(index)) {}

    std::optional<QString> defaultFolderHandler() const override
    {
        // Read before the wait, so the held call later returns the handler as it was before the
        // test's change. The mutex is not yet taken, so this reading does not hold up other
        // callers.
        std::optional<QString> handler = index_->defaultFolderHandler();
        std::unique_lock lock(mutex_);
        // Only the first caller is held. The wait gives up the mutex, so later callers get in,
        // find the flag set and return their own fresh reading.
        if (!firstTaken_) {
            firstTaken_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return release_; });
        }
        return handler;
    }
    bool isInstalled(const QString& id) const override { return index_->isInstalled(id); }
    // Changes pass straight through, which lets a test change the handler while the first reading
    // is held.
    Status setUserFolderHandler(const QString& id) override { return index_->setUserFolderHandler(id); }
    Status removeUserFolderHandler(const QString& id) override { return index_->removeUserFolderHandler(id); }

    // The first reading has been made and is held.
    bool waitUntilHeld()
    {
        std::unique_lock lock(mutex_);
        // Returns at once if the reading is already held, and false after ten seconds, so the test
        // fails instead of hanging.
        return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return firstTaken_; });
    }
    // Calling it twice does no harm, since release_ stays true; the test calls it by hand and
    // again through its scope guard.
    void releaseFirst()
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so the waiting thread cannot miss it between testing the flag and
        // going to sleep.
        release_ = true;
        changed_.notify_all();
    }

private:
    std::shared_ptr<MimeAppsIndex> index_;
    mutable std::mutex mutex_;
    // Serves both directions, reading held and reading released, so each waiter tests its own
    // flag.
    mutable std::condition_variable changed_;
    mutable bool firstTaken_ = false;
    bool release_ = false;
};

} // namespace

TEST_F(Sandbox, LookupOrderAndInstalledEntries)
{
    // This one index is asked again after every rewrite below, so it must not answer from what it
    // read earlier.
    MimeAppsIndex index(paths({QStringLiteral("gnome")}));
    EXPECT_EQ(index.listFiles().first(), configHome + "/gnome-mimeapps.list");
    EXPECT_EQ(index.listFiles()[1], configHome + "/mimeapps.list");
    EXPECT_EQ(index.defaultFolderHandler(), nautilus);
    // An entry naming nothing installed is passed over.
    write(userList(), "[Default Applications]\ninode/directory=gone.desktop;\n");
    EXPECT_EQ(index.defaultFolderHandler(), nautilus);
    write(userList(), "[Default Applications]\ninode/directory=gone.desktop;dozi.desktop;\n");
    // Ids within one entry are tried from left to right: gone.desktop is not installed, so the
    // second one wins.
    EXPECT_EQ(index.defaultFolderHandler(), QStringLiteral("dozi.desktop"));
    // Another group's entry does not count.
    write(userList(), "[Added Associations]\ninode/directory=dozi.desktop;\n");
    EXPECT_EQ(index.defaultFolderHandler(), nautilus);
}

TEST_F(Sandbox, MakingDoziTheHandler)
{
    // Another handler: remembered, and the default is now ours; other lines byte for byte.
    const QByteArray before = "# mine\n[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n"
                              "text/plain=gedit.desktop;\nthis line is not a key\n\n[Removed Associations]\n";
    write(userList(), before);
    auto integration = make();
    EXPECT_FALSE(integration->isDefaultFolderApp());
    waitFor(integration->makeDefault());
    EXPECT_TRUE(integration->isDefaultFolderApp());
    EXPECT_EQ(integration->message(), SystemIntegration::madeDefault);
    EXPECT_EQ(defaults->stringValue(SystemIntegration::previousKey), nautilus);
    // The new line goes after the group's last line and before the blank line that sets off the
    // next group. The comment, the other keys and the line that is no key stay where they were.
    EXPECT_EQ(read(userList()), "# mine\n[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n"
                                "text/plain=gedit.desktop;\nthis line is not a key\ninode/directory=dozi.desktop;\n\n"
                                "[Removed Associations]\n");

    // Already the handler: the remembered id stays as it was.
    defaults->setValue(SystemIntegration::previousKey, QStringLiteral("kept.desktop"));
    waitFor(integration->makeDefault());
    // Storing the current handler again would put dozi.desktop in place of the remembered id,
    // leaving a restore nothing to go back to.
    EXPECT_EQ(defaults->stringValue(SystemIntegration::previousKey), QStringLiteral("kept.desktop"));
    EXPECT_TRUE(integration->isDefaultFolderApp());
}

// A refresh that read the handler before the change and lands after it leaves the change's
// state shown, as does one that lands after a later refresh.
TEST_F(Sandbox, AnOlderReadingNeverUndoesANewerState)
{
    auto held = std::make_shared<HeldFirstReading>(std::make_shared<MimeAppsIndex>(paths()));
    SystemIntegration::Desktop desktop;
    desktop.handlers = held;
    SystemIntegration integration(defaults, std::move(desktop)); // its first refresh is held
    // Declared after the integration, so it runs before that is destroyed, also when an ASSERT
    // returns early. Without it the held thread would never wake.
    const auto release = qScopeGuard([&held] { held->releaseFirst(); });
    // Makes sure the old handler has been read before the change below; otherwise the held reading
    // could be a newer one and the test would show nothing.
    ASSERT_TRUE(held->waitUntilHeld());
    waitFor(integration.makeDefault());
    ASSERT_TRUE(integration.isDefaultFolderApp());

    held->releaseFirst();
    // The first refresh was started by the constructor and its future is not at hand. Emptying the
    // pool and then running events lets its old answer land before the checks.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_TRUE(integration.isDefaultFolderApp());
    EXPECT_EQ(integration.message(), SystemIntegration::madeDefault);

    // A refresh started now reads the change and is shown.
    write(userList(), "[Default Applications]\ninode/directory=org.gnome.Nautilus.desktop;\n");
    waitFor(integration.refresh());
    EXPECT_FALSE(integration.isDefaultFolderApp());
}

TEST_F(Sandbox, ADesktopSpecificListStillWins)
{
    write(configHome + "/gnome-mimeapps.list", "[Default Applications]\ninode/directory=org.gnome.Nautilus.desktop;\n");
    auto integration = make({QStringLiteral("gnome")});
    // The edit goes to the user's plain list, but gnome-mimeapps.list ranks above it, so the
    // lookup still gives Nautilus. The message says so, while the edit and the remembered id both
    // stay.
    waitFor(integration->makeDefault());
    EXPECT_FALSE(integration->isDefaultFolderApp());
    EXPECT_EQ(integration->message(), SystemIntegration::keptExisting);
    EXPECT_EQ(defaults->stringValue(SystemIntegration::previousKey), nautilus);
    EXPECT_TRUE(read(userList()).contains("inode/directory=dozi.desktop;"));
}

TEST_F(Sandbox, RefusesWithoutItsDesktopEntry)
{
    QFile::remove(dataHome + "/applications/dozi.desktop");
    auto integration = make();
    waitFor(integration->makeDefault());
    EXPECT_EQ(integration->message(), SystemIntegration::notInstalled);
    // The refusal comes before any writing: not even an empty list may be left behind.
    EXPECT_FALSE(QFile::exists(userList()));
}

TEST_F(Sandbox, RestoringThePreviousHandler)
{
    struct Case {
        const char* name;
        std::optional<QString> remembered;
        QString handlerAfter;
        // Tells the cases apart, since all of them end with Nautilus as the handler. With nothing
        // usable remembered, Dozi's entry is just removed and the system list answers; with an
        // installed id, the user's list names it outright.
        bool listNamesPrevious;
    };
    const std::vector<Case> cases = {
        {"nothing remembered", std::nullopt, nautilus, false},
        {"a vanished application", QStringLiteral("vanished.desktop"), nautilus, false},
        {"an installed previous", nautilus, nautilus, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(userList(), "[Default Applications]\ntext/plain=gedit.desktop;\ninode/directory=dozi.desktop;\n");
        // The store outlives each round, so an id left from the case before would otherwise leak
        // into this one.
        defaults->remove(SystemIntegration::previousKey);
        if (c.remembered)
            defaults->setValue(SystemIntegration::previousKey, *c.remembered);
        auto integration = make();
        EXPECT_TRUE(integration->isDefaultFolderApp());
        waitFor(integration->restoreDefault());
        EXPECT_FALSE(integration->isDefaultFolderApp());
        EXPECT_EQ(integration->message(), SystemIntegration::restored);
        // A new index reads the files afresh, so this checks what was written and not just what
        // the integration shows.
        EXPECT_EQ(MimeAppsIndex(paths()).defaultFolderHandler(), c.handlerAfter);
        // A restore that worked uses up the remembered id, even one that named a vanished
        // application.
        EXPECT_FALSE(defaults->contains(SystemIntegration::previousKey));
        const QByteArray list = read(userList());
        EXPECT_TRUE(list.startsWith("[Default Applications]\ntext/plain=gedit.desktop;\n"));
        EXPECT_FALSE(list.contains("dozi.desktop"));
        EXPECT_EQ(list.contains("inode/directory=" + nautilus.toUtf8()), c.listNamesPrevious);
    }
}

TEST_F(Sandbox, RestoreKeepsTheRememberedIdWhileDoziStillHandlesFolders)
{
    // A desktop-specific list names Dozi: restoring the user's list cannot take the role back.
    write(configHome + "/gnome-mimeapps.list", "[Default Applications]\ninode/directory=dozi.desktop;\n");
    defaults->setValue(SystemIntegration::previousKey, nautilus);
    auto integration = make({QStringLiteral("gnome")});
    waitFor(integration->restoreDefault());
    EXPECT_TRUE(integration->isDefaultFolderApp());
    // The restore did not take effect, so the id must stay for a later attempt.
    EXPECT_EQ(defaults->stringValue(SystemIntegration::previousKey), nautilus);
}

TEST(MimeAppsList, EditsKeepEveryOtherLine)
{
    const QString type = QStringLiteral("inode/directory");
    // Each row holds a name, the list before, the id to set (nullopt removes the entry) and the
    // list after. A key matches despite spaces around it, so " inode/directory = " is removed,
    // while "=malformed" has no key and is kept. A list without a final newline gets none, and a
    // newly added group is set off by a blank line.
    const std::vector<std::tuple<const char*, QByteArray, std::optional<QString>, QByteArray>> cases = {
        {"empty file", "", QStringLiteral("dozi.desktop"), "[Default Applications]\ninode/directory=dozi.desktop;\n"},
        {"no group", "[Added Associations]\na/b=x.desktop;\n", QStringLiteral("dozi.desktop"),
         "[Added Associations]\na/b=x.desktop;\n\n[Default Applications]\ninode/directory=dozi.desktop;\n"},
        {"replaced in place, duplicates dropped",
         "[Default Applications]\ninode/directory=a.desktop;\nx/y=z;\ninode/directory=b.desktop;\n",
         QStringLiteral("dozi.desktop"), "[Default Applications]\ninode/directory=dozi.desktop;\nx/y=z;\n"},
        {"removed", "[Default Applications]\n inode/directory = dozi.desktop;\n=malformed\n", std::nullopt,
         "[Default Applications]\n=malformed\n"},
        {"no final newline", "[Default Applications]\nx/y=z;", QStringLiteral("dozi.desktop"),
         "[Default Applications]\nx/y=z;\ninode/directory=dozi.desktop;"},
    };
    for (const auto& [name, before, value, after] : cases)
        EXPECT_EQ(MimeAppsIndex::withDefault(before, type, value), after) << name;
}

namespace {

struct ScriptedPrompt : ServerPrompt {
    // No value means the user pressed Cancel, which must lead to neither a mount nor a notice.
    std::optional<QString> answer;
    int invalidShown = 0;
    std::optional<QString> askForAddress() override { return answer; }
    void showInvalidAddress() override { ++invalidShown; }
};

struct RecordingMounter : ServerMounter {
    QStringList opened;
    bool open(const QString& address) override
    {
        // Records the address as it arrives, after any trimming and change of case, so the test
        // sees what would really be opened.
        opened.append(address);
        return true;
    }
};

} // namespace

TEST(ConnectToServer, AddressesAndAnswers)
{
    const std::vector<std::tuple<std::optional<QString>, QStringList, int>> cases = {
        {QStringLiteral("smb://"), {}, 1},
        {QStringLiteral("  SMB://srv/share "), {QStringLiteral("smb://srv/share")}, 0},
        {QStringLiteral("nfs://filer/export"), {QStringLiteral("nfs://filer/export")}, 0},
        {QStringLiteral("sftp://host/home"), {QStringLiteral("sftp://host/home")}, 0},
        {QStringLiteral("davs://host/dav"), {QStringLiteral("davs://host/dav")}, 0},
        {QStringLiteral("afp://mac.local/Shared"), {}, 1},
        {QStringLiteral("http://x"), {}, 1},
        {QStringLiteral("not a url"), {}, 1},
        {std::nullopt, {}, 0},  // Cancel
    };
    for (const auto& [answer, opened, invalid] : cases) {
        SCOPED_TRACE(answer.value_or(QStringLiteral("(cancel)")).toStdString());
        auto prompt = std::make_shared<ScriptedPrompt>();
        auto mounter = std::make_shared<RecordingMounter>();
        prompt->answer = answer;
        SystemIntegration::Desktop desktop;
        desktop.prompt = prompt;
        desktop.mounter = mounter;
        SystemIntegration integration(std::make_shared<MemoryUserDefaults>(), desktop);
        // Checked right after the call without running events, so the prompt and the mounter must
        // both be used before it returns.
        integration.connectToServer();
        EXPECT_EQ(mounter->opened, opened);
        EXPECT_EQ(prompt->invalidShown, invalid);
    }
}

TEST(ConnectToServer, RealConnectorWithoutNetworkSchemes)
{
    // GIO's plain local VFS knows no network scheme (read when GIO starts in this process).
    qputenv("GIO_USE_VFS", "local");
    ServerConnector connector;
    EXPECT_FALSE(connector.open(QStringLiteral("smb://srv/share")));
    // Shows that the refusal above concerns the scheme: the same local VFS does know "file".
    EXPECT_TRUE(ServerConnector::supportsScheme(QStringLiteral("file")));
}

TEST(DesktopSettings, ProgramByDesktop)
{
    // The desktop name can be a colon-separated list, and GNOME is recognised here as its second
    // part.
    EXPECT_EQ(SystemIntegration::desktopSettingsCommand(QStringLiteral("ubuntu:GNOME")),
              (QStringList{QStringLiteral("gnome-control-center"), QStringLiteral("background")}));
    EXPECT_EQ(SystemIntegration::desktopSettingsCommand(QStringLiteral("XFCE")),
              QStringList{QStringLiteral("xfdesktop-settings")});
    // A desktop with no known program gives an empty list, not a guess.
    EXPECT_TRUE(SystemIntegration::desktopSettingsCommand(QStringLiteral("KDE")).isEmpty());

    // Captured by reference in startDetached, so it is declared before the objects that hold that
    // function and outlives them.
    QStringList started;
    SystemIntegration::Desktop desktop;
    desktop.currentDesktop = QStringLiteral("GNOME");
    desktop.startDetached = [&started](const QString& program, const QStringList& arguments) {
        started = QStringList{program} + arguments;
        return false;  // missing: nothing else happens
    };
    SystemIntegration integration(std::make_shared<MemoryUserDefaults>(), desktop);
    integration.openDesktopSettings();
    // The recorder keeps only the last call, so another program tried after the failed start would
    // show up here.
    EXPECT_EQ(started, (QStringList{QStringLiteral("gnome-control-center"), QStringLiteral("background")}));
}
