#include "platform/ReduceMotion.h"

#include "platform/DesktopPortalSettings.h"

namespace dozi {

namespace {

const QString interfaceNamespace = QStringLiteral("org.gnome.desktop.interface");
const QString animationsKey = QStringLiteral("enable-animations");

std::optional<bool>& overridden()
{
    static std::optional<bool> value;
    return value;
}

} // namespace

ReduceMotion::ReduceMotion(DesktopPortalSettings& portal, QObject* parent) : QObject(parent)
{
    if (std::optional<QVariant> value = portal.read(interfaceNamespace, animationsKey))
        take(*value);
    connect(&portal, &DesktopPortalSettings::settingChanged, this,
            [this](const QString& nameSpace, const QString& key, const QVariant& value) {
                if (nameSpace == interfaceNamespace && key == animationsKey)
                    take(value);
            });
}

ReduceMotion& ReduceMotion::shared()
{
    static auto* reader = new ReduceMotion(DesktopPortalSettings::shared());
    return *reader;
}

bool ReduceMotion::enabled() { return overridden() ? *overridden() : shared().isOn(); }

void ReduceMotion::setOverride(std::optional<bool> value) { overridden() = value; }

void ReduceMotion::take(const QVariant& enableAnimations)
{
    if (enableAnimations.typeId() != QMetaType::Bool)
        return;
    const bool on = !enableAnimations.toBool();
    if (on == on_)
        return;
    on_ = on;
    Q_EMIT changed(on_);
}

} // namespace dozi
