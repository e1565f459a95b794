/*
 * Keeps one dark flag in step with the desktop portal: a first read in the constructor, then the
 * portal's change signal, both passing through take.
 */
#include "platform/SystemColorScheme.h"

#include "platform/DesktopPortalSettings.h"

namespace dozi {

namespace {

const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString schemeKey = QStringLiteral("color-scheme");

} // namespace

SystemColorScheme::SystemColorScheme(DesktopPortalSettings& portal, QObject* parent) : QObject(parent)
{
    // A change signalled from here reaches no one, as nothing can be connected yet; owners start
    // from isDark().
    if (std::optional<QVariant> value = portal.read(appearanceNamespace, schemeKey))
        take(*value);
    connect(&portal, &DesktopPortalSettings::settingChanged, this,
            [this](const QString& nameSpace, const QString& key, const QVariant& value) {
                if (nameSpace == appearanceNamespace && key == schemeKey)
                    take(value);
            });
}

void SystemColorScheme::take(const QVariant& scheme)
{
    bool known = false;
    const uint value = scheme.toUInt(&known);
    // 0 (no preference) and 2 (light) both draw light.
    const bool dark = known && value == 1;
    // Going from 0 to 2 leaves the flag false and signals nothing.
    if (dark == dark_)
        return;
    dark_ = dark;
    Q_EMIT changed(dark_);
}

} // namespace dozi
