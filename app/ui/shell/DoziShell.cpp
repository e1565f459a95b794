#include "ui/shell/DoziShell.h"

#include "platform/Alerts.h"
#include "platform/FileManagerBus.h"
#include "platform/OpenRequestServer.h"
#include "platform/ShelvesTray.h"
#include "state/window/AppModel.h"
#include "state/application/DoziApplicationDelegate.h"
#include "state/services/DoziServices.h"
#include "ui/kit/SymbolImages.h"
#include "platform/QtSharePicker.h"
#include "ui/shell/ContextMenuKey.h"
#include "ui/shell/FileManagerCommands.h"
#include "ui/shell/PreviewWindow.h"
#include "ui/shell/SettingsScene.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSessionManager>
#include <QWidget>

namespace dozi {

namespace {

// GNOME's help has the page; elsewhere no such page is known.
bool desktopHasShortcutsPage()
{
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'));
    return std::any_of(desktops.begin(), desktops.end(),
                       [](const QString& name) { return name.compare(QLatin1String("GNOME"), Qt::CaseInsensitive) == 0; });
}

} // namespace

DoziShell::DoziShell(DoziServices* services, std::shared_ptr<ModalAlerts> alerts, QObject* parent)
    : QObject(parent), services_(services),
      delegate_(std::make_unique<DoziApplicationDelegate>(services ? services->context()->gateway : nullptr,
                                                          services ? &services->desktop() : nullptr,
                                                          std::move(alerts), [] { QCoreApplication::quit(); })),
      settings_(std::make_unique<SettingsScene>(services))
{
    welcome_ = new QAction(QStringLiteral("Welcome to Dozi…"), this);
    connect(welcome_, &QAction::triggered, this, [this] {
        if (services_)
            services_->showIntroduction(nullptr);
    });
    shortcuts_ = new QAction(QStringLiteral("Keyboard Shortcuts"), this);
    shortcuts_->setVisible(desktopHasShortcutsPage());
    connect(shortcuts_, &QAction::triggered, this,
            [] { QDesktopServices::openUrl(QUrl(keyboardShortcutsPage)); });
    settingsAction_ = new QAction(QStringLiteral("Settings…"), this);
    settingsAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(settingsAction_, &QAction::triggered, this, &DoziShell::openSettings);
    quit_ = new QAction(QStringLiteral("Quit Dozi"), this);
    quit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit_, &QAction::triggered, this, &DoziShell::requestQuit);
    // Ctrl+Q works in the settings window too.
    settings_->onMade = [this](QWidget* window) { window->addAction(quit_); };
    settings_->showDesktopGuidance = [this] { delegate_->showDesktopGuidance(); };

    ShelvesTrayMenu::Actions trayActions;
    trayActions.openSettings = [this] { openSettings(); };
    trayActions.quit = [this] { requestQuit(); };
    trayActions.showGuidance = [this] { delegate_->showDesktopGuidance(); };
    trayActions.showProblem = [](const QString& reason) {
        auto* box = new QMessageBox(QMessageBox::Warning, ShelvesTray::toolTip, reason, QMessageBox::Ok);
        Alerts::usePlainText(box);
        box->setAccessibleName(ShelvesTray::toolTip);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    };
    delegate_->onOpenDesktopSettings = [this] {
        if (services_ && services_->integration())
            services_->integration()->openDesktopSettings();
    };
    tray_ = std::make_unique<ShelvesTray>(services, SymbolImages::icon(QStringLiteral("square.stack.3d.up")),
                                          std::move(trayActions));

    commands_ = std::make_unique<FileManagerCommands>(services);
    // A shelf has no menu bar: the settings key reaches the action through the commands.
    commands_->addShelfAction(settingsAction_);
    new ContextMenuKey(this);
    preview_ = std::make_unique<PreviewWindow>();
    if (services) {
        AppContext& context = *services->context();
        // The window lives as long as the shell, which unregisters it on the way out.
        if (context.preview)
            context.preview->setPanel(std::shared_ptr<PreviewPanel>(preview_.get(), [](PreviewPanel*) {}));
        QPointer<DoziServices> weak(services);
        context.sharePicker = std::make_shared<QtSharePicker>([weak](AppModel* model) -> QWidget* {
            if (!weak)
                return nullptr;
            const auto found = weak->managers().find(model);
            return found == weak->managers().end() ? nullptr : qobject_cast<QWidget*>(found->second.window.data());
        });
    }
}

DoziShell::~DoziShell()
{
    if (services_ && services_->context()->preview)
        services_->context()->preview->setPanel(nullptr);
}

QMenu* DoziShell::makeAppMenu(QWidget* parent) const
{
    auto* menu = new QMenu(QStringLiteral("Dozi"), parent);
    menu->addAction(welcome_);
    menu->addAction(shortcuts_);
    menu->addSeparator();
    menu->addAction(settingsAction_);
    menu->addSeparator();
    menu->addAction(quit_);
    return menu;
}

QMenuBar* DoziShell::attach(QWidget* window, AppModel* model)
{
    auto* bar = new QMenuBar(window);
    bar->setAccessibleName(QStringLiteral("Menu bar"));
    bar->addMenu(makeAppMenu(bar));
    commands_->addMenus(bar);
    if (window->layout())
        window->layout()->setMenuBar(bar);
    QPointer<DoziShell> self(this);
    model->onOpenSettings = [self] {
        if (self)
            self->openSettings();
    };
    return bar;
}

void DoziShell::openSettings() { settings_->show(); }

void DoziShell::requestQuit() { delegate_->requestQuit(); }

void DoziShell::commitData(QSessionManager& manager)
{
    bool decided = false;
    bool terminate = false;
    QEventLoop loop;
    // Asked before any alert, as the session manager requires.
    manager.allowsInteraction();
    const bool started = delegate_->requestQuit([&](bool answer) {
        decided = true;
        terminate = answer;
        loop.quit();
    });
    if (!started) {
        manager.cancel();
        return;
    }
    if (!decided)
        loop.exec();
    manager.release();
    if (!terminate)
        manager.cancel();
}

bool DoziShell::listen(const QString& socketPath)
{
    if (!server_) {
        server_ = new OpenRequestServer(this);
        connect(server_, &OpenRequestServer::requestReceived, this,
                [this](const QStringList& arguments) { openRequest(arguments, true); });
    }
    return server_->listen(socketPath);
}

void DoziShell::startFileManagerBus()
{
    QPointer<DoziServices> services = services_;
    bus_ = FileManagerBus::start([services](const QUrl& url, const std::optional<FileCommand>& command) {
        if (services)
            services->open(url, {}, command);
    });
}

void DoziShell::giveUp()
{
    if (server_)
        server_->close();
    if (bus_)
        bus_->release();
    tray_.reset();
    for (QWidget* window : QApplication::topLevelWidgets())
        window->hide();
    QGuiApplication::sync();
}

void DoziShell::openRequest(const QStringList& arguments, bool launchedAgain)
{
    if (!services_)
        return;
    // Launching the running application again asks it for a window.
    if (arguments.isEmpty() && launchedAgain) {
        services_->newWindow(std::nullopt);
        return;
    }
    for (const QString& argument : arguments)
        services_->openIncoming(argument);
}

} // namespace dozi
