#pragma once

#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QPushButton;

namespace dozi {

class DoziAppearanceController;
class SystemIntegration;

// The settings stand-in's General controls until the real panes exist: the theme picker,
// the folder-opening role and "Connect to Server…". Either part is left out when its
// controller is missing.
class GeneralSettingsSection : public QWidget {
    Q_OBJECT

public:
    GeneralSettingsSection(DoziAppearanceController* appearance, SystemIntegration* integration,
                           QWidget* parent = nullptr);

private:
    void showPreference();
    void showIntegration();

    QPointer<DoziAppearanceController> appearance_;
    QPointer<SystemIntegration> integration_;
    QButtonGroup* themes_ = nullptr;
    QLabel* currentHandler_ = nullptr;
    QPushButton* useDozi_ = nullptr;
    QPushButton* restore_ = nullptr;
    QLabel* message_ = nullptr;
    bool changing_ = false;
};

} // namespace dozi
