#include "platform/DesktopEntry.h"

#include <QHash>

namespace dozi {

namespace {

const QByteArray mainGroup = "[Desktop Entry]";

} // namespace

QString DesktopEntry::unescape(const QByteArray& value)
{
    QByteArray out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c != '\\' || i + 1 == value.size()) {
            out.append(c);
            continue;
        }
        const char next = value[++i];
        switch (next) {
        case 's': out.append(' '); break;
        case 'n': out.append('\n'); break;
        case 't': out.append('\t'); break;
        case 'r': out.append('\r'); break;
        case '\\': out.append('\\'); break;
        default:
            // Not a string escape: kept for the reader of the value (Exec's quoting, "\;").
            out.append('\\');
            out.append(next);
        }
    }
    return QString::fromUtf8(out);
}

QStringList DesktopEntry::list(const QByteArray& value)
{
    QStringList items;
    QByteArray current;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\\' && i + 1 < value.size() && value[i + 1] == ';') {
            current.append(';');
            ++i;
        } else if (c == ';') {
            items.append(unescape(current));
            current.clear();
        } else {
            current.append(c);
        }
    }
    if (!current.isEmpty())
        items.append(unescape(current));
    items.removeAll(QString());
    return items;
}

QList<QByteArray> DesktopEntry::localisedKeys(const QByteArray& key, const QString& locale)
{
    QByteArray text = locale.toUtf8();
    QByteArray modifier;
    if (const qsizetype at = text.indexOf('@'); at >= 0) {
        modifier = text.mid(at + 1);
        text.truncate(at);
    }
    if (const qsizetype dot = text.indexOf('.'); dot >= 0)
        text.truncate(dot);
    QByteArray language = text;
    QByteArray country;
    if (const qsizetype underscore = text.indexOf('_'); underscore >= 0) {
        language = text.left(underscore);
        country = text.mid(underscore + 1);
    }
    QList<QByteArray> keys;
    const auto add = [&](const QByteArray& suffix) { keys.append(key + '[' + suffix + ']'); };
    if (!language.isEmpty() && language != "C" && language != "POSIX") {
        if (!country.isEmpty() && !modifier.isEmpty())
            add(language + '_' + country + '@' + modifier);
        if (!country.isEmpty())
            add(language + '_' + country);
        if (!modifier.isEmpty())
            add(language + '@' + modifier);
        add(language);
    }
    keys.append(key);
    return keys;
}

std::optional<DesktopEntry> DesktopEntry::parse(const QByteArray& text, const QString& id, const QString& path,
                                                const QString& locale)
{
    QHash<QByteArray, QByteArray> values;
    bool inMain = false;
    bool sawMain = false;
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            // Only the first group counts; the ones after it are actions and extensions.
            if (sawMain)
                break;
            inMain = line == mainGroup;
            sawMain = inMain;
            if (!inMain)
                return std::nullopt;
            continue;
        }
        if (!inMain)
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals <= 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        if (!values.contains(key))
            values.insert(key, line.mid(equals + 1).trimmed());
    }
    if (!sawMain || values.value("Type") != "Application" || !values.contains("Exec"))
        return std::nullopt;
    const auto localised = [&](const QByteArray& key) {
        for (const QByteArray& candidate : localisedKeys(key, locale))
            if (values.contains(candidate))
                return unescape(values.value(candidate));
        return QString();
    };
    const auto boolean = [&](const QByteArray& key) { return values.value(key) == "true"; };
    DesktopEntry entry;
    entry.id = id;
    entry.path = path;
    entry.name = localised("Name");
    entry.icon = localised("Icon");
    entry.exec = unescape(values.value("Exec"));
    entry.tryExec = unescape(values.value("TryExec"));
    entry.hidden = boolean("Hidden");
    entry.noDisplay = boolean("NoDisplay");
    entry.terminal = boolean("Terminal");
    entry.onlyShowIn = list(values.value("OnlyShowIn"));
    entry.notShowIn = list(values.value("NotShowIn"));
    entry.mimeTypes = list(values.value("MimeType"));
    entry.categories = list(values.value("Categories"));
    if (entry.exec.isEmpty())
        return std::nullopt;
    return entry;
}

bool DesktopEntry::shownIn(const QStringList& desktops) const
{
    const auto named = [&](const QStringList& listed) {
        for (const QString& desktop : desktops)
            for (const QString& item : listed)
                if (item.compare(desktop, Qt::CaseInsensitive) == 0)
                    return true;
        return false;
    };
    if (!onlyShowIn.isEmpty() && !named(onlyShowIn))
        return false;
    return !named(notShowIn);
}

} // namespace dozi
