#include "platform/ShelvesTray.h"

#include "state/window/AppModel.h"
#include "state/services/DoziServices.h"

#include <QSystemTrayIcon>

namespace dozi {

ShelvesTrayMenu::ShelvesTrayMenu(DoziServices* services, Actions actions, QWidget* parent)
    : QMenu(parent), services_(services), actions_(std::move(actions))
{
    setTitle(ShelvesTray::toolTip);
    if (!services)
        return;
    addAction(QStringLiteral("Open Dozi"), this, [this] {
        if (services_)
            services_->newWindow(std::nullopt);
    });
    addSeparator();
    DesktopController& desktop = services->desktop();
    QAction* toggle = addAction(enableTitle, this, [this] {
        if (!services_)
            return;
        QPointer<ShelvesTrayMenu> self(this);
        services_->toggleDesktop([self](const QString& reason) {
            if (self && self->actions_.showProblem)
                self->actions_.showProblem(reason);
        });
    });
    // Switching on counts from the start of the run; without X11 the item says why it is off.
    auto follow = [toggle, shelves = &desktop] {
        toggle->setText(shelves->isEnabled() || shelves->isEnabling() ? disableTitle : enableTitle);
        const std::optional<QString> reason = shelves->unavailableReason();
        toggle->setEnabled(!reason);
        toggle->setToolTip(reason.value_or(QString()));
    };
    follow();
    connect(&desktop, &DesktopController::isEnabledChanged, toggle, follow);
    connect(&desktop, &DesktopController::isEnablingChanged, toggle, follow);
    setToolTipsVisible(true);
    addAction(QStringLiteral("Desktop Setup && Restore…"), this, [this] {
        if (actions_.showGuidance)
            actions_.showGuidance();
    });
    addSeparator();
    addAction(QStringLiteral("Settings…"), this, [this] {
        if (actions_.openSettings)
            actions_.openSettings();
    });
    QAction* quit = addAction(QStringLiteral("Quit Dozi"), this, [this] {
        if (actions_.quit)
            actions_.quit();
    });
    // Shown beside the item; the windows' own action answers the key.
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setShortcutContext(Qt::WidgetShortcut);
}

ShelvesTray::ShelvesTray(DoziServices* services, const QIcon& icon, ShelvesTrayMenu::Actions actions,
                         QObject* parent)
    : QObject(parent), menu_(std::make_unique<ShelvesTrayMenu>(services, std::move(actions)))
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    icon_ = new QSystemTrayIcon(icon, this);
    icon_->setToolTip(toolTip);
    icon_->setContextMenu(menu_.get());
    icon_->show();
}

ShelvesTray::~ShelvesTray() = default;

} // namespace dozi
