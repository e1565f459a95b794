#pragma once

#include <QObject>

#include <optional>

namespace dozi {

class DesktopPortalSettings;

// The desktop's reduce-motion setting, the one reader views use: on while the portal's
// org.gnome.desktop.interface enable-animations is false; off without a portal.
class ReduceMotion : public QObject {
    Q_OBJECT

public:
    explicit ReduceMotion(DesktopPortalSettings& portal, QObject* parent = nullptr);
    static ReduceMotion& shared();

    bool isOn() const { return on_; }

    // The shared reader's answer, or the test's.
    static bool enabled();
    // Tests pin the answer; no value follows the desktop again.
    static void setOverride(std::optional<bool> value);

Q_SIGNALS:
    void changed(bool on);

private:
    void take(const QVariant& enableAnimations);

    bool on_ = false;
};

} // namespace dozi
