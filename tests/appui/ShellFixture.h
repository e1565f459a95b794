#pragma once

#include "AppModelFixture.h"

#include "state/desktop/DesktopController.h"
#include "state/services/DoziServices.h"
#include "state/application/WindowHost.h"

#include <QPointer>
#include <QWidget>

namespace dozi::test {

// File windows as plain widgets holding their models (no frame, no menus).
class WidgetWindowHost : public WindowHost {
public:
    ~WidgetWindowHost() override;
    QObject* makeFileWindow(AppModel* model, bool extra) override;
    void show(QObject* window) override;
    bool isVisible(QObject* window) const override;
    void bringToFront(QObject* window) override;

    std::vector<QPointer<QWidget>> windows;
    int fronted = 0;
};

// Shelves the test switches on and off, with the model a key shelf window would publish.
class FakeShelves : public DesktopController {
public:
    bool isEnabled() const override { return enabled; }
    void toggle() override
    {
        enabled = !enabled;
        ++toggles;
        Q_EMIT isEnabledChanged(enabled);
    }
    QUrl desktopURL() const override { return url; }
    AppModel* commandModel() const override { return routed; }

    bool enabled = false;
    int toggles = 0;
    QUrl url;
    QPointer<AppModel> routed;
};

// The services on the test's store and the real engine, with widget windows and fake shelves.
struct ShellFixture : AppModelFixture {
    ShellFixture();
    ~ShellFixture() override;

    DoziServices& services();
    // The model of the n-th window the services made.
    AppModel* windowModel(size_t n) const;
    size_t openWindows() const;

    std::shared_ptr<WidgetWindowHost> host = std::make_shared<WidgetWindowHost>();
    FakeShelves* shelves = nullptr;
    std::unique_ptr<DoziServices> made;
};

} // namespace dozi::test
