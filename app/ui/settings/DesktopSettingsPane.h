#pragma once

#include "ui/settings/SettingsForm.h"

#include <QPointer>

class QCheckBox;
class QProgressBar;

namespace dozi {

class DesktopController;
class DoziSettingsView;
class SelectableText;

// The Desktop tab: switches the desktop shelves and mirrors the controller's published
// state (never its own clicks), resets their layout and gives the setup advice.
class DesktopSettingsPane : public SettingsForm {
    Q_OBJECT

public:
    static inline const QString checkingText = QStringLiteral("Checking access to the Desktop folder…");

    DesktopSettingsPane(DoziSettingsView& view, QWidget* parent = nullptr);

private:
    void showState();

    QPointer<DesktopController> desktop_;
    QCheckBox* toggle_ = nullptr;
    QLabel* unavailable_ = nullptr;
    QWidget* progress_ = nullptr;
    QWidget* shelves_ = nullptr;
    QLabel* count_ = nullptr;
    QWidget* reset_ = nullptr;
    SelectableText* error_ = nullptr;
};

} // namespace dozi
