#pragma once

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QSystemTrayIcon;

namespace dozi {

class DoziServices;

// The tray menu of the desktop shelves. Empty without services.
class ShelvesTrayMenu : public QMenu {
    Q_OBJECT

public:
    static inline const QString enableTitle = QStringLiteral("Enable Desktop Shelves (Preview)");
    static inline const QString disableTitle = QStringLiteral("Disable Desktop Shelves");

    struct Actions {
        std::function<void()> openSettings;
        std::function<void()> quit;
        std::function<void()> showGuidance;
        // Why switching on from the menu ended without shelves.
        std::function<void(const QString& reason)> showProblem = {};
    };

    ShelvesTrayMenu(DoziServices* services, Actions actions, QWidget* parent = nullptr);

private:
    QPointer<DoziServices> services_;
    Actions actions_;
};

// The tray icon "Dozi Shelves" with that menu, when the desktop has a tray.
class ShelvesTray : public QObject {
    Q_OBJECT

public:
    static inline const QString toolTip = QStringLiteral("Dozi Shelves");

    ShelvesTray(DoziServices* services, const QIcon& icon, ShelvesTrayMenu::Actions actions,
                QObject* parent = nullptr);
    ~ShelvesTray() override;

    ShelvesTrayMenu* menu() const { return menu_.get(); }
    bool hasIcon() const { return icon_ != nullptr; }

private:
    std::unique_ptr<ShelvesTrayMenu> menu_;
    QSystemTrayIcon* icon_ = nullptr;
};

} // namespace dozi
