#pragma once

#include "ui/sheets/DoziOnboardingView.h"

#include <QPointer>

namespace dozi {

class UserDefaults;

// The appearance choice kept under "appearance.preference.v2", until the appearance
// controller applies it to the windows.
class DefaultsAppearanceChoice : public AppearanceChoice {
    Q_OBJECT

public:
    explicit DefaultsAppearanceChoice(UserDefaults* defaults, QObject* parent = nullptr);
    QString preference() const override;
    void setPreference(const QString& value) override;

private:
    QPointer<UserDefaults> defaults_;
};

} // namespace dozi
