#pragma once

#include "state/services/ModalAlert.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>

class QAction;
class QMenu;
class QMenuBar;
class QSessionManager;
class QWidget;

namespace dozi {

class AppModel;
class DoziApplicationDelegate;
class DoziServices;
class FileManagerBus;
class FileManagerCommands;
class PreviewWindow;
class OpenRequestServer;
class SettingsScene;
class ShelvesTray;

// The application around the file windows: the "Dozi" menu of every window, the settings
// window, the tray, open requests from other programs and the one way to quit.
class DoziShell : public QObject {
    Q_OBJECT

public:
    static inline const QString keyboardShortcutsPage = QStringLiteral("help:gnome-help/shell-keyboard-shortcuts");

    // `services` may be absent (the store could not be opened).
    DoziShell(DoziServices* services, std::shared_ptr<ModalAlerts> alerts, QObject* parent = nullptr);
    ~DoziShell() override;

    // Gives a file window its menu bar: the "Dozi" menu, then the commands' menus.
    QMenuBar* attach(QWidget* window, AppModel* model);
    // The "Dozi" menu's actions, shared by every window.
    QMenu* makeAppMenu(QWidget* parent) const;

    void openSettings();
    void requestQuit();
    // A logout asks whether the application may end.
    void commitData(QSessionManager& manager);

    // Serves open requests at `socketPath` (after the first window exists).
    bool listen(const QString& socketPath);
    // Offers org.freedesktop.FileManager1 on the session bus.
    void startFileManagerBus();
    // The quit's first step: gives up what other programs rely on (the open-request socket,
    // the bus name) and takes every window off the screen, so that a new launch or another
    // file manager takes over at once, however long the rest of the quit takes.
    void giveUp();
    // Arguments of a launch, this one's or a later one's: each an URL as text; none opens a
    // new window.
    void openRequest(const QStringList& arguments, bool launchedAgain);

    DoziApplicationDelegate& delegate() const { return *delegate_; }
    SettingsScene& settings() const { return *settings_; }
    ShelvesTray& tray() const { return *tray_; }
    FileManagerCommands& commands() const { return *commands_; }
    PreviewWindow& preview() const { return *preview_; }

private:
    QPointer<DoziServices> services_;
    std::unique_ptr<DoziApplicationDelegate> delegate_;
    std::unique_ptr<SettingsScene> settings_;
    std::unique_ptr<ShelvesTray> tray_;
    std::unique_ptr<FileManagerBus> bus_;
    std::unique_ptr<FileManagerCommands> commands_;
    std::unique_ptr<PreviewWindow> preview_;
    OpenRequestServer* server_ = nullptr;
    QAction* welcome_;
    QAction* shortcuts_;
    QAction* settingsAction_;
    QAction* quit_;
};

} // namespace dozi
