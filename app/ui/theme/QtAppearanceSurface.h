#pragma once

#include "state/application/AppearanceSurface.h"
#include "ui/theme/DoziTheme.h"

#include <QPointer>

namespace dozi {

class SystemColorScheme;

// The appearance on Qt widgets: the application palette (light, dark, or the desktop's
// scheme for "follow the system") and each top-level window's own palette. Sets the theme's
// effective-dark flag to what the application shows.
class QtAppearanceSurface : public AppearanceSurface {
    Q_OBJECT

public:
    static inline const char* windowAppearanceProperty = "doziAppearance";

    // `system` may be null: the system is then light.
    explicit QtAppearanceSurface(SystemColorScheme* system, QObject* parent = nullptr);

    std::optional<QString> applicationAppearance() const override { return application_; }
    void setApplicationAppearance(const std::optional<QString>& appearance) override;
    QList<QObject*> windows() const override;
    std::optional<QString> windowAppearance(QObject* window) const override;
    void setWindowAppearance(QObject* window, const std::optional<QString>& appearance) override;

    // The concrete appearance an appearance stands for now.
    Appearance resolve(const std::optional<QString>& appearance) const;

private:
    void systemChanged();

    QPointer<SystemColorScheme> system_;
    std::optional<QString> application_;
};

} // namespace dozi
