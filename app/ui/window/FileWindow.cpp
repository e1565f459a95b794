#include "ui/window/FileWindow.h"

#include "state/window/AppModel.h"
#include "state/window/PaneModel.h"
#include "state/application/DoziAppearanceController.h"
#include "state/services/DoziServices.h"
#include "ui/kit/SymbolImages.h"
#include "ui/introduction/IntroductionPresenter.h"
#include "ui/window/MainWindowView.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace dozi {

FileWindow::FileWindow(DoziServices& services, AppModel* model, QWidget* parent)
    : QWidget(parent), services_(&services), model_(model)
{
    model->setParent(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Dozi"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new MainWindowView(model, this));
    connect(&services.desktop(), &DesktopController::isEnabledChanged, model,
            [model](bool enabled) { model->setDesktopEnabled(enabled); });
    connect(model, &AppModel::closeWindowRequested, this, &QWidget::close);
    introduction_ = new IntroductionPresenter(&services, model, this, DoziAppearanceController::shared());
    if (DoziAppearanceController* appearance = DoziAppearanceController::shared())
        connect(appearance, &DoziAppearanceController::preferenceChanged, this, [appearance] { appearance->apply(); });
}

void FileWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (DoziAppearanceController* appearance = DoziAppearanceController::shared())
        appearance->apply();
    if (!services_)
        return;
    services_->registerWindow(model_, this);
    services_->configure(model_);
    if (introduction_)
        introduction_->windowShown();
}

void FileWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && services_) {
        services_->setActiveModel(model_);
        model_->refreshVolumes();
        // A new window's keys go to its files, as in any file manager, not to whichever
        // control comes first in the focus chain.
        if (!filesFocused_) {
            filesFocused_ = true;
            if (PaneModel* pane = model_->activePane())
                Q_EMIT pane->focusRequested();
        }
    }
}

StartupFailureView::StartupFailureView(const std::optional<QString>& startupError, QWidget* parent)
    : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Dozi"));
    setFixedSize(640, 360);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->addStretch(1);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(SymbolImages::icon(QStringLiteral("externaldrive.badge.exclamationmark")).pixmap(64, 64));
    symbol->setAlignment(Qt::AlignCenter);
    auto* title = new QLabel(QStringLiteral("Dozi couldn’t open its local database"), this);
    title->setAccessibleName(title->text());
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.4);
    title->setFont(bold);
    title->setAlignment(Qt::AlignCenter);
    auto* text = new QLabel(startupError.value_or(QStringLiteral("Unknown storage error")), this);
    text->setTextFormat(Qt::PlainText);
    text->setAccessibleName(text->text());
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    layout->addWidget(symbol);
    layout->addWidget(title);
    layout->addWidget(text);
    layout->addStretch(1);
}

} // namespace dozi
