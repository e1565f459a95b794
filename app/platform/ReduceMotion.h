#pragma once

#include <QObject>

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

Q_SIGNALS:
    void changed(bool on);

private:
    void take(const QVariant& enableAnimations);

    bool on_ = false;
};

} // namespace dozi
