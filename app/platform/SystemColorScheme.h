#pragma once

#include <QObject>

namespace dozi {

class DesktopPortalSettings;

// The desktop's light or dark preference: the portal's org.freedesktop.appearance
// color-scheme (1 = dark), followed as it changes; light when no portal answers.
class SystemColorScheme : public QObject {
    Q_OBJECT

public:
    explicit SystemColorScheme(DesktopPortalSettings& portal, QObject* parent = nullptr);

    bool isDark() const { return dark_; }

Q_SIGNALS:
    void changed(bool dark);

private:
    void take(const QVariant& scheme);

    bool dark_ = false;
};

} // namespace dozi
