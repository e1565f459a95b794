#pragma once

#include "model/InstallerExtensions.h"

#include <QString>
#include <QStringList>

#include <array>

namespace dozi {

// Names the review scans recognise. Extensions are compared lower-cased, prefixes against the
// lower-cased name, folder and item names exactly.
namespace ReviewNameLists {

inline const QStringList& incompleteDownloadExtensions()
{
    static const QStringList list{QStringLiteral("crdownload"), QStringLiteral("download"), QStringLiteral("part"),
                                  QStringLiteral("partial"), QStringLiteral("tmp")};
    return list;
}

// Disk images and installer packages, the Linux packages of the installer kind included.
inline const QStringList& installerExtensions()
{
    static const QStringList list = QStringList{QStringLiteral("dmg"), QStringLiteral("pkg"), QStringLiteral("iso")}
        + InstallerExtensions::linuxPackages();
    return list;
}

// GNOME and KDE name their recordings "Screencast …".
inline const QStringList& screenRecordingPrefixes()
{
    static const QStringList list{QStringLiteral("screen recording"), QStringLiteral("screenrecording"),
                                  QStringLiteral("screenshot recording"), QStringLiteral("screencast")};
    return list;
}

// Folders the general walk never enters.
inline const QStringList& neverEnteredFolders()
{
    static const QStringList list{QStringLiteral("node_modules"), QStringLiteral(".git"), QStringLiteral(".svn"),
                                  QStringLiteral(".build"),       QStringLiteral("Pods"), QStringLiteral("Carthage")};
    return list;
}

// Items never measured inside a cache.
inline const QStringList& neverMeasuredNames()
{
    static const QStringList list{QStringLiteral("node_modules"), QStringLiteral(".git")};
    return list;
}

// The lower-cased extension of a name: the text after its last ".", none for a name whose
// only "." leads it.
inline QString extension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return {};
    return name.mid(dot + 1).toLower();
}

inline bool hasScreenRecordingName(const QString& name)
{
    // Every prefix begins with "s", and only "S" and "s" lower-case to it.
    if (name.isEmpty() || name.front().toLower() != u's')
        return false;
    const QString lower = name.toLower();
    for (const QString& prefix : screenRecordingPrefixes()) {
        if (lower.startsWith(prefix))
            return true;
    }
    return false;
}

} // namespace ReviewNameLists

} // namespace dozi
