#include "platform/Alerts.h"
#include "platform/DesktopDeveloperApplications.h"
#include "platform/DesktopOpener.h"
#include "platform/DesktopPortalSettings.h"
#include "platform/DesktopWindowPolicy.h"
#include "platform/LogindWakeSource.h"
#include "platform/QtDisplaySource.h"
#include "platform/MimeAppsIndex.h"
#include "platform/QtServerPrompt.h"
#include "platform/ServerConnector.h"
#include "platform/SystemColorScheme.h"
#include "platform/QtEditorChooser.h"
#include "platform/QtFilePanels.h"
#include "platform/QtFolderChooser.h"
#include "platform/QtPasteboard.h"
#include "platform/QuitDeadline.h"
#include "platform/SingleInstance.h"
#include "state/window/AppModel.h"
#include "state/application/DoziAppearanceController.h"
#include "state/services/DoziServices.h"
#include "state/services/FileSystemLanes.h"
#include "state/services/MainThread.h"
#include "state/application/OpenRequestMessage.h"
#include "state/window/PaneModel.h"
#include "storage/SQLiteStore.h"
#include "common/ThreadHeap.h"
#include "state/desktop/DesktopController.h"
#include "ui/desktop/QtShelfWindows.h"
#include "ui/kit/MenuAccessibility.h"
#include "ui/shell/DoziShell.h"
#include "ui/shell/FinderTrashPresenter.h"
#include "ui/window/FileWindow.h"
#include "ui/theme/DoziStyle.h"
#include "ui/theme/QtAppearanceSurface.h"
#include "ui/window/QtWindowHost.h"

#include <QApplication>
#include <QPointer>
#include <QDir>
#include <QProcess>
#include <QSessionManager>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QTextStream>

#include <cstdio>
#include <optional>
#include <cstring>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace dozi;

namespace {

QPointer<DoziServices> runningServices;

// Where a file or folder dialog opens: the active pane's folder, or home.
QString dialogFolder()
{
    if (AppModel* model = runningServices ? runningServices->activeModel() : nullptr)
        if (PaneModel* pane = model->activePane(); pane && pane->location().isLocalFile())
            return pane->location().toLocalFile();
    return QDir::homePath();
}

DoziServices::Setup setup(const std::shared_ptr<QtWindowHost>& host)
{
    DoziServices::Setup setup;
    setup.environment = AppEnvironment::fromProcess();
    setup.dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    setup.makeContext = [](std::shared_ptr<SQLiteStore> store, std::shared_ptr<FileOperationEngine> engine) {
        auto context = AppContext::makeDefault(std::move(store), std::move(engine));
        context->opener = std::make_shared<DesktopOpener>();
        context->clipboard =
            std::make_shared<DoziFileClipboard>(std::make_shared<QtPasteboard>(QGuiApplication::clipboard()));
        auto chooser = std::make_shared<QtFolderChooser>();
        chooser->startFolder = dialogFolder;
        context->folderChooser = chooser;
        auto panels = std::make_shared<QtFilePanels>();
        panels->startFolder = dialogFolder;
        context->filePanels = panels;
        context->servers = std::make_shared<ServerConnector>();
        DeveloperToolsUI::Seams developer;
        developer.defaults = context->defaults;
        developer.applications = std::make_shared<DesktopDeveloperApplications>(
            MimeAppsIndex::shared(), MimeAppsIndex::Paths::from(QProcessEnvironment::systemEnvironment()).desktops);
        developer.chooser = std::make_shared<QtEditorChooser>();
        developer.alerts = std::make_shared<QtModalAlerts>();
        context->developerTools = std::make_shared<DeveloperToolsUI>(std::move(developer));
        return context;
    };
    setup.makeDesktop = [](const AppContext& context) -> std::unique_ptr<DesktopController> {
        DesktopController::Platform platform;
        platform.windows =
            std::make_shared<QtShelfWindows>(ShelfWindow::platformSeams, DesktopWindowPolicy::unavailableReason());
        platform.displays = std::make_shared<QtDisplaySource>();
        platform.wake = std::make_shared<LogindWakeSource>();
        return std::make_unique<DesktopController>(context, std::move(platform));
    };
    setup.makeIntegration = [] {
        SystemIntegration::Desktop desktop;
        const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        desktop.handlers = MimeAppsIndex::shared();
        desktop.prompt = std::make_shared<QtServerPrompt>();
        desktop.mounter = std::make_shared<ServerConnector>();
        desktop.currentDesktop = environment.value(QStringLiteral("XDG_CURRENT_DESKTOP"));
        desktop.startDetached = [](const QString& program, const QStringList& arguments) {
            const QString found = QStandardPaths::findExecutable(program);
            return !found.isEmpty() && QProcess::startDetached(found, arguments);
        };
        return std::make_unique<SystemIntegration>(std::make_shared<SettingsUserDefaults>(), std::move(desktop));
    };
    setup.host = host;
    return setup;
}

// Each path or URL named on the command line as URL text (options are Qt's or ours).
QStringList launchArguments(int argc, char* argv[])
{
    QByteArray workingFolder(4096, '\0');
    if (!getcwd(workingFolder.data(), size_t(workingFolder.size())))
        workingFolder = "/";
    workingFolder.truncate(qsizetype(std::strlen(workingFolder.constData())));
    QStringList urls;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (options && argument == "--") {
            options = false;
            continue;
        }
        if (argument.isEmpty() || (options && argument.startsWith('-')))
            continue;
        struct stat status {};
        const bool exists = lstat(argument.constData(), &status) == 0;
        urls.append(OpenRequestMessage::argumentURL(argument, workingFolder, exists));
    }
    return urls;
}

// A later launch: hands the arguments to the running instance; the exit code, or nothing when
// that instance did not answer and this launch goes on by itself.
std::optional<int> forward(const SingleInstance& instance, const QStringList& arguments)
{
    const Result<QByteArray> message = OpenRequestMessage::encode(arguments);
    if (!message.ok()) {
        std::fprintf(stderr, "dozi: %s\n", qPrintable(message.error().text()));
        return 1;
    }
    if (instance.send(*message) == SingleInstance::Delivery::delivered)
        return 0;
    return std::nullopt;
}

} // namespace

int main(int argc, char* argv[])
{
    // Before any thread allocates: listings make their entries on threads of their own.
    ThreadHeap::configure();
    // The C library gives each thread that allocates while others do a heap of its own, up to
    // eight per processor, and each heap keeps what was freed in it. The window's many threads
    // (listings, file-system lanes, the engine's, the accessibility bridge's) then held about
    // twice what they used during a long copy; a few heaps serve them as fast, each thread
    // keeping a cache of its own.
    (void)::mallopt(M_ARENA_MAX, 4);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            QTextStream(stdout) << "Dozi " << DOZI_VERSION << Qt::endl;
            return 0;
        }
    }
    const QStringList requested = launchArguments(argc, argv);
    const QString dataFolder = DoziServices::dataFolder(
        AppEnvironment::fromProcess(), QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    const std::optional<QString> socketPath =
        SingleInstance::socketPath(dataFolder, qEnvironmentVariable("XDG_RUNTIME_DIR"), QDir::tempPath());
    SingleInstance instance = SingleInstance::claim(socketPath);
    if (instance.role() == SingleInstance::Role::client) {
        if (const std::optional<int> code = forward(instance, requested))
            return *code;
        // The running Dozi is ending, or stuck: this launch opens its own window.
        instance = SingleInstance::claimAlone(socketPath);
    }

    // Shelf windows need X11: Qt's xcb platform wherever there is a display (XWayland too),
    // unless the user chose a platform.
    if (std::optional<QByteArray> platform = DesktopWindowPolicy::preferredPlatform(
            qgetenv("DISPLAY"), qgetenv("QT_QPA_PLATFORM"), qEnvironmentVariableIsSet("QT_QPA_PLATFORM")))
        qputenv("QT_QPA_PLATFORM", *platform);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Dozi"));
    QApplication::setApplicationVersion(QStringLiteral(DOZI_VERSION));
    QApplication::setStyle(new DoziStyle);
    MenuAccessibility::install();

    // One appearance for the process, before any window exists.
    auto* systemScheme = new SystemColorScheme(DesktopPortalSettings::shared(), &app);
    auto* surface = new QtAppearanceSurface(systemScheme, &app);
    auto appearanceDefaults = std::make_shared<SettingsUserDefaults>();
    auto* appearance = new DoziAppearanceController(appearanceDefaults, appearanceDefaults->fileName(),
                                                    AppEnvironment::fromProcess().appearance, surface, &app);
    DoziAppearanceController::setShared(appearance);
    appearance->apply();

    auto host = std::make_shared<QtWindowHost>();
    DoziRuntime runtime(setup(host));
    runningServices = runtime.services();
    DoziShell shell(runtime.services(), std::make_shared<QtModalAlerts>());
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &shell, &DoziShell::commitData,
                     Qt::DirectConnection);
    std::unique_ptr<QWidget> failure;
    if (DoziServices* services = runtime.services()) {
        // Closing the last window leaves Dozi running; quitting goes through the shell.
        QApplication::setQuitOnLastWindowClosed(false);
        host->setServices(services);
        FinderTrashPresenter::install(services);
        host->onWindowMade = [&shell](QWidget* window, AppModel* model) { shell.attach(window, model); };
        auto* model = new AppModel(services->context(), std::nullopt, true);
        auto* first = static_cast<QWidget*>(host->makeFileWindow(model, false));
        appearance->apply(first);
        first->show();
        shell.openRequest(requested, false);
    } else {
        failure = std::make_unique<StartupFailureView>(runtime.startupError());
        appearance->apply(failure.get());
        failure->show();
    }
    if (instance.role() == SingleInstance::Role::server)
        shell.listen(instance.path());
    shell.startFileManagerBus();
    const int code = QApplication::exec();
    // The socket before its lock: a launch that takes the lock then finds no socket of ours.
    shell.giveUp();
    instance.release();
    // Work not yet begun is dropped; work waiting on a mount that stopped answering holds up
    // the rest of the quit until the deadline at most.
    QuitDeadline::arm(code);
    blockingPoolGate().shut();
    FileSystemLanes::shared().dropWaiting();
    // A clean quit closes the database, which leaves no write-ahead log behind.
    if (DoziServices* services = runtime.services())
        services->store()->close();
    return code;
}
