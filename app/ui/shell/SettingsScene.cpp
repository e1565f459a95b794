#include "ui/shell/SettingsScene.h"

#include "state/window/AppModel.h"
#include "state/application/DoziAppearanceController.h"
#include "state/services/DoziServices.h"
#include "ui/kit/ScreenFit.h"
#include "ui/kit/WindowFront.h"
#include "ui/settings/DoziSettingsView.h"

#include <QShortcut>
#include <QVBoxLayout>

namespace dozi {

SettingsScene::SettingsScene(DoziServices* services, QObject* parent) : QObject(parent), services_(services) {}

SettingsScene::~SettingsScene() { delete window_.data(); }

void SettingsScene::show()
{
    if (!window_) {
        auto* window = new QWidget(nullptr, Qt::Window);
        window->setWindowTitle(QStringLiteral("Dozi Settings"));
        window->setAccessibleName(QStringLiteral("Dozi Settings"));
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        // Ctrl+W closes this window, never a file window behind it.
        auto* close = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), window);
        connect(close, &QShortcut::activated, window, &QWidget::close);
        window_ = window;
        ScreenFit::keepInside(window);
        if (DoziAppearanceController* appearance = DoziAppearanceController::shared())
            appearance->apply(window);
        if (onMade)
            onMade(window);
    }
    if (!view_ || !window_->isVisible()) {
        delete view_.data();
        view_ = new DoziSettingsView(services_, window_);
        view_->showDesktopGuidance = [this] {
            if (showDesktopGuidance)
                showDesktopGuidance();
        };
        window_->layout()->addWidget(view_);
    }
    WindowFront::bring(window_);
}

} // namespace dozi
