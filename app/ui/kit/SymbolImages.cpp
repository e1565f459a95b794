#include "ui/kit/SymbolImages.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOption>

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
        {QStringLiteral("externaldrive"), QStringLiteral("drive-harddisk")},
        {QStringLiteral("display"), QStringLiteral("video-display")},
        {QStringLiteral("arrow.down.circle"), QStringLiteral("folder-download")},
        {QStringLiteral("folder"), QStringLiteral("folder")},
        {QStringLiteral("doc"), QStringLiteral("text-x-generic")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("edit-find")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("dialog-warning")},
        {QStringLiteral("sidebar.left"), QStringLiteral("sidebar-show")},
        {QStringLiteral("sidebar.right"), QStringLiteral("sidebar-show-right")},
        {QStringLiteral("rectangle.split.2x1"), QStringLiteral("view-dual")},
        {QStringLiteral("xmark"), QStringLiteral("window-close")},
        {QStringLiteral("xmark.circle"), QStringLiteral("window-close")},
        {QStringLiteral("xmark.circle.fill"), QStringLiteral("edit-clear")},
        {QStringLiteral("clock.arrow.circlepath"), QStringLiteral("document-open-recent")},
        {QStringLiteral("desktopcomputer"), QStringLiteral("user-desktop")},
        {QStringLiteral("icloud"), QStringLiteral("weather-overcast")},
        {QStringLiteral("network"), QStringLiteral("network-workgroup")},
        {QStringLiteral("link"), QStringLiteral("insert-link")},
        {QStringLiteral("link.badge.plus"), QStringLiteral("insert-link")},
        {QStringLiteral("gearshape"), QStringLiteral("emblem-system")},
        {QStringLiteral("chevron.left"), QStringLiteral("go-previous")},
        {QStringLiteral("calendar"), QStringLiteral("x-office-calendar")},
        {QStringLiteral("calendar.badge.questionmark"), QStringLiteral("x-office-calendar")},
        {QStringLiteral("chevron.right"), QStringLiteral("go-next")},
        {QStringLiteral("chevron.down"), QStringLiteral("go-down")},
        {QStringLiteral("square.grid.2x2"), QStringLiteral("view-grid")},
        {QStringLiteral("list.bullet"), QStringLiteral("view-list")},
        {QStringLiteral("plus"), QStringLiteral("list-add")},
        {QStringLiteral("ellipsis"), QStringLiteral("view-more")},
        {QStringLiteral("ellipsis.circle"), QStringLiteral("view-more")},
        {QStringLiteral("arrow.up.arrow.down"), QStringLiteral("view-sort-ascending")},
        {QStringLiteral("house"), QStringLiteral("go-home")},
        {QStringLiteral("eject.fill"), QStringLiteral("media-eject")},
        {QStringLiteral("square.stack.3d.up"), QStringLiteral("view-app-grid")},
        {QStringLiteral("photo"), QStringLiteral("image-x-generic")},
        {QStringLiteral("doc.text"), QStringLiteral("x-office-document")},
        {QStringLiteral("film"), QStringLiteral("video-x-generic")},
        {QStringLiteral("waveform"), QStringLiteral("audio-x-generic")},
        {QStringLiteral("archivebox"), QStringLiteral("package-x-generic")},
        {QStringLiteral("shippingbox"), QStringLiteral("package-x-generic")},
        {QStringLiteral("record.circle"), QStringLiteral("media-record")},
        {QStringLiteral("checklist"), QStringLiteral("view-list-bullet")},
        {QStringLiteral("envelope"), QStringLiteral("mail-unread")},
        {QStringLiteral("app.badge.clock"), QStringLiteral("appointment-soon")},
        {QStringLiteral("arrow.up.forward.square"), QStringLiteral("send-to")},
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
        {QStringLiteral("sparkles"), QStringLiteral("starred")},
        {QStringLiteral("square.stack"), QStringLiteral("view-grid")},
        {QStringLiteral("bookmark"), QStringLiteral("user-bookmarks")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh")},
        {QStringLiteral("eye"), QStringLiteral("view-reveal")},
        {QStringLiteral("command"), QStringLiteral("input-keyboard")},
        {QStringLiteral("paintpalette"), QStringLiteral("applications-graphics")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("emblem-ok")},
        {QStringLiteral("circle"), QStringLiteral("radio")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("edit-copy")},
        {QStringLiteral("slider.horizontal.3"), QStringLiteral("preferences-other")},
        {QStringLiteral("camera.aperture"), QStringLiteral("camera-photo")},
        // Symbols a folder can carry.
        {QStringLiteral("star.fill"), QStringLiteral("starred")},
        {QStringLiteral("house.fill"), QStringLiteral("go-home")},
        {QStringLiteral("music.note"), QStringLiteral("emblem-music")},
        {QStringLiteral("app"), QStringLiteral("application-x-executable")},
        {QStringLiteral("pencil.and.outline"), QStringLiteral("document-edit")},
        {QStringLiteral("questionmark"), QStringLiteral("dialog-question")},
    };
    return names;
}

// Symbols the theme has no picture for: drawn by us (Qt resources under :/symbols).
const QHash<QString, QString>& ownPictures()
{
    static const QHash<QString, QString> pictures = [] {
        QHash<QString, QString> made{
            {QStringLiteral("externaldrive.badge.exclamationmark"), QStringLiteral(":/symbols/drive-warning.svg")},
            {QStringLiteral("square.stack.3d.up"), QStringLiteral(":/symbols/shelves.svg")},
            {QStringLiteral("questionmark"), QStringLiteral(":/symbols/questionmark.circle.svg")},
            {QStringLiteral("folder.fill"), QStringLiteral(":/symbols/folder.svg")},
            {QStringLiteral("camera.viewfinder"), QStringLiteral(":/symbols/viewfinder.svg")},
        };
        for (const char* name : {"rectangle.split.3x1", "rectangle.bottomthird.inset.filled",
                                 "folder.badge.questionmark", "slider.horizontal.3", "line.3.horizontal.decrease",
                                 "line.3.horizontal.decrease.circle", "sparkles", "viewfinder", "rectangle.3.group",
                                 "tag", "chart.bar.xaxis", "heart.fill", "briefcase.fill", "hammer", "book.fill",
                                 "person.2.fill", "leaf.fill", "globe", "books.vertical",
                                 "chevron.left.forwardslash.chevron.right", "arrow.up.right",
                                 "point.3.connected.trianglepath.dotted",
                                 "clock.badge.checkmark", "checkmark.seal", "plus.circle", "pencil.circle",
                                 "questionmark.circle", "rectangle.on.rectangle", "lightbulb", "macwindow",
                                 "arrow.triangle.branch", "link"})
            made.insert(QString::fromLatin1(name), QStringLiteral(":/symbols/%1.svg").arg(QString::fromLatin1(name)));
        return made;
    }();
    return pictures;
}

// Symbolic icons come from Adwaita whatever the desktop's own theme is.
void useSymbolTheme()
{
    static const bool set = [] {
        // Without a desktop platform theme Qt searches no system folder for icon themes.
        QStringList paths = QIcon::themeSearchPaths();
        for (const QString& folder :
             QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                       QStandardPaths::LocateDirectory))
            if (!paths.contains(folder))
                paths.append(folder);
        QIcon::setThemeSearchPaths(paths);
        if (QIcon::themeName().isEmpty() || QIcon::themeName() == QStringLiteral("hicolor"))
            QIcon::setThemeName(QStringLiteral("Adwaita"));
        return true;
    }();
    (void)set;
}

QIcon fallbackFolder()
{
    return QIcon(QStringLiteral(":/symbols/folder.svg"));
}

// A tinted symbol drawn only at the scale and in the look a button asks for: a window shows
// few of its buttons disabled or at a second scale, and each drawing reads the picture again.
class TintedSymbolEngine : public QIconEngine {
public:
    TintedSymbolEngine(QString symbol, int side, QColor tint) : symbol_(std::move(symbol)), side_(qMax(1, side)), tint_(tint)
    {
    }

    QIconEngine* clone() const override { return new TintedSymbolEngine(*this); }
    QString key() const override { return QStringLiteral("dozi-tinted-symbol"); }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {QSize(side_, side_)}; }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        QSize actual(side_, side_);
        if (actual.width() > size.width() || actual.height() > size.height())
            actual.scale(size, Qt::KeepAspectRatio);
        return actual;
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // `size` is in device pixels: the double-scale drawing serves anything larger than the symbol.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        const bool large = scale > 1.0 || size.width() > side_ || size.height() > side_;
        QPixmap drawn = drawing(mode == QIcon::Disabled, large);
        if (drawn.width() > size.width() || drawn.height() > size.height())
            drawn = drawn.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // As Qt's own icons do for the looks they were given no picture for.
        if ((mode == QIcon::Active || mode == QIcon::Selected) && qobject_cast<QApplication*>(QCoreApplication::instance())) {
            QStyleOption option;
            option.palette = QApplication::palette();
            const QPixmap generated = QApplication::style()->generatedIconPixmap(mode, drawn, &option);
            if (!generated.isNull())
                drawn = generated;
        }
        return drawn;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : qApp->devicePixelRatio();
        painter->drawPixmap(rect, scaledPixmap(rect.size() * ratio, mode, state, ratio));
    }

private:
    QPixmap drawing(bool disabled, bool large)
    {
        QPixmap& made = made_[disabled ? 1 : 0][large ? 1 : 0];
        if (made.isNull()) {
            QColor colour = tint_;
            if (disabled)
                colour.setAlphaF(tint_.alphaF() * 0.35);
            made = SymbolImages::pixmap(symbol_, side_, colour, large ? 2.0 : 1.0);
        }
        return made;
    }

    QString symbol_;
    int side_;
    QColor tint_;
    // [disabled][double scale], drawn on first use.
    QPixmap made_[2][2];
};

} // namespace

QString SymbolImages::themeName(const QString& symbol) { return themeNames().value(symbol); }

QString SymbolImages::ownPicture(const QString& symbol) { return ownPictures().value(symbol); }

bool SymbolImages::isKnown(const QString& symbol)
{
    return ownPictures().contains(symbol) || themeNames().contains(symbol);
}

QIcon SymbolImages::icon(const QString& symbol)
{
    registerSymbolPictures();
    useSymbolTheme();
    if (const auto own = ownPictures().find(symbol); own != ownPictures().end())
        return QIcon(*own);
    const QString name = themeName(symbol);
    if (!name.isEmpty()) {
        const QString symbolic = name + QStringLiteral("-symbolic");
        if (QIcon::hasThemeIcon(symbolic))
            return QIcon::fromTheme(symbolic);
        if (QIcon::hasThemeIcon(name))
            return QIcon::fromTheme(name);
    }
    if (symbol != QStringLiteral("folder"))
        return icon(QStringLiteral("folder"));
    return fallbackFolder();
}

QIcon SymbolImages::themeIcon(const QString& name, const QIcon& fallback)
{
    useSymbolTheme();
    return QIcon::fromTheme(name, fallback);
}

QPixmap SymbolImages::pixmap(const QString& symbol, int pixelSize, const QColor& tint, qreal devicePixelRatio)
{
    const int side = qMax(1, pixelSize);
    const QSize device(qRound(side * devicePixelRatio), qRound(side * devicePixelRatio));
    QPixmap drawn = icon(symbol).pixmap(device);
    if (drawn.size() != device)
        drawn = drawn.scaled(device, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap tinted(device);
    tinted.fill(Qt::transparent);
    QPainter painter(&tinted);
    const QPoint origin((device.width() - drawn.width()) / 2, (device.height() - drawn.height()) / 2);
    painter.drawPixmap(origin, drawn);
    // Keep the picture's coverage, take the colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(tinted.rect(), tint);
    painter.end();
    tinted.setDevicePixelRatio(devicePixelRatio);
    return tinted;
}

QIcon SymbolImages::tintedIcon(const QString& symbol, int pixelSize, const QColor& tint)
{
    return QIcon(new TintedSymbolEngine(symbol, pixelSize, tint));
}

QString SymbolImages::description(const QString& symbol)
{
    static const QHash<QString, QString> words{
        {QStringLiteral("externaldrive"), QStringLiteral("Drive")},
        {QStringLiteral("folder"), QStringLiteral("Folder")},
        {QStringLiteral("folder.badge.plus"), QStringLiteral("New folder")},
        {QStringLiteral("hammer"), QStringLiteral("Hammer")},
        {QStringLiteral("trash"), QStringLiteral("Trash")},
        {QStringLiteral("arrow.triangle.branch"), QStringLiteral("Branching arrows")},
        {QStringLiteral("clock.arrow.circlepath"), QStringLiteral("Clock with a circling arrow")},
        {QStringLiteral("network"), QStringLiteral("Network")},
        {QStringLiteral("paintpalette"), QStringLiteral("Paint palette")},
        {QStringLiteral("pencil"), QStringLiteral("Pencil")},
        {QStringLiteral("slider.horizontal.3"), QStringLiteral("Sliders")},
        {QStringLiteral("square.stack.3d.up"), QStringLiteral("Stacked squares")},
        {QStringLiteral("tag"), QStringLiteral("Tag")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("Copies")},
        {QStringLiteral("viewfinder"), QStringLiteral("Viewfinder")},
        {QStringLiteral("point.3.connected.trianglepath.dotted"), QStringLiteral("Connected points")},
    };
    const auto found = words.constFind(symbol);
    if (found != words.constEnd())
        return *found;
    // "arrow.down.circle" reads "Arrow down circle".
    QString text = QString(symbol).replace(QLatin1Char('.'), QLatin1Char(' ')).trimmed();
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

} // namespace dozi
