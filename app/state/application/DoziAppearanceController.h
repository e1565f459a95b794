#pragma once

#include "state/application/AppearanceSurface.h"
#include "state/services/UserDefaults.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QFileSystemWatcher;

namespace dozi {

// The one appearance preference of the process: "system", "light" or "dark", kept in the
// user defaults, taken over when another program changes the stored value, and applied to the
// application and every window. Main thread only.
class DoziAppearanceController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString preference READ preference NOTIFY preferenceChanged)
    // For pickers: reads the choice, writes through setPreference.
    Q_PROPERTY(QString binding READ preference WRITE setPreference NOTIFY preferenceChanged)

public:
    static inline const QString preferenceKey = QStringLiteral("appearance.preference.v2");
    static inline const QString legacyKey = QStringLiteral("appearance");
    static inline const QStringList choices = {QStringLiteral("system"), QStringLiteral("light"), QStringLiteral("dark")};

    // `domainFile` is the settings file the defaults persist to, read afresh to see changes
    // made outside the process; without one, nothing is read back and the stored choice at
    // start is "system".
    DoziAppearanceController(std::shared_ptr<UserDefaults> defaults, std::optional<QString> domainFile,
                             std::optional<QString> startupAppearance, AppearanceSurface* surface,
                             QObject* parent = nullptr);
    ~DoziAppearanceController() override;

    // The process's controller, once the application made it; null before (and in tests).
    static DoziAppearanceController* shared();
    static void setShared(DoziAppearanceController* controller);

    const QString& preference() const { return preference_; }
    const QString& lastPersistedPreference() const { return lastPersistedPreference_; }
    void setPreference(const QString& value);
    void apply();
    void apply(QObject* window);
    // "light", "dark", or none for "system".
    std::optional<QString> colorScheme() const;

    // The lower-case form when it is one of the three choices.
    static std::optional<QString> validChoice(const QVariant& value);

Q_SIGNALS:
    void preferenceChanged(const QString& preference);

private:
    std::optional<QVariant> persistedValue(const QString& key) const;
    void readPersistedChange();
    void publish(const QString& value);

    std::shared_ptr<UserDefaults> defaults_;
    std::optional<QString> domainFile_;
    QPointer<AppearanceSurface> surface_;
    QString preference_;
    QString lastPersistedPreference_;
    QFileSystemWatcher* watcher_ = nullptr;
    bool readScheduled_ = false;
};

} // namespace dozi
