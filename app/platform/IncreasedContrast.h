#pragma once

#include <QObject>
#include <QVariant>

#include <optional>

namespace dozi {

class DesktopPortalSettings;

// The desktop's increased-contrast setting, beside reduce motion: on while the portal's
// org.freedesktop.appearance contrast is 1 (high); off without a portal.
class IncreasedContrast : public QObject {
    Q_OBJECT

public:
    explicit IncreasedContrast(DesktopPortalSettings& portal, QObject* parent = nullptr);
    static IncreasedContrast& shared();

    bool isOn() const { return on_; }

    // The shared reader's answer, or the test's.
    static bool enabled();
    // Tests pin the answer; no value follows the desktop again.
    static void setOverride(std::optional<bool> value);

Q_SIGNALS:
    void changed(bool on);

private:
    void take(const QVariant& contrast);

    bool on_ = false;
};

} // namespace dozi
