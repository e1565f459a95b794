#include "ui/kit/SymbolImages.h"

#include <QHash>

// The pictures are linked in from a static library: register them before the first use.
static void registerSymbolPictures()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(symbols);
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
    };
    return names;
}

// Symbols the theme has no picture for: drawn by us (Qt resources under :/symbols).
const QHash<QString, QString>& ownPictures()
{
    static const QHash<QString, QString> pictures{
        {QStringLiteral("externaldrive.badge.exclamationmark"), QStringLiteral(":/symbols/drive-warning.svg")},
        {QStringLiteral("square.stack.3d.up"), QStringLiteral(":/symbols/shelves.svg")},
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
