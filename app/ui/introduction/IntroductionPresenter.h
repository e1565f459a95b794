#pragma once

#include "state/application/DoziAppearanceController.h"
#include "ui/kit/sheet/SheetDialog.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace dozi {

class AppModel;

class DoziServices;

class UserDefaults;

// Shows the first-run introduction over one file window while the services' introduction
// target is that window's model, and asks for it the first time the window shows while the
// introduction was never completed.
class IntroductionPresenter : public QObject {
    Q_OBJECT

public:
    static inline const QString completedKey = QStringLiteral("onboarding.completed.v1");

    IntroductionPresenter(DoziServices* services, AppModel* model, QWidget* window, DoziAppearanceController* theme);

    // The window's content was shown.
    void windowShown();
    SheetDialog* dialog() const { return dialog_; }

    // The introduction as a window-modal sheet over `window` that only its own buttons end.
    static SheetDialog* present(QWidget* window, DoziAppearanceController* theme, std::function<void()> onFinish);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();
    bool onScreen() const;

    QPointer<DoziServices> services_;
    QPointer<AppModel> model_;
    QPointer<QWidget> window_;
    QPointer<DoziAppearanceController> theme_;
    QPointer<SheetDialog> dialog_;
};

} // namespace dozi
