#include "platform/MimeAppsIndex.h"

#include "platform/ExecCommand.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace dozi {

namespace {

const QByteArray defaultsGroup = "[Default Applications]";
const QByteArray addedGroup = "[Added Associations]";
const QByteArray removedGroup = "[Removed Associations]";

// A file's or folder's modification time in nanoseconds; -1 when it cannot be read.
qint64 modified(const QString& path)
{
    struct stat status {};
    if (stat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

QStringList pathList(const QProcessEnvironment& environment, const QString& name, const QStringList& fallback)
{
    const QStringList listed = environment.value(name).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return listed.isEmpty() ? fallback : listed;
}

QString homeFolder(const QProcessEnvironment& environment, const QString& name, const QString& relative)
{
    const QString value = environment.value(name);
    if (!value.isEmpty() && value.startsWith(QLatin1Char('/')))
        return value;
    return environment.value(QStringLiteral("HOME")) + relative;
}

bool isGroupLine(const QByteArray& trimmed) { return trimmed.startsWith('[') && trimmed.endsWith(']'); }

// The value of "key=value" for the key, or nothing.
std::optional<QByteArray> valueFor(const QByteArray& trimmed, const QByteArray& key)
{
    const int equals = trimmed.indexOf('=');
    if (equals <= 0 || trimmed.left(equals).trimmed() != key)
        return std::nullopt;
    return trimmed.mid(equals + 1).trimmed();
}

QStringList entries(const QByteArray& value)
{
    QStringList result;
    for (const QByteArray& part : value.split(';')) {
        const QString id = QString::fromUtf8(part.trimmed());
        if (!id.isEmpty())
            result.append(id);
    }
    return result;
}

} // namespace

MimeAppsIndex::Paths MimeAppsIndex::Paths::from(const QProcessEnvironment& environment)
{
    Paths paths;
    paths.configHome = homeFolder(environment, QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("/.config"));
    paths.configDirs = pathList(environment, QStringLiteral("XDG_CONFIG_DIRS"), {QStringLiteral("/etc/xdg")});
    paths.dataHome = homeFolder(environment, QStringLiteral("XDG_DATA_HOME"), QStringLiteral("/.local/share"));
    paths.dataDirs = pathList(environment, QStringLiteral("XDG_DATA_DIRS"),
                              {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")});
    for (const QString& desktop :
         environment.value(QStringLiteral("XDG_CURRENT_DESKTOP")).split(QLatin1Char(':'), Qt::SkipEmptyParts))
        paths.desktops.append(desktop.toLower());
    return paths;
}

MimeAppsIndex::Reading MimeAppsIndex::Reading::from(const QProcessEnvironment& environment)
{
    Reading reading;
    reading.searchPath = environment.value(QStringLiteral("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& name : {QStringLiteral("LC_ALL"), QStringLiteral("LC_MESSAGES"), QStringLiteral("LANG")}) {
        if (!environment.value(name).isEmpty()) {
            reading.locale = environment.value(name);
            break;
        }
    }
    return reading;
}

// What the Open With lists are read from, and the modification times that tell whether it
// is still current.
struct MimeAppsIndex::Index {
    struct Lists {
        QHash<QString, QStringList> defaults;
        QHash<QString, QStringList> added;
        QHash<QString, QStringList> removed;
    };
    // Usable entries by id.
    QHash<QString, DesktopEntry> entries;
    // Type to the usable entries listing it, by name.
    QHash<QString, QStringList> listing;
    // The lists in lookup order.
    std::vector<Lists> lists;
    std::vector<std::pair<QString, qint64>> stamps;
};

MimeAppsIndex::MimeAppsIndex(Paths paths, Reading reading) : paths_(std::move(paths)), reading_(std::move(reading)) {}

MimeAppsIndex::~MimeAppsIndex() = default;

std::shared_ptr<MimeAppsIndex> MimeAppsIndex::shared()
{
    static const std::shared_ptr<MimeAppsIndex> index =
        std::make_shared<MimeAppsIndex>(Paths::from(QProcessEnvironment::systemEnvironment()),
                                        Reading::from(QProcessEnvironment::systemEnvironment()));
    return index;
}

QStringList MimeAppsIndex::applicationFolders() const
{
    QStringList folders{paths_.dataHome + QStringLiteral("/applications")};
    for (const QString& dir : paths_.dataDirs)
        folders.append(dir + QStringLiteral("/applications"));
    return folders;
}

bool MimeAppsIndex::findable(const QString& program) const
{
    if (program.startsWith(QLatin1Char('/')))
        return access(QFile::encodeName(program).constData(), X_OK) == 0;
    return !QStandardPaths::findExecutable(program, reading_.searchPath).isEmpty();
}

bool MimeAppsIndex::usable(const DesktopEntry& entry) const
{
    if (entry.hidden || !entry.shownIn(paths_.desktops))
        return false;
    if (!entry.tryExec.isEmpty() && !findable(entry.tryExec))
        return false;
    if (entry.terminal && !findable(QStringLiteral("x-terminal-emulator")))
        return false;
    const std::optional<QList<ExecCommand::Argument>> arguments = ExecCommand::split(entry.exec);
    return arguments && !arguments->isEmpty();
}

std::unique_ptr<MimeAppsIndex::Index> MimeAppsIndex::buildIndex() const
{
    auto index = std::make_unique<Index>();
    QSet<QString> seen;
    for (const QString& folder : applicationFolders()) {
        index->stamps.emplace_back(folder, modified(folder));
        if (!QFileInfo(folder).isDir())
            continue;
        QDirIterator walk(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                          QDirIterator::Subdirectories);
        while (walk.hasNext()) {
            const QString path = walk.next();
            const QFileInfo info = walk.fileInfo();
            index->stamps.emplace_back(path, modified(path));
            if (info.isDir() || !path.endsWith(QLatin1String(".desktop")))
                continue;
            QString id = path.mid(folder.size() + 1);
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            // The first folder to hold an id owns it, broken or hidden as it may be there.
            if (seen.contains(id))
                continue;
            seen.insert(id);
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            std::optional<DesktopEntry> entry = DesktopEntry::parse(file.read(1 << 20), id, path, reading_.locale);
            if (!entry || !usable(*entry))
                continue;
            for (const QString& type : entry->mimeTypes)
                index->listing[type].append(id);
            index->entries.insert(id, std::move(*entry));
        }
    }
    for (auto it = index->listing.begin(); it != index->listing.end(); ++it) {
        QStringList& ids = it.value();
        ids.removeDuplicates();
        std::sort(ids.begin(), ids.end(), [&](const QString& a, const QString& b) {
            const int byName = index->entries.value(a).name.compare(index->entries.value(b).name, Qt::CaseInsensitive);
            return byName != 0 ? byName < 0 : a < b;
        });
    }
    for (const QString& path : listFiles()) {
        index->stamps.emplace_back(path, modified(path));
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        Index::Lists lists;
        QHash<QString, QStringList>* group = nullptr;
        for (const QByteArray& line : file.read(1 << 20).split('\n')) {
            const QByteArray trimmed = line.trimmed();
            if (isGroupLine(trimmed)) {
                group = trimmed == defaultsGroup ? &lists.defaults
                        : trimmed == addedGroup  ? &lists.added
                        : trimmed == removedGroup ? &lists.removed
                                                  : nullptr;
                continue;
            }
            const qsizetype equals = trimmed.indexOf('=');
            if (!group || equals <= 0 || trimmed.startsWith('#'))
                continue;
            (*group)[QString::fromUtf8(trimmed.left(equals).trimmed())] += entries(trimmed.mid(equals + 1));
        }
        index->lists.push_back(std::move(lists));
    }
    return index;
}

void MimeAppsIndex::refreshIndex() const
{
    if (index_) {
        bool current = true;
        for (const auto& [path, stamp] : index_->stamps) {
            if (modified(path) != stamp) {
                current = false;
                break;
            }
        }
        if (current)
            return;
    }
    index_ = buildIndex();
    ++builds_;
}

quint64 MimeAppsIndex::builds() const
{
    std::lock_guard lock(mutex_);
    return builds_;
}

QString MimeAppsIndex::mimeTypeFor(const QUrl& url, bool directory)
{
    if (directory)
        return folderType;
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(url.fileName(QUrl::FullyDecoded), QMimeDatabase::MatchExtension);
    return type.isValid() ? type.name() : QStringLiteral("application/octet-stream");
}

std::vector<DesktopEntry> MimeAppsIndex::applications(const QUrl& url, bool directory) const
{
    return applications(mimeTypeFor(url, directory));
}

std::vector<DesktopEntry> MimeAppsIndex::applications(const QString& mimeType) const
{
    QStringList types{mimeType};
    static const QMimeDatabase database;
    const QMimeType known = database.mimeTypeForName(mimeType);
    if (known.isValid()) {
        if (known.name() != mimeType)
            types.append(known.name());
        types += known.allAncestors();
    }
    types.removeDuplicates();

    std::lock_guard lock(mutex_);
    refreshIndex();
    const Index& index = *index_;
    std::vector<DesktopEntry> found;
    QSet<QString> taken;
    const auto take = [&](const QString& id) {
        const auto entry = index.entries.constFind(id);
        if (entry == index.entries.constEnd() || taken.contains(id))
            return;
        taken.insert(id);
        found.push_back(*entry);
    };
    for (const QString& type : types) {
        for (const Index::Lists& lists : index.lists)
            for (const QString& id : lists.defaults.value(type))
                take(id);
        // A list's removals hide what lists after it add, and every entry's own claim.
        QSet<QString> removed;
        for (const Index::Lists& lists : index.lists) {
            for (const QString& id : lists.added.value(type))
                if (!removed.contains(id))
                    take(id);
            for (const QString& id : lists.removed.value(type))
                removed.insert(id);
        }
        for (const QString& id : index.listing.value(type))
            if (!removed.contains(id))
                take(id);
    }
    return found;
}

std::optional<DesktopEntry> MimeAppsIndex::usableEntry(const QString& desktopID) const
{
    std::lock_guard lock(mutex_);
    refreshIndex();
    const auto entry = index_->entries.constFind(desktopID);
    if (entry == index_->entries.constEnd())
        return std::nullopt;
    return *entry;
}

std::optional<DesktopEntry> MimeAppsIndex::usableEntryAt(const QString& path) const
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::optional<DesktopEntry> entry =
        DesktopEntry::parse(file.read(1 << 20), QFileInfo(path).fileName(), path, reading_.locale);
    if (!entry || !usable(*entry))
        return std::nullopt;
    return entry;
}

std::vector<DesktopEntry> MimeAppsIndex::entriesInCategory(const QString& category) const
{
    std::lock_guard lock(mutex_);
    refreshIndex();
    std::vector<DesktopEntry> found;
    for (const DesktopEntry& entry : std::as_const(index_->entries))
        if (entry.categories.contains(category))
            found.push_back(entry);
    std::sort(found.begin(), found.end(), [](const DesktopEntry& a, const DesktopEntry& b) { return a.id < b.id; });
    return found;
}

QStringList MimeAppsIndex::listFiles() const
{
    QStringList folders{paths_.configHome};
    folders += paths_.configDirs;
    folders.append(paths_.dataHome + QStringLiteral("/applications"));
    for (const QString& dir : paths_.dataDirs)
        folders.append(dir + QStringLiteral("/applications"));
    QStringList files;
    for (const QString& folder : folders) {
        for (const QString& desktop : paths_.desktops)
            files.append(folder + QLatin1Char('/') + desktop + QStringLiteral("-mimeapps.list"));
        files.append(folder + QStringLiteral("/mimeapps.list"));
    }
    return files;
}

std::optional<QString> MimeAppsIndex::desktopFile(const QString& desktopID) const
{
    if (desktopID.isEmpty() || desktopID.contains(QLatin1Char('/')) || !desktopID.endsWith(QLatin1String(".desktop")))
        return std::nullopt;
    QStringList folders{paths_.dataHome + QStringLiteral("/applications")};
    for (const QString& dir : paths_.dataDirs)
        folders.append(dir + QStringLiteral("/applications"));
    for (const QString& folder : folders) {
        // "vendor-name.desktop" may also live at "vendor/name.desktop".
        QString relative = desktopID;
        for (;;) {
            const QFileInfo file(folder + QLatin1Char('/') + relative);
            if (file.isFile())
                return file.filePath();
            const int dash = relative.indexOf(QLatin1Char('-'));
            if (dash <= 0)
                break;
            relative[dash] = QLatin1Char('/');
        }
    }
    return std::nullopt;
}

std::optional<QString> MimeAppsIndex::defaultApplication(const QString& mimeType) const
{
    const QByteArray key = mimeType.toUtf8();
    for (const QString& path : listFiles()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        bool inDefaults = false;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QByteArray trimmed = line.trimmed();
            if (isGroupLine(trimmed)) {
                inDefaults = trimmed == defaultsGroup;
                continue;
            }
            if (!inDefaults)
                continue;
            if (std::optional<QByteArray> value = valueFor(trimmed, key))
                for (const QString& id : entries(*value))
                    if (isInstalled(id))
                        return id;
        }
    }
    return std::nullopt;
}

QByteArray MimeAppsIndex::withDefault(const QByteArray& list, const QString& mimeType,
                                      const std::optional<QString>& value)
{
    const QByteArray key = mimeType.toUtf8();
    const QByteArray entry = value ? key + '=' + value->toUtf8() + ';' : QByteArray();
    QList<QByteArray> lines = list.isEmpty() ? QList<QByteArray>{} : list.split('\n');
    // A final newline leaves an empty last piece: kept out of the edit, put back after.
    const bool endsWithNewline = list.endsWith('\n');
    if (endsWithNewline)
        lines.removeLast();
    bool inDefaults = false;
    bool sawGroup = false;
    bool written = false;
    QList<QByteArray> out;
    int groupEnd = -1;
    for (const QByteArray& line : lines) {
        const QByteArray trimmed = line.trimmed();
        if (isGroupLine(trimmed)) {
            if (inDefaults)
                groupEnd = int(out.size());
            inDefaults = trimmed == defaultsGroup;
            sawGroup = sawGroup || inDefaults;
            out.append(line);
            continue;
        }
        if (inDefaults && valueFor(trimmed, key)) {
            // Only the first entry counts; later duplicates would be read by nobody.
            if (value && !written)
                out.append(entry);
            written = written || value.has_value();
            continue;
        }
        out.append(line);
    }
    if (inDefaults)
        groupEnd = int(out.size());
    if (value && !written) {
        if (sawGroup) {
            // After the group's last non-empty line.
            int at = groupEnd;
            while (at > 0 && out[at - 1].trimmed().isEmpty() && !isGroupLine(out[at - 1].trimmed()))
                --at;
            out.insert(at, entry);
        } else {
            if (!out.isEmpty() && !out.last().trimmed().isEmpty())
                out.append(QByteArray());
            out.append(defaultsGroup);
            out.append(entry);
        }
    }
    QByteArray result = out.join('\n');
    if (endsWithNewline || (value && !written && !sawGroup))
        result.append('\n');
    return result;
}

Status MimeAppsIndex::rewriteUserList(const std::optional<QString>& value, const QString& removing)
{
    const QString path = userListFile();
    QByteArray current;
    QFile existing(path);
    if (existing.exists()) {
        if (!existing.open(QIODevice::ReadOnly))
            return Error::named(QStringLiteral("Dozi.MimeApps"), 1,
                                QStringLiteral("“%1” couldn’t be read: %2").arg(path, existing.errorString()));
        current = existing.readAll();
        existing.close();
    }
    std::optional<QString> replacement = value;
    if (!value) {
        // Only our own id leaves the entry; others named beside it stay.
        std::optional<QStringList> kept;
        bool inDefaults = false;
        for (const QByteArray& line : current.split('\n')) {
            const QByteArray trimmed = line.trimmed();
            if (isGroupLine(trimmed)) {
                inDefaults = trimmed == defaultsGroup;
                continue;
            }
            if (inDefaults)
                if (std::optional<QByteArray> listed = valueFor(trimmed, folderType.toUtf8())) {
                    kept = entries(*listed);
                    break;
                }
        }
        if (!kept)
            return Status();
        kept->removeAll(removing);
        if (!kept->isEmpty())
            replacement = kept->join(QLatin1Char(';'));
    }
    const QByteArray updated = withDefault(current, folderType, replacement);
    if (updated == current)
        return Status();
    QDir().mkpath(paths_.configHome);
    // Through a temporary file and a rename: a reader never sees half a list.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(updated) != updated.size() || !file.commit())
        return Error::named(QStringLiteral("Dozi.MimeApps"), 2,
                            QStringLiteral("“%1” couldn’t be saved: %2").arg(path, file.errorString()));
    return Status();
}

Status MimeAppsIndex::setUserFolderHandler(const QString& desktopID) { return rewriteUserList(desktopID, QString()); }

Status MimeAppsIndex::removeUserFolderHandler(const QString& desktopID) { return rewriteUserList(std::nullopt, desktopID); }

} // namespace dozi
