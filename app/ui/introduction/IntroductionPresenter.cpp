#include "ui/introduction/IntroductionPresenter.h"

#include "state/window/AppModel.h"
#include "state/services/DoziServices.h"
#include "state/services/UserDefaults.h"
#include "ui/introduction/DoziOnboardingView.h"
#include "ui/kit/sheet/SheetDialog.h"

#include <QEvent>
#include <QTimer>
#include <QWindow>

namespace dozi {

IntroductionPresenter::IntroductionPresenter(DoziServices* services, AppModel* model, QWidget* window,
                                             DoziAppearanceController* theme)
    : QObject(window), services_(services), model_(model), window_(window), theme_(theme)
{
    if (services)
        connect(services, &DoziServices::introductionTargetChanged, this, &IntroductionPresenter::follow);
}

void IntroductionPresenter::windowShown()
{
    if (!services_ || !model_)
        return;
    if (!model_->context()->defaults->boolValue(completedKey) && !services_->introductionTarget())
        services_->showIntroduction(model_);
    follow();
}

SheetDialog* IntroductionPresenter::present(QWidget* window, DoziAppearanceController* theme, std::function<void()> onFinish)
{
    auto* dialog = new SheetDialog(window);
    auto* view = new DoziOnboardingView(std::move(onFinish), theme, dialog);
    // Escape belongs to the view ("Skip Introduction"); nothing else closes the sheet.
    dialog->onEscape = [view] { view->skip(); };
    dialog->setContent(view);
    dialog->open();
    return dialog;
}

bool IntroductionPresenter::onScreen() const
{
    QWindow* handle = window_ ? window_->windowHandle() : nullptr;
    return handle && handle->isExposed();
}

bool IntroductionPresenter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Expose && onScreen()) {
        watched->removeEventFilter(this);
        // After the window's own expose handling.
        QTimer::singleShot(0, this, &IntroductionPresenter::follow);
    }
    return false;
}

void IntroductionPresenter::follow()
{
    const bool wanted = services_ && model_ && services_->introductionTarget() == model_;
    if (wanted && !dialog_ && !onScreen()) {
        // Shown before its window is mapped, a window manager may not yet know the window the
        // introduction belongs to, and lets a click on that window cover it.
        if (QWindow* handle = window_ ? window_->windowHandle() : nullptr)
            handle->installEventFilter(this);
        return;
    }
    if (wanted && !dialog_) {
        QPointer<DoziServices> services = services_;
        QPointer<AppModel> model = model_;
        dialog_ = present(window_, theme_, [services, model] {
            if (model)
                model->context()->defaults->setValue(completedKey, true);
            if (services && services->introductionTarget() == model)
                services->setIntroductionTarget(nullptr);
        });
    } else if (!wanted && dialog_) {
        dialog_->dismiss();
        dialog_ = nullptr;
    }
}

} // namespace dozi
