#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

class QSettings;

namespace dozi {

// The user's interface preferences. Both forms announce their own writes with changed().
class UserDefaults : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QVariant value(const QString& key) const = 0;
    virtual void setValue(const QString& key, const QVariant& value) = 0;
    virtual void remove(const QString& key) = 0;
    virtual QStringList keys() const = 0;
    // Writes what is pending to where the values persist (nothing for memory).
    virtual void synchronize() {}

    bool contains(const QString& key) const { return value(key).isValid(); }
    // False when absent or not a Boolean.
    bool boolValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;

Q_SIGNALS:
    void changed(const QString& key);
};

// QSettings in the user's configuration folder ($XDG_CONFIG_HOME/Dozi/Dozi.conf).
class SettingsUserDefaults : public UserDefaults {
    Q_OBJECT
public:
    explicit SettingsUserDefaults(QObject* parent = nullptr);
    // The same format in a file of the caller's.
    explicit SettingsUserDefaults(const QString& fileName, QObject* parent = nullptr);
    ~SettingsUserDefaults() override;

    QVariant value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;
    QStringList keys() const override;
    void synchronize() override;
    // The settings file.
    QString fileName() const;
    // Where this process moved a settings file that could not be read, before any value was
    // written to its place.
    static std::optional<QString> setAsideFile();
    static QString setAsideText(const QString& path);

private:
    class Flusher;

    std::unique_ptr<QSettings> settings_;
    std::unique_ptr<Flusher> flusher_;
};

// Kept in memory only: for tests and for models that must not touch the user's settings.
class MemoryUserDefaults : public UserDefaults {
    Q_OBJECT
public:
    using UserDefaults::UserDefaults;

    QVariant value(const QString& key) const override { return values_.value(key); }
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;
    QStringList keys() const override { return values_.keys(); }

private:
    QHash<QString, QVariant> values_;
};

} // namespace dozi
