#include "platform/MimeAppsIndex.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace dozi {

namespace {

const QByteArray defaultsGroup = "[Default Applications]";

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
