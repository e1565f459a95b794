#include "ui/kit/SymbolImages.h"

#include <QHash>

// The pictures are linked in from a static library: register them before the first use.
static void registerSymbolPictures()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(symbols);
        // Without a desktop session Qt looks only in hicolor: the table names Adwaita's icons.
        if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor"))
            QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
        return true;
    }();
    (void)registered;
}

namespace dozi {

namespace {

const QHash<QString, QString>& themeNames()
{
    static const QHash<QString, QString> names{
        {QStringLiteral("externaldrive.badge.exclamationmark"), QStringLiteral("drive-harddisk")},
        {QStringLiteral("folder"), QStringLiteral("folder")},
        {QStringLiteral("doc"), QStringLiteral("text-x-generic")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("edit-find")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("dialog-warning")},
        // Sheets.
        {QStringLiteral("trash"), QStringLiteral("user-trash")},
        {QStringLiteral("arrow.triangle.branch"), QStringLiteral("media-playlist-shuffle")},
        {QStringLiteral("minus.circle"), QStringLiteral("list-remove")},
        {QStringLiteral("arrow.turn.down.right"), QStringLiteral("go-jump")},
        {QStringLiteral("pencil"), QStringLiteral("document-edit")},
        {QStringLiteral("folder.badge.plus"), QStringLiteral("folder-new")},
        {QStringLiteral("clock"), QStringLiteral("document-open-recent")},
        {QStringLiteral("checkmark.circle"), QStringLiteral("emblem-ok")},
        {QStringLiteral("exclamationmark.circle"), QStringLiteral("dialog-error")},
        {QStringLiteral("pause.circle"), QStringLiteral("media-playback-pause")},
        {QStringLiteral("checkmark.message"), QStringLiteral("mail-replied")},
        {QStringLiteral("clock.arrow.circlepath"), QStringLiteral("emblem-synchronizing")},
        {QStringLiteral("network"), QStringLiteral("network-workgroup")},
        {QStringLiteral("rectangle.split.2x1"), QStringLiteral("view-dual")},
        {QStringLiteral("sidebar.right"), QStringLiteral("sidebar-show-right")},
        {QStringLiteral("square.stack.3d.up"), QStringLiteral("view-continuous")},
        {QStringLiteral("sparkles"), QStringLiteral("starred")},
        {QStringLiteral("square.stack"), QStringLiteral("view-grid")},
        {QStringLiteral("bookmark"), QStringLiteral("user-bookmarks")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh")},
        {QStringLiteral("xmark.circle.fill"), QStringLiteral("window-close")},
        {QStringLiteral("eye"), QStringLiteral("view-reveal")},
        {QStringLiteral("command"), QStringLiteral("input-keyboard")},
        {QStringLiteral("paintpalette"), QStringLiteral("applications-graphics")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("emblem-ok")},
        {QStringLiteral("circle"), QStringLiteral("radio")},
        {QStringLiteral("doc.text"), QStringLiteral("x-office-document")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("edit-copy")},
        {QStringLiteral("photo"), QStringLiteral("image-x-generic")},
        {QStringLiteral("archivebox"), QStringLiteral("package-x-generic")},
        {QStringLiteral("slider.horizontal.3"), QStringLiteral("preferences-other")},
        {QStringLiteral("square.grid.2x2"), QStringLiteral("view-app-grid")},
        {QStringLiteral("camera.aperture"), QStringLiteral("camera-photo")},
    };
    return names;
}

// Symbols the theme has no picture for: drawn by us (Qt resources under :/symbols).
const QHash<QString, QString>& ownPictures()
{
    static const QHash<QString, QString> pictures{
        {QStringLiteral("externaldrive.badge.exclamationmark"), QStringLiteral(":/symbols/drive-warning.svg")},
    };
    return pictures;
}

} // namespace

QString SymbolImages::themeName(const QString& symbol) { return themeNames().value(symbol); }

QIcon SymbolImages::icon(const QString& symbol)
{
    registerSymbolPictures();
    if (const auto own = ownPictures().find(symbol); own != ownPictures().end())
        return QIcon(*own);
    const QString name = themeName(symbol);
    if (!name.isEmpty() && QIcon::hasThemeIcon(name))
        return QIcon::fromTheme(name);
    return QIcon::fromTheme(QStringLiteral("image-missing"), QIcon(QStringLiteral(":/symbols/unknown.svg")));
}

} // namespace dozi
