#include "state/application/DoziAppearanceController.h"

#include "state/services/IniSettingsFormat.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSettings>
#include <QTimer>

namespace dozi {

namespace {

QPointer<DoziAppearanceController> sharedController;

std::optional<QString> desiredAppearance(const QString& preference)
{
    if (preference == QLatin1String("light") || preference == QLatin1String("dark"))
        return preference;
    return std::nullopt;
}

} // namespace

std::optional<QString> DoziAppearanceController::validChoice(const QVariant& value)
{
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString lowered = value.toString().toLower();
    if (!choices.contains(lowered))
        return std::nullopt;
    return lowered;
}

DoziAppearanceController::DoziAppearanceController(std::shared_ptr<UserDefaults> defaults,
                                                   std::optional<QString> domainFile,
                                                   std::optional<QString> startupAppearance,
                                                   AppearanceSurface* surface, QObject* parent)
    : QObject(parent), defaults_(std::move(defaults)), domainFile_(std::move(domainFile)), surface_(surface)
{
    std::optional<QString> stored;
    if (std::optional<QVariant> current = persistedValue(preferenceKey))
        stored = validChoice(*current);
    if (!stored)
        if (std::optional<QVariant> legacy = persistedValue(legacyKey))
            stored = validChoice(*legacy);
    lastPersistedPreference_ = stored.value_or(QStringLiteral("system"));

    // The environment wins for this run; the stored choice stays as it is.
    std::optional<QString> start = startupAppearance ? validChoice(QVariant(*startupAppearance)) : std::nullopt;
    preference_ = start.value_or(lastPersistedPreference_);

    // Only an absent key is written: an invalid word stays where it is. The defaults write it
    // to disk off this thread, so a first start does not wait for the disk.
    if (!persistedValue(preferenceKey))
        defaults_->setValue(preferenceKey, lastPersistedPreference_);

    if (domainFile_) {
        // QSettings replaces its file by rename, so the folder is watched, not the file.
        const QString folder = QFileInfo(*domainFile_).absolutePath();
        QDir().mkpath(folder);
        watcher_ = new QFileSystemWatcher(QStringList{folder}, this);
        connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
            if (readScheduled_)
                return;
            readScheduled_ = true;
            QTimer::singleShot(0, this, [this] {
                readScheduled_ = false;
                readPersistedChange();
            });
        });
    }
    if (surface_)
        connect(surface_, &AppearanceSurface::windowActivated, this, [this](QObject* window) {
            QPointer<QObject> weak(window);
            QTimer::singleShot(0, this, [this, weak] {
                if (weak)
                    apply(weak);
            });
        });
}

DoziAppearanceController::~DoziAppearanceController() = default;

DoziAppearanceController* DoziAppearanceController::shared() { return sharedController; }

void DoziAppearanceController::setShared(DoziAppearanceController* controller) { sharedController = controller; }

std::optional<QVariant> DoziAppearanceController::persistedValue(const QString& key) const
{
    if (!domainFile_)
        return std::nullopt;
    // A fresh reader: the file as it is on disk now, whoever wrote it.
    const QSettings persisted(*domainFile_, IniSettingsFormat::format());
    const QVariant value = persisted.value(key);
    if (!value.isValid())
        return std::nullopt;
    return value;
}

void DoziAppearanceController::readPersistedChange()
{
    if (!domainFile_)
        return;
    const std::optional<QVariant> value = persistedValue(preferenceKey);
    if (!value)
        return;
    const std::optional<QString> choice = validChoice(*value);
    if (!choice || *choice == lastPersistedPreference_)
        return;
    lastPersistedPreference_ = *choice;
    publish(*choice);
    apply();
}

void DoziAppearanceController::publish(const QString& value)
{
    preference_ = value;
    Q_EMIT preferenceChanged(preference_);
}

void DoziAppearanceController::setPreference(const QString& value)
{
    const QString lowered = value.toLower();
    if (!choices.contains(lowered))
        return;
    lastPersistedPreference_ = lowered;
    defaults_->setValue(preferenceKey, lowered);
    // On disk at once, so the change notice that follows finds nothing new.
    defaults_->synchronize();
    if (lowered != preference_)
        publish(lowered);
    apply();
}

void DoziAppearanceController::apply()
{
    if (!surface_)
        return;
    const std::optional<QString> desired = desiredAppearance(preference_);
    if (surface_->applicationAppearance() != desired)
        surface_->setApplicationAppearance(desired);
    for (QObject* window : surface_->windows())
        apply(window);
}

void DoziAppearanceController::apply(QObject* window)
{
    if (!surface_ || !window)
        return;
    const std::optional<QString> desired = desiredAppearance(preference_);
    // A window that already matches is left alone: no repaint.
    if (surface_->windowAppearance(window) != desired)
        surface_->setWindowAppearance(window, desired);
}

std::optional<QString> DoziAppearanceController::colorScheme() const { return desiredAppearance(preference_); }

} // namespace dozi
