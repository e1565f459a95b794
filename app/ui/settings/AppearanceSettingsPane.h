#pragma once

#include "model/FileKind.h"
#include "ui/settings/SettingsForm.h"

#include <QPointer>

#include <array>


namespace dozi {

class ChoiceGroup;
class DoziAppearanceController;
class DoziSettingsView;
class SystemIntegration;

// The Appearance tab: the theme, a preview of the folder artwork and the way to the desktop's
// accessibility settings.
class AppearanceSettingsPane : public SettingsForm {
    Q_OBJECT

public:
    static constexpr double artworkSize = 70;
    // The kinds the preview shows, in order.
    static const std::array<FileKind, 6>& previewKinds();
    // The segments: label and stored value.
    static const std::array<std::pair<QString, QString>, 3>& themeChoices();

    AppearanceSettingsPane(DoziSettingsView& view, QWidget* parent = nullptr);

private:
    void showPreference();

    QPointer<DoziAppearanceController> appearance_;
    QPointer<SystemIntegration> integration_;
    ChoiceGroup* themes_ = nullptr;
};

} // namespace dozi
