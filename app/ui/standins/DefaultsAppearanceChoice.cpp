#include "ui/standins/DefaultsAppearanceChoice.h"

#include "state/UserDefaults.h"

namespace dozi {

namespace {
const QString preferenceKey = QStringLiteral("appearance.preference.v2");
}

DefaultsAppearanceChoice::DefaultsAppearanceChoice(UserDefaults* defaults, QObject* parent)
    : AppearanceChoice(parent), defaults_(defaults)
{
    if (defaults)
        connect(defaults, &UserDefaults::changed, this, [this](const QString& key) {
            if (key == preferenceKey)
                Q_EMIT preferenceChanged();
        });
}

QString DefaultsAppearanceChoice::preference() const
{
    const QString stored = defaults_ ? defaults_->stringValue(preferenceKey).value_or(QString()).toLower() : QString();
    return stored == QLatin1String("light") || stored == QLatin1String("dark") ? stored : QStringLiteral("system");
}

void DefaultsAppearanceChoice::setPreference(const QString& value)
{
    const QString lower = value.toLower();
    if (lower != QLatin1String("system") && lower != QLatin1String("light") && lower != QLatin1String("dark"))
        return;
    if (defaults_)
        defaults_->setValue(preferenceKey, lower);
    Q_EMIT preferenceChanged();
}

} // namespace dozi
