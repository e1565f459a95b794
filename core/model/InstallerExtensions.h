#pragma once

#include <QString>
#include <QStringList>

namespace dozi {

// The lower-case extensions of installers: the table the installer kind and the review
// scans read.
namespace InstallerExtensions {

// The Linux packages: .deb, .rpm, .AppImage, Flatpak bundles and references, snaps.
inline const QStringList& linuxPackages()
{
    static const QStringList list{QStringLiteral("deb"),     QStringLiteral("rpm"),        QStringLiteral("appimage"),
                                  QStringLiteral("flatpak"), QStringLiteral("flatpakref"), QStringLiteral("snap")};
    return list;
}

// Everything of the installer kind: disk images, the Mac's installers and the Linux packages.
inline const QStringList& ofInstallerKind()
{
    static const QStringList list =
        QStringList{QStringLiteral("dmg"), QStringLiteral("pkg"), QStringLiteral("app"), QStringLiteral("iso")}
        + linuxPackages();
    return list;
}

} // namespace InstallerExtensions

} // namespace dozi
