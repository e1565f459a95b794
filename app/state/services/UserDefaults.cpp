#include "state/services/UserDefaults.h"

#include "state/services/IniSettingsFormat.h"

#include <QDateTime>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QThreadPool>

#include <atomic>
#include <mutex>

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

namespace {

// QSettings writes its file (lock file, save file, fdatasync: up to hundreds of milliseconds
// on a busy disk) in the event that follows a change, on the thread it lives in. Here that
// event is dropped and the Flusher writes instead.
class DeferredSettings : public QSettings {
public:
    using QSettings::QSettings;

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::UpdateRequest)
            return true;
        return QSettings::event(event);
    }
};

std::mutex& setAsideMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::optional<QString>& setAsideRecord()
{
    static std::optional<QString> path;
    return path;
}

// A settings file that cannot be read would be written over with only the values set from
// now on: it is renamed aside first, under a name that takes no existing file's place.
std::optional<QString> setAsideIfDamaged(const QString& fileName)
{
    if (!QFileInfo::exists(fileName))
        return std::nullopt;
    QSettings probe(fileName, IniSettingsFormat::format());
    (void)probe.allKeys();
    if (probe.status() != QSettings::FormatError)
        return std::nullopt;
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString aside = fileName + QStringLiteral(".damaged-") + stamp;
        if (attempt > 0)
            aside += QLatin1Char('-') + QString::number(attempt);
        // QFile::rename never replaces an existing file.
        if (QFile::rename(fileName, aside)) {
            std::lock_guard lock(setAsideMutex());
            setAsideRecord() = aside;
            return aside;
        }
        if (!QFileInfo::exists(fileName))
            return std::nullopt;
    }
    return std::nullopt;
}

// The file name, once a damaged file there has been set aside.
QString readableFile(const QString& fileName)
{
    (void)setAsideIfDamaged(fileName);
    return fileName;
}

// Where QSettings keeps the user's settings of "Dozi" by the XDG rules ($XDG_CONFIG_HOME, else
// ~/.config). Found without a QSettings: Qt keeps one reading of a file per process, and one
// in its own format would stand in for Dozi's lenient one.
QString userSettingsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Dozi/Dozi.conf");
}

} // namespace

// Writes the settings file on a thread of its own, soon after each change. QSettings objects of
// one process share a file's pending changes, so a fresh one on that thread writes them.
class SettingsUserDefaults::Flusher {
public:
    explicit Flusher(QString fileName) : fileName_(std::move(fileName)) { pool_.setMaxThreadCount(1); }
    ~Flusher() { pool_.waitForDone(); }

    // One write runs at a time; changes made while it runs give one more.
    void request()
    {
        if (queued_.exchange(true))
            return;
        pool_.start([this] {
            queued_ = false;
            QSettings(fileName_, IniSettingsFormat::format()).sync();
        });
    }

private:
    QString fileName_;
    QThreadPool pool_;
    std::atomic<bool> queued_{false};
};

SettingsUserDefaults::SettingsUserDefaults(QObject* parent) : SettingsUserDefaults(userSettingsFile(), parent) {}

SettingsUserDefaults::SettingsUserDefaults(const QString& fileName, QObject* parent)
    : UserDefaults(parent),
      settings_(std::make_unique<DeferredSettings>(readableFile(fileName), IniSettingsFormat::format())),
      flusher_(std::make_unique<Flusher>(settings_->fileName()))
{
}

std::optional<QString> SettingsUserDefaults::setAsideFile()
{
    std::lock_guard lock(setAsideMutex());
    return setAsideRecord();
}

QString SettingsUserDefaults::setAsideText(const QString& path)
{
    // The aside file is the settings file's name with its mark.
    const QString file = path.left(path.lastIndexOf(QStringLiteral(".damaged-")));
    return QStringLiteral("The settings file “%1” could not be read. It was kept as “%2” and the settings start "
                          "from their defaults.")
        .arg(file, path);
}

SettingsUserDefaults::~SettingsUserDefaults()
{
    flusher_.reset();
    // What changed after the last write.
    settings_->sync();
}

QVariant SettingsUserDefaults::value(const QString& key) const
{
    if (IniSettingsFormat::isKeptLineKey(key))
        return {};
    const QVariant stored = settings_->value(key);
    // A value that is not text is kept in the file as it is, and read as no value.
    return IniSettingsFormat::isKeptValue(stored) ? QVariant() : stored;
}

void SettingsUserDefaults::setValue(const QString& key, const QVariant& value)
{
    // The same value again (a start in the last folder) leaves the file alone.
    if (settings_->value(key) != value) {
        settings_->setValue(key, value);
        flusher_->request();
    }
    Q_EMIT changed(key);
}

void SettingsUserDefaults::remove(const QString& key)
{
    settings_->remove(key);
    flusher_->request();
    Q_EMIT changed(key);
}

QStringList SettingsUserDefaults::keys() const
{
    QStringList keys = settings_->allKeys();
    keys.removeIf([](const QString& key) { return IniSettingsFormat::isKeptLineKey(key); });
    return keys;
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
