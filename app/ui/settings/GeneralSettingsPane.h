#pragma once

#include "ui/settings/SettingsForm.h"

#include <QImage>
#include <QPointer>

#include <optional>

class QPushButton;

namespace dozi {

class DoziSettingsView;
class SystemIntegration;

// The General tab: who Dozi is, its version, the introduction again, and which application
// opens folders.
class GeneralSettingsPane : public SettingsForm {
    Q_OBJECT

public:
    static inline const QString mascot = QStringLiteral("Vave_Vadide_Zaruzoduror");
    static constexpr int mascotSide = 82;

    // Without a mascot picture the row holds the text alone.
    GeneralSettingsPane(DoziSettingsView& view, const std::optional<QImage>& mascotImage, QWidget* parent = nullptr);

    // "Version " and the application's version, or "—" when it has none.
    static QString versionText(const QString& version);

private:
    void showIntegration();

    QPointer<SystemIntegration> integration_;
    QLabel* currentHandler_ = nullptr;
    QPushButton* useDozi_ = nullptr;
    QPushButton* restore_ = nullptr;
    QLabel* message_ = nullptr;
};

} // namespace dozi
