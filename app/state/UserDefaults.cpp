#include "state/UserDefaults.h"

#include <QSettings>

namespace dozi {

bool UserDefaults::boolValue(const QString& key) const
{
    const QVariant stored = value(key);
    if (stored.typeId() == QMetaType::Bool)
        return stored.toBool();
    // QSettings gives Booleans back as text after a restart.
    if (stored.typeId() == QMetaType::QString)
        return stored.toString() == QLatin1String("true");
    return false;
}

std::optional<QString> UserDefaults::stringValue(const QString& key) const
{
    const QVariant stored = value(key);
    if (stored.typeId() != QMetaType::QString)
        return std::nullopt;
    return stored.toString();
}

SettingsUserDefaults::SettingsUserDefaults(QObject* parent)
    : UserDefaults(parent),
      settings_(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Dozi"),
                                            QStringLiteral("Dozi")))
{
}

SettingsUserDefaults::SettingsUserDefaults(const QString& fileName, QObject* parent)
    : UserDefaults(parent), settings_(std::make_unique<QSettings>(fileName, QSettings::NativeFormat))
{
}

SettingsUserDefaults::~SettingsUserDefaults() = default;

QVariant SettingsUserDefaults::value(const QString& key) const { return settings_->value(key); }

void SettingsUserDefaults::setValue(const QString& key, const QVariant& value)
{
    settings_->setValue(key, value);
    Q_EMIT changed(key);
}

void SettingsUserDefaults::remove(const QString& key)
{
    settings_->remove(key);
    Q_EMIT changed(key);
}

void SettingsUserDefaults::synchronize() { settings_->sync(); }

QString SettingsUserDefaults::fileName() const { return settings_->fileName(); }

void MemoryUserDefaults::setValue(const QString& key, const QVariant& value)
{
    values_.insert(key, value);
    Q_EMIT changed(key);
}

void MemoryUserDefaults::remove(const QString& key)
{
    values_.remove(key);
    Q_EMIT changed(key);
}

} // namespace dozi
