#pragma once

#include <optional>

namespace dozi {

// Whether the desktop asks for increased contrast: the desktop portal's
// org.freedesktop.appearance "contrast" setting (1 = high). Off without a portal. Read once,
// then followed through the portal's SettingChanged signal.
class IncreasedContrast {
public:
    static bool enabled();
    // Tests pin the answer; no value follows the desktop again.
    static void setOverride(std::optional<bool> value);
};

} // namespace dozi
