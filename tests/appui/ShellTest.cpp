// The application around the windows, offscreen: the "Dozi" menu, the tray menu, the settings
// window, and open requests between two launches over a real socket.
#include "ShellFixture.h"

#include "platform/FileManagerBus.h"
#include "platform/OpenRequestServer.h"
#include "platform/ShelvesTray.h"
#include "platform/SingleInstance.h"
#include "state/application/OpenRequestMessage.h"
#include "ui/shell/DoziShell.h"
#include "ui/shell/SettingsScene.h"
#include "ui/settings/DoziSettingsView.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QRegularExpression>
#include <QMenuBar>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <atomic>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace dozi::test {
namespace {

class NoAlerts : public ModalAlerts {
public:
    int run(const ModalAlert& alert) override
    {
        shown.push_back(alert.message);
        return 0;
    }
    std::vector<QString> shown;
};

// Each item as "title|shortcut", a separator as "-"; hidden items are left out.
QStringList describe(const QMenu& menu)
{
    QStringList items;
    for (QAction* action : menu.actions()) {
        if (!action->isVisible())
            continue;
        items.append(action->isSeparator()
                         ? QStringLiteral("-")
                         : QString(action->text()).replace(QStringLiteral("&&"), QStringLiteral("&")) + QLatin1Char('|') + action->shortcut().toString(QKeySequence::NativeText));
    }
    return items;
}

struct ShellTest : ShellFixture {
    std::shared_ptr<NoAlerts> alerts = std::make_shared<NoAlerts>();
};

TEST_F(ShellTest, DoziMenuHoldsItsItemsInOrderWithTheirShortcuts)
{
    const QByteArray previous = qgetenv("XDG_CURRENT_DESKTOP");
    qputenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    {
        DoziShell shell(&services(), alerts);
        std::unique_ptr<QMenu> menu(shell.makeAppMenu(nullptr));
        EXPECT_EQ(menu->title(), QStringLiteral("Dozi"));
        EXPECT_EQ(describe(*menu), (QStringList{QStringLiteral("Welcome to Dozi…|"), QStringLiteral("Keyboard Shortcuts|"),
                                                QStringLiteral("-"), QStringLiteral("Settings…|Ctrl+,"),
                                                QStringLiteral("-"), QStringLiteral("Quit Dozi|Ctrl+Q")}));
    }
    // Other desktops have no known page of their shortcuts.
    qputenv("XDG_CURRENT_DESKTOP", "KDE");
    {
        DoziShell shell(&services(), alerts);
        std::unique_ptr<QMenu> menu(shell.makeAppMenu(nullptr));
        EXPECT_FALSE(describe(*menu).contains(QStringLiteral("Keyboard Shortcuts|")));
    }
    qputenv("XDG_CURRENT_DESKTOP", previous);
}

TEST_F(ShellTest, AttachedWindowsStartTheirMenuBarWithDoziAndOpenTheOneSettingsWindow)
{
    DoziShell shell(&services(), alerts);
    services().newWindow(std::nullopt);
    services().newWindow(std::nullopt);
    QWidget* first = host->windows[0];
    QMenuBar* bar = shell.attach(first, windowModel(0));
    shell.attach(host->windows[1], windowModel(1));
    ASSERT_FALSE(bar->actions().isEmpty());
    EXPECT_EQ(bar->actions().front()->text(), QStringLiteral("Dozi"));

    ASSERT_TRUE(windowModel(0)->onOpenSettings);
    windowModel(0)->onOpenSettings();
    QWidget* settings = shell.settings().window();
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(shell.settings().view()->size(), QSize(720, 540));
    settings->close();
    windowModel(1)->onOpenSettings();
    EXPECT_EQ(shell.settings().window(), settings) << "the settings window is made once and reused";
    EXPECT_TRUE(settings->isVisible());
}

TEST_F(ShellTest, SettingsTabFollowsTheServicesSelection)
{
    DoziServices& s = services();
    s.settingsSelection = QStringLiteral("general");
    DoziSettingsView view(&s);
    EXPECT_EQ(view.size(), QSize(720, 540));
    EXPECT_EQ(view.selectedTab(), QStringLiteral("general"));
    ASSERT_NE(view.pane(QStringLiteral("general")), nullptr);
    // A selection naming no tab shows the first.
    s.settingsSelection = QStringLiteral("elsewhere");
    view.followSelection();
    EXPECT_EQ(view.selectedTab(), QStringLiteral("general"));

    DoziSettingsView empty(nullptr);
    EXPECT_EQ(empty.size(), QSize(720, 540));
    EXPECT_TRUE(empty.selectedTab().isEmpty());
    EXPECT_TRUE(empty.findChildren<QWidget*>().isEmpty());
}

TEST_F(ShellTest, TrayMenuFollowsTheShelvesAndOpensWindows)
{
    DoziServices& s = services();
    int settingsOpened = 0;
    int quits = 0;
    int guidance = 0;
    ShelvesTrayMenu menu(&s, {[&] { ++settingsOpened; }, [&] { ++quits; }, [&] { ++guidance; }});
    EXPECT_EQ(describe(menu), (QStringList{QStringLiteral("Open Dozi|"), QStringLiteral("-"),
                                          QStringLiteral("Enable Desktop Shelves (Preview)|"),
                                          QStringLiteral("Desktop Setup & Restore…|"), QStringLiteral("-"),
                                          QStringLiteral("Settings…|"), QStringLiteral("Quit Dozi|Ctrl+Q")}));
    shelves->toggle();
    EXPECT_EQ(menu.actions().at(2)->text(), QStringLiteral("Disable Desktop Shelves"));
    menu.actions().at(2)->trigger();
    EXPECT_FALSE(shelves->enabled);
    EXPECT_EQ(menu.actions().at(2)->text(), QStringLiteral("Enable Desktop Shelves (Preview)"));

    menu.actions().at(0)->trigger();
    EXPECT_EQ(openWindows(), 1u);
    menu.actions().at(3)->trigger();
    menu.actions().at(5)->trigger();
    menu.actions().at(6)->trigger();
    EXPECT_EQ(guidance, 1);
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_EQ(quits, 1);

    // A switch-on from the menu that ends without shelves says why, once; the next command
    // that asks is the one answered.
    std::vector<QString> problems;
    ShelvesTrayMenu telling(&s, {{}, {}, {}, [&](const QString& reason) { problems.push_back(reason); }});
    telling.actions().at(2)->trigger();
    Q_EMIT shelves->switchOnFailed(QStringLiteral("Dozi couldn’t open Desktop. Why."));
    Q_EMIT shelves->switchOnFailed(QStringLiteral("again"));
    EXPECT_EQ(problems, std::vector<QString>{QStringLiteral("Dozi couldn’t open Desktop. Why.")});

    ShelvesTrayMenu bare(nullptr, {});
    EXPECT_TRUE(bare.actions().isEmpty());
}

TEST_F(ShellTest, WithoutServicesRequestsDoNothing)
{
    DoziShell shell(nullptr, alerts);
    shell.openRequest({temp.url(QStringLiteral("home")).toString()}, true);
    shell.openRequest({}, true);
    EXPECT_TRUE(host->windows.empty());
    EXPECT_TRUE(shell.tray().menu()->actions().isEmpty());
    shell.openSettings();
    EXPECT_TRUE(shell.settings().view()->findChildren<QWidget*>().isEmpty());
}

TEST_F(ShellTest, LaunchingAgainWithoutArgumentsOpensANewWindow)
{
    DoziShell shell(&services(), alerts);
    shell.openRequest({}, false);
    EXPECT_TRUE(host->windows.empty()) << "the first launch's own window is made by start-up";
    shell.openRequest({}, true);
    EXPECT_EQ(openWindows(), 1u);
    shell.openRequest({}, true);
    EXPECT_EQ(openWindows(), 2u);
}

TEST(FileManagerBusURLs, OnlyLocalFileURIsGetThrough)
{
    EXPECT_EQ(FileManagerBus::acceptedURL(QStringLiteral("file:///tmp/a.txt")), QUrl(QStringLiteral("file:///tmp/a.txt")));
    EXPECT_EQ(FileManagerBus::acceptedURL(QStringLiteral("file://localhost/tmp")), QUrl(QStringLiteral("file:///tmp")));
    for (const char* refused : {"http://example.org/a.txt", "dozi://open?path=/tmp", "file://server/share/a",
                                "file:relative", "/tmp/a.txt", "", "file:///tmp/%00x"})
        EXPECT_FALSE(FileManagerBus::acceptedURL(QString::fromLatin1(refused))) << refused;
}

// ---- two launches over the socket ----------------------------------------------------

struct InstanceTest : ::testing::Test {
    TempDir temp;
    QString runtime()
    {
        const QString folder = temp.file(QStringLiteral("run"));
        QDir().mkpath(folder);
        chmod(QFile::encodeName(folder).constData(), 0700);
        return folder;
    }
    // Runs the client's blocking send on a thread while the event loop serves.
    SingleInstance::Delivery sendWhileServing(const SingleInstance& client, const QByteArray& message,
                                              std::chrono::milliseconds timeout = SingleInstance::answerTimeout)
    {
        std::atomic<bool> finished = false;
        SingleInstance::Delivery delivery = SingleInstance::Delivery::noAnswer;
        std::thread sender([&] {
            delivery = client.send(message, timeout);
            finished = true;
        });
        waitFor([&] { return finished.load(); }, std::chrono::seconds(20));
        sender.join();
        return delivery;
    }
};

TEST_F(InstanceTest, SocketNamesFollowTheDataFolder)
{
    const QString run = runtime();
    const auto first = SingleInstance::socketPath(QStringLiteral("/data/one"), run, QString());
    const auto again = SingleInstance::socketPath(QStringLiteral("/data/one"), run, QString());
    const auto other = SingleInstance::socketPath(QStringLiteral("/data/two"), run, QString());
    ASSERT_TRUE(first && other);
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^%1/dozi-[0-9a-f]{16}$").arg(QRegularExpression::escape(run)))
                    .match(*first)
                    .hasMatch())
        << first->toStdString();
}

TEST_F(InstanceTest, WithoutARuntimeFolderOnlyAPrivateFolderOfOurOwnIsUsed)
{
    const QString tmp = temp.file(QStringLiteral("tmp"));
    QDir().mkpath(tmp);
    const auto path = SingleInstance::socketPath(QStringLiteral("/data/one"), QString(), tmp);
    ASSERT_TRUE(path);
    const QString folder = QFileInfo(*path).path();
    struct stat status {};
    ASSERT_EQ(lstat(QFile::encodeName(folder).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    chmod(QFile::encodeName(folder).constData(), 0755);
    EXPECT_FALSE(SingleInstance::socketPath(QStringLiteral("/data/one"), QString(), tmp))
        << "a folder others can enter turns single instance off";
    // A link in its place is not our folder either.
    QDir(folder).removeRecursively();
    QFile::link(temp.file(QStringLiteral("run")), folder);
    runtime();
    EXPECT_FALSE(SingleInstance::socketPath(QStringLiteral("/data/one"), QString(), tmp));
}

TEST_F(InstanceTest, OneServerPerSocketAndItsLockEndsWithIt)
{
    const QString path = *SingleInstance::socketPath(QStringLiteral("/data/one"), runtime(), QString());
    auto server = std::make_unique<SingleInstance>(SingleInstance::claim(path));
    EXPECT_EQ(server->role(), SingleInstance::Role::server);
    EXPECT_EQ(SingleInstance::claim(path).role(), SingleInstance::Role::client);
    server.reset();
    EXPECT_EQ(SingleInstance::claim(path).role(), SingleInstance::Role::server);
    EXPECT_EQ(SingleInstance::claim(std::nullopt).role(), SingleInstance::Role::off);
}

TEST_F(InstanceTest, ArgumentsReachTheRunningInstanceInOrder)
{
    const QString path = *SingleInstance::socketPath(QStringLiteral("/data/one"), runtime(), QString());
    const SingleInstance first = SingleInstance::claim(path);
    // A socket left behind by an instance that is gone is taken over.
    {
        const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray bytes = QFile::encodeName(path);
        std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
        ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        close(stale);
    }
    OpenRequestServer server;
    ASSERT_TRUE(server.listen(path));
    std::vector<QStringList> received;
    QObject::connect(&server, &OpenRequestServer::requestReceived,
                     [&received](const QStringList& arguments) { received.push_back(arguments); });

    const SingleInstance second = SingleInstance::claim(path);
    ASSERT_EQ(second.role(), SingleInstance::Role::client);
    const QStringList arguments{QStringLiteral("file:///a"), QStringLiteral("file:///b")};
    EXPECT_EQ(sendWhileServing(second, *OpenRequestMessage::encode(arguments)), SingleInstance::Delivery::delivered);
    EXPECT_EQ(sendWhileServing(second, *OpenRequestMessage::encode({})), SingleInstance::Delivery::delivered);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], arguments);
    EXPECT_TRUE(received[1].isEmpty());

    // A message that breaks the format is not answered and opens nothing.
    EXPECT_EQ(sendWhileServing(second, QByteArray("HELLO")), SingleInstance::Delivery::noAnswer);
    EXPECT_EQ(received.size(), 2u);
}

TEST_F(InstanceTest, ALongFolderIsReachedThroughItsDescriptor)
{
    QString deep = runtime();
    while (deep.size() < 150)
        deep += QStringLiteral("/a-rather-long-folder-name");
    QDir().mkpath(deep);
    const QString path = *SingleInstance::socketPath(QStringLiteral("/data/one"), deep, QString());
    const SingleInstance first = SingleInstance::claim(path);
    ASSERT_EQ(first.role(), SingleInstance::Role::server);
    EXPECT_TRUE(first.path().startsWith(QStringLiteral("/proc/self/fd/"))) << first.path().toStdString();
    OpenRequestServer server;
    ASSERT_TRUE(server.listen(first.path()));
    EXPECT_TRUE(QFileInfo::exists(path)) << "the socket sits in the long folder";
    int received = 0;
    QObject::connect(&server, &OpenRequestServer::requestReceived, [&received](const QStringList&) { ++received; });
    const SingleInstance second = SingleInstance::claim(path);
    ASSERT_EQ(second.role(), SingleInstance::Role::client);
    EXPECT_EQ(sendWhileServing(second, *OpenRequestMessage::encode({})), SingleInstance::Delivery::delivered);
    EXPECT_EQ(received, 1);
}

TEST_F(InstanceTest, AnInstanceThatNeverAnswersLeavesTheClientWithNoAnswer)
{
    const QString path = *SingleInstance::socketPath(QStringLiteral("/data/one"), runtime(), QString());
    const SingleInstance holder = SingleInstance::claim(path); // holds the lock, never listens
    const SingleInstance client = SingleInstance::claim(path);
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(client.send(*OpenRequestMessage::encode({}), std::chrono::milliseconds(300)),
              SingleInstance::Delivery::noAnswer);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
}

TEST_F(InstanceTest, ALaunchTheRunningInstanceNeverAnswersGoesOnAlone)
{
    const QString path = *SingleInstance::socketPath(QStringLiteral("/data/one"), runtime(), QString());
    SingleInstance holder = SingleInstance::claim(path);
    ASSERT_EQ(holder.role(), SingleInstance::Role::server);
    // Takes connections into its backlog and reads nothing, as a stopped or stuck process does.
    const int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listening, 4), 0);

    const SingleInstance client = SingleInstance::claim(path);
    ASSERT_EQ(client.role(), SingleInstance::Role::client);
    EXPECT_EQ(client.send(*OpenRequestMessage::encode({}), std::chrono::milliseconds(300)),
              SingleInstance::Delivery::noAnswer);
    // Neither server nor client: a Dozi of its own.
    EXPECT_EQ(SingleInstance::claimAlone(path).role(), SingleInstance::Role::off);

    // Once the instance gave up its socket and then its lock, the next launch serves.
    ::close(listening);
    QFile::remove(path);
    holder.release();
    EXPECT_EQ(SingleInstance::claimAlone(path).role(), SingleInstance::Role::server);
}

TEST_F(InstanceTest, AWaitingLaunchStopsWaitingOnceTheInstanceGaveUpItsLock)
{
    const QString path = *SingleInstance::socketPath(QStringLiteral("/data/one"), runtime(), QString());
    SingleInstance holder = SingleInstance::claim(path); // quitting: its socket is already gone
    const SingleInstance client = SingleInstance::claim(path);
    ASSERT_EQ(client.role(), SingleInstance::Role::client);
    const auto began = std::chrono::steady_clock::now();
    std::thread quit([&holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        holder.release();
    });
    EXPECT_EQ(client.send(*OpenRequestMessage::encode({}), std::chrono::seconds(60)),
              SingleInstance::Delivery::noAnswer);
    quit.join();
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30));
    EXPECT_EQ(SingleInstance::claimAlone(path).role(), SingleInstance::Role::server);
}

} // namespace
} // namespace dozi::test
