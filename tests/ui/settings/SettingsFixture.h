#pragma once

#include "ShellFixture.h"

#include "state/desktop/DesktopController.h"
#include "state/services/Seams.h"
#include "state/folders/VolumeSource.h"
#include "ui/settings/DoziSettingsView.h"

#include <QAbstractButton>
#include <QLabel>

#include <mutex>

namespace dozi {
class DoziAppearanceController;
class QtAppearanceSurface;
} // namespace dozi

namespace dozi::test {

// Answers the folder dialog with a folder chosen beforehand, or as cancelled.
class FakeFolderChooser : public FolderChooser {
public:
    void chooseFolder(std::function<void(std::optional<QUrl>)> done, const QString& title,
                      const QString& prompt) override
    {
        ++asked;
        lastTitle = title;
        lastPrompt = prompt;
        done(answer);
    }
    std::optional<QUrl> answer;
    int asked = 0;
    QString lastTitle;
    QString lastPrompt;
};

// The mount table as the test sets it (the real one is the machine's).
class FakeVolumes : public VolumeSource {
public:
    std::vector<QUrl> mountedVolumes() override
    {
        std::lock_guard lock(mutex);
        ++reads;
        return volumes;
    }
    void set(std::vector<QUrl> now)
    {
        {
            std::lock_guard lock(mutex);
            volumes = std::move(now);
        }
        Q_EMIT changed();
    }
    std::mutex mutex;
    std::vector<QUrl> volumes;
    int reads = 0;
};

// Shelves whose state the test drives as the controller would publish it; an enable run
// stays pending until the test ends it. (The real controller needs X11 shelf windows.)
class FakeDesktop : public DesktopController {
public:
    bool isEnabled() const override { return enabled; }
    bool isEnabling() const override { return enabling; }
    int shelfCount() const override { return count; }
    std::optional<QString> error() const override { return failure; }
    std::optional<QString> unavailableReason() const override { return reason; }
    void toggle() override { enabled || enabling ? disable() : enable(); }
    QUrl desktopURL() const override { return url; }
    AppModel* commandModel() const override { return nullptr; }
    void enable() override
    {
        ++enables;
        if (enabled || enabling)
            return;
        setError(std::nullopt);
        setEnabling(true);
    }
    void disable() override
    {
        ++disables;
        setEnabling(false);
        setEnabled(false);
        setCount(0);
    }
    void resetLayout() override { ++resets; }

    // Ends the pending run: on with `shelves` shelves, or off with the failure.
    void finishEnable(int shelves, const std::optional<QString>& failed = std::nullopt)
    {
        setEnabling(false);
        if (failed) {
            setError(failed);
            return;
        }
        setEnabled(true);
        setCount(shelves);
    }
    void setEnabled(bool value)
    {
        if (enabled == value)
            return;
        enabled = value;
        Q_EMIT isEnabledChanged(value);
    }
    void setEnabling(bool value)
    {
        if (enabling == value)
            return;
        enabling = value;
        Q_EMIT isEnablingChanged();
    }
    void setCount(int value)
    {
        count = value;
        Q_EMIT shelfCountChanged();
    }
    void setError(const std::optional<QString>& value)
    {
        failure = value;
        Q_EMIT errorChanged();
    }

    bool enabled = false;
    bool enabling = false;
    int count = 0;
    std::optional<QString> failure;
    std::optional<QString> reason;
    QUrl url;
    int enables = 0;
    int disables = 0;
    int resets = 0;
};

// Real services over the test's store and engine, the real appearance controller and folder
// handler (a mimeapps.list in the test's folders), fake shelves, folder dialog and volumes.
struct SettingsFixture : AppModelFixture {
    SettingsFixture();
    ~SettingsFixture() override;

    DoziServices& services();
    // A settings window's content, shown.
    std::unique_ptr<DoziSettingsView> showView();
    // Opens a file window through the services and waits for its listing.
    AppModel* openWindow(const QString& relative);

    std::shared_ptr<WidgetWindowHost> host = std::make_shared<WidgetWindowHost>();
    std::shared_ptr<FakeFolderChooser> chooser = std::make_shared<FakeFolderChooser>();
    std::shared_ptr<FakeVolumes> volumes = std::make_shared<FakeVolumes>();
    std::unique_ptr<QtAppearanceSurface> surface;
    std::unique_ptr<DoziAppearanceController> appearance;
    FakeDesktop* desktop = nullptr;
    QString currentDesktop = QStringLiteral("GNOME");
    std::vector<QStringList> started;
    std::unique_ptr<DoziServices> made;
};

// The first control of a type whose text or accessible name is `text`, or null.
template <class Widget = QAbstractButton>
Widget* findText(QWidget& root, const QString& text)
{
    for (Widget* candidate : root.findChildren<Widget*>())
        if (candidate->text() == text || candidate->accessibleName() == text)
            return candidate;
    return nullptr;
}

// Whether a widget shows, judged by its own flags up to `root` (offscreen windows never expose).
bool shownWithin(const QWidget* widget, const QWidget* root);

} // namespace dozi::test
