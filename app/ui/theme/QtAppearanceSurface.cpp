#include "ui/theme/QtAppearanceSurface.h"

#include "platform/SystemColorScheme.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

namespace dozi {

QtAppearanceSurface::QtAppearanceSurface(SystemColorScheme* system, QObject* parent)
    : AppearanceSurface(parent), system_(system)
{
    if (system_)
        connect(system_, &SystemColorScheme::changed, this, &QtAppearanceSurface::systemChanged);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focused) {
        if (!focused)
            return;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->windowHandle() == focused)
                Q_EMIT windowActivated(widget);
    });
    // Qt itself follows no desktop scheme: the application starts with the system's.
    setApplicationAppearance(std::nullopt);
}

Appearance QtAppearanceSurface::resolve(const std::optional<QString>& appearance) const
{
    if (std::optional<Appearance> explicitly = appearance ? DoziTheme::appearance(*appearance) : std::nullopt)
        return *explicitly;
    return system_ && system_->isDark() ? Appearance::dark : Appearance::light;
}

void QtAppearanceSurface::setApplicationAppearance(const std::optional<QString>& appearance)
{
    application_ = appearance;
    const Appearance shown = resolve(appearance);
    DoziTheme::setEffectiveDark(shown == Appearance::dark);
    QApplication::setPalette(DoziTheme::palette(shown));
}

QList<QObject*> QtAppearanceSurface::windows() const
{
    QList<QObject*> result;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isWindow() && !(widget->windowType() == Qt::Popup || widget->windowType() == Qt::ToolTip))
            result.append(widget);
    return result;
}

std::optional<QString> QtAppearanceSurface::windowAppearance(QObject* window) const
{
    const QVariant value = window->property(windowAppearanceProperty);
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

void QtAppearanceSurface::setWindowAppearance(QObject* window, const std::optional<QString>& appearance)
{
    window->setProperty(windowAppearanceProperty, appearance ? QVariant(*appearance) : QVariant());
    if (auto* widget = qobject_cast<QWidget*>(window)) {
        widget->setPalette(DoziTheme::palette(resolve(appearance)));
        widget->update();
    }
}

void QtAppearanceSurface::systemChanged()
{
    // Only what follows the system changes with it.
    if (!application_)
        setApplicationAppearance(std::nullopt);
    for (QObject* window : windows())
        if (!windowAppearance(window))
            setWindowAppearance(window, std::nullopt);
}

} // namespace dozi
