#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

namespace dozi {

// One installed application as its desktop entry file describes it: the keys of the
// "[Desktop Entry]" group that opening files with it needs, values unescaped.
struct DesktopEntry {
    // The desktop-file id ("org.example.Editor.desktop"; "vendor-name.desktop" for a file in
    // a subfolder) and the file it was read from.
    QString id;
    QString path;
    // Name, localised for the reader's language when the file has a translation.
    QString name;
    QString icon;
    QString exec;
    QString tryExec;
    bool hidden = false;
    bool noDisplay = false;
    bool terminal = false;
    QStringList onlyShowIn;
    QStringList notShowIn;
    QStringList mimeTypes;
    QStringList categories;

    // The entry of a file's text, for applications only; none for another type, a file
    // without the group, or an application without Exec. `locale` is the messages locale
    // ("de_DE.UTF-8@euro" and the like; empty for none).
    static std::optional<DesktopEntry> parse(const QByteArray& text, const QString& id, const QString& path,
                                             const QString& locale);
    // A string value with its escapes (\s, \n, \t, \r, \\) replaced.
    static QString unescape(const QByteArray& value);
    // A ";"-separated list; "\;" stands for a semicolon inside an item.
    static QStringList list(const QByteArray& value);
    // The keys tried for a localised value, best first, ending with the plain key.
    static QList<QByteArray> localisedKeys(const QByteArray& key, const QString& locale);

    // OnlyShowIn and NotShowIn against the current desktops (XDG_CURRENT_DESKTOP's names,
    // compared without regard to case).
    bool shownIn(const QStringList& desktops) const;
};

} // namespace dozi

Q_DECLARE_METATYPE(dozi::DesktopEntry)
