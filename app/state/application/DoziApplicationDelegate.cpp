#include "state/application/DoziApplicationDelegate.h"

#include "state/services/MainThread.h"

#include "state/commands/OperationGateway.h"

namespace dozi {

DoziApplicationDelegate::DoziApplicationDelegate(std::shared_ptr<OperationGateway> gateway, DesktopController* desktop,
                                                 std::shared_ptr<ModalAlerts> alerts, std::function<void()> terminate,
                                                 QObject* parent)
    : QObject(parent), gateway_(std::move(gateway)), desktop_(desktop), alerts_(std::move(alerts)),
      terminate_(std::move(terminate))
{
}

bool DoziApplicationDelegate::requestQuit(std::function<void(bool)> reply)
{
    if (checking_)
        return false;
    if (!gateway_) {
        reply_ = std::move(reply);
        decide(true);
        return true;
    }
    checking_ = true;
    reply_ = std::move(reply);
    whenFinished(gateway_->activity(), this, [this](const Result<EngineActivity>& activity) {
        if (!activity.ok()) {
            // A failed check is not an operation in progress: say what failed and let the
            // user decide, so a lasting store fault never traps them in the application.
            const int chosen = alerts_->run(
                ModalAlert{checkFailedMessage, activity.error().text(), {keepOpen, quitAnyway}, 0});
            return decide(chosen == 1);
        }
        if (*activity == EngineActivity::active)
            return askAboutOperation();
        if (desktop_ && desktop_->isEnabled()) {
            const int chosen = alerts_->run(ModalAlert{shelvesMessage, shelvesText, {keepOpen, quitDozi}, 0});
            return decide(chosen == 1);
        }
        decide(true);
    });
    return true;
}

QString DoziApplicationDelegate::unansweredText(const UnansweredItem& item)
{
    return QStringLiteral("“%1” is waiting on “%2”, which does not answer. Stop and Quit stops the file operations "
                          "and leaves that item as it is now; Activity shows it when Dozi opens again.")
        .arg(item.item, item.mountPoint);
}

void DoziApplicationDelegate::askAboutOperation()
{
    whenFinished(gateway_->unansweredItem(), this, [this](const std::optional<UnansweredItem>& waiting) {
        if (!waiting) {
            alerts_->run(ModalAlert{busyMessage, busyText, {keepOpen}, 0});
            return decide(false);
        }
        const QString text = busyText + QStringLiteral("\n\n") + unansweredText(*waiting);
        if (alerts_->run(ModalAlert{busyMessage, text, {keepOpen, stopAndQuit}, 0}) != 1)
            return decide(false);
        // The quit goes on however the stop ends: an item still waiting then is left as a crash
        // leaves it, and the next start finds its receipt interrupted.
        whenFinished(gateway_->stopAll(), this, [this](bool) { decide(true); });
    });
}

void DoziApplicationDelegate::decide(bool terminate)
{
    checking_ = false;
    if (auto reply = std::exchange(reply_, nullptr))
        reply(terminate);
    if (terminate && terminate_)
        terminate_();
}

void DoziApplicationDelegate::showDesktopGuidance()
{
    if (alerts_->run(ModalAlert{guidanceMessage, guidanceText, {openDesktopSettings, done}, 0}) == 0
        && onOpenDesktopSettings)
        onOpenDesktopSettings();
}

} // namespace dozi
