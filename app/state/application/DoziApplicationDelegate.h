#pragma once

#include "engine/UnansweredItem.h"
#include "state/desktop/DesktopController.h"
#include "state/services/ModalAlert.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace dozi {

class DesktopController;
class OperationGateway;

// The application's answers to the desktop: the one way to quit (menus, the tray, Ctrl+Q and
// a logout all ask here) and the desktop-shelves guidance. Main thread only.
class DoziApplicationDelegate : public QObject {
    Q_OBJECT

public:
    static inline const QString keepOpen = QStringLiteral("Keep Dozi Open");
    static inline const QString quitDozi = QStringLiteral("Quit Dozi");
    static inline const QString quitAnyway = QStringLiteral("Quit Anyway");
    static inline const QString stopAndQuit = QStringLiteral("Stop and Quit");
    static inline const QString busyMessage = QStringLiteral("Files are still being processed");
    static inline const QString busyText =
        QStringLiteral("Keep Dozi open until the current operation finishes, or cancel it in Activity before quitting.");
    // Added to busyText when the running item waits on a file system that does not answer.
    static QString unansweredText(const UnansweredItem& item);
    static inline const QString checkFailedMessage =
        QStringLiteral("Dozi couldn’t check for file operations in progress");
    static inline const QString shelvesMessage = QStringLiteral("Quit Dozi’s desktop shelves?");
    static inline const QString shelvesText =
        QStringLiteral("If you hid your desktop’s own icons, turn them back on in your desktop’s settings to see them "
                       "after quitting. Your files stay in Desktop.");
    static inline const QString guidanceMessage = QStringLiteral("Use Dozi Desktop Shelves");
    static inline const QString guidanceText = QStringLiteral(
        "Enable shelves first and check that your desktop widgets and Show Desktop work as expected. Then, if you "
        "want only Dozi’s shelves, turn off your desktop’s own icons in its settings.\n\nTo restore your desktop’s "
        "icons, turn them back on and disable Dozi’s shelves. Your files stay in Desktop. Quitting Dozi does not "
        "change these desktop settings. Desktop mode is currently a development preview.");
    static inline const QString openDesktopSettings = QStringLiteral("Open Desktop Settings");
    static inline const QString done = QStringLiteral("Done");

    // The services' gateway and shelves, both absent when the store could not be opened;
    // `terminate` ends the process.
    DoziApplicationDelegate(std::shared_ptr<OperationGateway> gateway, DesktopController* desktop,
                            std::shared_ptr<ModalAlerts> alerts, std::function<void()> terminate,
                            QObject* parent = nullptr);

    // Asks to quit. `reply` (when given) hears the decision once: true when the application
    // terminates. Returns false when a check is already running: this request does nothing.
    bool requestQuit(std::function<void(bool)> reply = {});
    bool isChecking() const { return checking_; }

    // The desktop shelves' setup and restore guidance.
    void showDesktopGuidance();
    // Set by the system integration; "Open Desktop Settings" does nothing without it.
    std::function<void()> onOpenDesktopSettings;

private:
    // An operation is in progress: the quit waits, unless its item waits on a file system that
    // does not answer and the user stops it.
    void askAboutOperation();
    void decide(bool terminate);

    std::shared_ptr<OperationGateway> gateway_;
    QPointer<DesktopController> desktop_;
    std::shared_ptr<ModalAlerts> alerts_;
    std::function<void()> terminate_;
    std::function<void(bool)> reply_;
    bool checking_ = false;
};

} // namespace dozi
