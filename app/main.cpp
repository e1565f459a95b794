#include "platform/DesktopOpener.h"
#include "platform/DesktopPortalSettings.h"
#include "platform/MimeAppsIndex.h"
#include "platform/QtServerPrompt.h"
#include "platform/ServerConnector.h"
#include "platform/SystemColorScheme.h"
#include "platform/QtFolderChooser.h"
#include "platform/QtPasteboard.h"
#include "state/AppModel.h"
#include "state/DoziAppearanceController.h"
#include "state/DoziServices.h"
#include "state/standins/DesktopControllerStandIn.h"
#include "ui/window/FileWindow.h"
#include "ui/theme/QtAppearanceSurface.h"
#include "ui/window/QtWindowHost.h"

#include <QApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QTextStream>

#include <cstring>

using namespace dozi;

namespace {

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
        context->folderChooser = std::make_shared<QtFolderChooser>();
        return context;
    };
    setup.makeDesktop = [](const AppContext& context) -> std::unique_ptr<DesktopController> {
        return std::make_unique<DesktopControllerStandIn>(context.environment, context.locations);
    };
    setup.makeIntegration = [] {
        SystemIntegration::Desktop desktop;
        const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        desktop.handlers = std::make_shared<MimeAppsIndex>(MimeAppsIndex::Paths::from(environment));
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

} // namespace

int main(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            QTextStream(stdout) << "Dozi " << DOZI_VERSION << Qt::endl;
            return 0;
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Dozi"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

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
    std::unique_ptr<QWidget> failure;
    if (DoziServices* services = runtime.services()) {
        host->setServices(services);
        auto* model = new AppModel(services->context(), std::nullopt, true);
        auto* first = static_cast<QWidget*>(host->makeFileWindow(model, false));
        appearance->apply(first);
        first->show();
        // Folders and files named on the command line, as open requests from outside.
        const QStringList arguments = QApplication::arguments().mid(1);
        for (const QString& argument : arguments)
            services->openIncoming(argument.startsWith(QLatin1Char('/')) ? QUrl::fromLocalFile(argument).toString()
                                                                         : argument);
    } else {
        failure = std::make_unique<StartupFailureView>(runtime.startupError());
        appearance->apply(failure.get());
        failure->show();
    }
    return QApplication::exec();
}
