#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

namespace dozi {

class DoziServices;
class DoziSettingsView;

// The one settings window: made on first use, then shown again as it was.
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

private:
    QPointer<DoziServices> services_;
    QPointer<QWidget> window_;
    DoziSettingsView* view_ = nullptr;
};

} // namespace dozi
