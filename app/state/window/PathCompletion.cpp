#include "state/window/PathCompletion.h"

#include "common/FileUrl.h"

#include <QDir>

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace dozi {

namespace {

std::optional<QString> homeOfUser(const QString& name)
{
    const QByteArray user = name.toLocal8Bit();
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size_t(size > 0 ? size : 16384));
    struct passwd entry {};
    struct passwd* found = nullptr;
    while (::getpwnam_r(user.constData(), &entry, buffer.data(), buffer.size(), &found) == ERANGE
           && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (!found || !found->pw_dir)
        return std::nullopt;
    return QString::fromLocal8Bit(found->pw_dir);
}

} // namespace

QString expandTilde(const QString& text)
{
    if (!text.startsWith(QLatin1Char('~')))
        return text;
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    const QString user = text.mid(1, slash < 0 ? -1 : slash - 1);
    const QString rest = slash < 0 ? QString() : text.mid(slash);
    if (user.isEmpty())
        return QDir::homePath() + rest;
    const std::optional<QString> home = homeOfUser(user);
    return home ? *home + rest : text;
}

QString typedPath(const QString& text, const QUrl& base)
{
    const QString expanded = expandTilde(text);
    if (expanded.startsWith(QLatin1Char('/')))
        return expanded;
    QString folder = urlPath(base);
    if (expanded.isEmpty())
        return folder;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + expanded;
}

CompletionRequest completionRequest(const QString& snapshot, const QUrl& base)
{
    const QString target = typedPath(snapshot, base);
    if (snapshot.endsWith(QLatin1Char('/')))
        return {target, QString()};
    // The target without its last component, and that component.
    QString trimmed = target;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {QStringLiteral("/"), trimmed};
    return {slash == 0 ? QStringLiteral("/") : trimmed.left(slash), trimmed.mid(slash + 1)};
}

QStringList matchCompletions(const std::vector<FileEntry>& entries, const QString& prefix)
{
    QStringList matches;
    for (const FileEntry& entry : entries)
        if (entry.isNavigable() && entry.name.startsWith(prefix, Qt::CaseInsensitive))
            matches.append(urlPath(entry.url()) + QLatin1Char('/'));
    return matches;
}

QString completionStatus(qsizetype count)
{
    if (count == 0)
        return QStringLiteral("No matching folders for this path");
    if (count == 1)
        return QString();
    return QString::number(count) + QStringLiteral(" matching folders · Tab cycles completions");
}

} // namespace dozi
