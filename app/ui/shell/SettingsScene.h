#pragma once

#include "ui/settings/DoziSettingsView.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace dozi {

class DoziServices;

// The one settings window: made on first use; each showing after a close makes its content
// anew, so the panes start fresh and the suggestion memory reloads.
class SettingsScene : public QObject {
    Q_OBJECT

public:
    explicit SettingsScene(DoziServices* services, QObject* parent = nullptr);
    ~SettingsScene() override;

    // Shows the window (making it the first time) and brings it to the front.
    void show();
    QWidget* window() const { return window_; }
    DoziSettingsView* view() const { return view_; }
    // Called once with the window when it is made (actions that must also work there).
    std::function<void(QWidget* window)> onMade;
    // The desktop shelves' setup advice, for the Desktop pane.
    std::function<void()> showDesktopGuidance;

private:
    QPointer<DoziServices> services_;
    QPointer<QWidget> window_;
    QPointer<DoziSettingsView> view_;
};

} // namespace dozi
