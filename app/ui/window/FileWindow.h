#pragma once

#include "state/window/AppModel.h"
#include "state/services/DoziServices.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace dozi {

class AppModel;
class DoziServices;
class IntroductionPresenter;

// A file window: owns its model, ties it to the services (registration, the active model,
// the shelves' state) and deletes itself when closed.
class FileWindow : public QWidget {
    Q_OBJECT

public:
    FileWindow(DoziServices& services, AppModel* model, QWidget* parent = nullptr);
    AppModel* model() const { return model_; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QPointer<DoziServices> services_;
    AppModel* model_;
    QPointer<IntroductionPresenter> introduction_;
    bool filesFocused_ = false;
};

// What the only window shows when the services could not be built.
class StartupFailureView : public QWidget {
    Q_OBJECT

public:
    explicit StartupFailureView(const std::optional<QString>& startupError, QWidget* parent = nullptr);
};

} // namespace dozi
