#include "platform/IncreasedContrast.h"

#include "platform/DesktopPortalSettings.h"

namespace dozi {

namespace {

const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString contrastKey = QStringLiteral("contrast");

std::optional<bool>& overridden()
{
    static std::optional<bool> value;
    return value;
}

} // namespace

IncreasedContrast::IncreasedContrast(DesktopPortalSettings& portal, QObject* parent) : QObject(parent)
{
    if (std::optional<QVariant> value = portal.read(appearanceNamespace, contrastKey))
        take(*value);
    connect(&portal, &DesktopPortalSettings::settingChanged, this,
            [this](const QString& nameSpace, const QString& key, const QVariant& value) {
                if (nameSpace == appearanceNamespace && key == contrastKey)
                    take(value);
            });
}

IncreasedContrast& IncreasedContrast::shared()
{
    static auto* reader = new IncreasedContrast(DesktopPortalSettings::shared());
    return *reader;
}

bool IncreasedContrast::enabled() { return overridden() ? *overridden() : shared().isOn(); }

void IncreasedContrast::setOverride(std::optional<bool> value) { overridden() = value; }

void IncreasedContrast::take(const QVariant& contrast)
{
    bool ok = false;
    const uint value = contrast.toUInt(&ok);
    if (!ok)
        return;
    const bool on = value == 1;
    if (on == on_)
        return;
    on_ = on;
    Q_EMIT changed(on_);
}

} // namespace dozi
