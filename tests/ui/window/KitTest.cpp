/*
 * Checks the small drawing and text helpers of the window against results that can be measured.
 * Symbol tests draw a picture and compare its pixels with a tint or with a second drawing; name,
 * label and tooltip tests compare the text a reader would see. The fade tests start a fade on a
 * child of a shown parent, wait until it no longer runs, and then look at the child's hidden flag
 * and at whether an effect was left on it. One test checks nothing itself and writes a picture
 * sheet in both appearances.
 */
#include "WindowFixture.h"

#include "ui/kit/DisplayNames.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/Fade.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/SymbolImages.h"

#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTextDocument>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <unistd.h>

namespace dozi::test {
namespace {

// The share of the picture's covered pixels that carry exactly the tint.
double tintedShare(const QPixmap& pixmap, const QColor& tint)
{
    // A format that isn't premultiplied holds the colour itself in each channel, whatever the
    // coverage, so channels can be set against the tint directly.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int covered = 0;
    int tinted = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // Edge pixels of low coverage lose colour precision; judge the covered ones.
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() < 128)
                continue;
            ++covered;
            // Two steps of slack per channel for rounding: red 200 at alpha 128 is stored
            // premultiplied as 100 and comes back as 199. The tint's own alpha isn't compared.
            if (qAbs(pixel.red() - tint.red()) <= 2 && qAbs(pixel.green() - tint.green()) <= 2
                && qAbs(pixel.blue() - tint.blue()) <= 2)
                ++tinted;
        }
    // A picture with no covered pixel counts as 0, not as a division by zero, so a symbol that
    // draws nothing fails the callers' 0.99 limit.
    return covered == 0 ? 0 : double(tinted) / covered;
}

TEST(Symbols, OwnPicturesDrawInTheTintAtTheAskedSize)
{
    for (const char* name : {"rectangle.split.3x1", "rectangle.bottomthird.inset.filled", "folder.badge.questionmark",
                             "slider.horizontal.3", "line.3.horizontal.decrease", "line.3.horizontal.decrease.circle",
                             "sparkles", "viewfinder", "rectangle.3.group", "tag",
                             "point.3.connected.trianglepath.dotted", "clock.badge.checkmark", "checkmark.seal",
                             "plus.circle", "pencil.circle", "questionmark.circle", "rectangle.on.rectangle",
                             "arrow.triangle.branch", "link", "square.stack.3d.up"}) {
        const QString symbol = QString::fromLatin1(name);
        // The assertion ends the test at the first name without a picture of its own; the streamed
        // name tells which one it was.
        ASSERT_FALSE(SymbolImages::ownPicture(symbol).isEmpty()) << name;
        const QPixmap drawn = SymbolImages::pixmap(symbol, 24, QColor(200, 30, 40));
        // No scale is passed, so the asked size is also the size in pixels.
        EXPECT_EQ(drawn.size(), QSize(24, 24)) << name;
        EXPECT_GT(tintedShare(drawn, QColor(200, 30, 40)), 0.99) << name;
    }
}

TEST(Symbols, UnknownNamesDrawTheFolder)
{
    // The name is reported as unknown and still gets a picture, so a caller that must tell the two
    // cases apart has to ask isKnown.
    EXPECT_FALSE(SymbolImages::isKnown(QStringLiteral("no.such.symbol")));
    const QImage unknown = SymbolImages::pixmap(QStringLiteral("no.such.symbol"), 32, Qt::black).toImage();
    const QImage folder = SymbolImages::pixmap(QStringLiteral("folder"), 32, Qt::black).toImage();
    EXPECT_EQ(unknown, folder);
    EXPECT_GT(tintedShare(SymbolImages::pixmap(QStringLiteral("no.such.symbol"), 32, Qt::black), Qt::black), 0.99);
}

// A tinted icon draws what `pixmap` draws, at the scale and in the look asked for.
TEST(Symbols, TintedIconsDrawTheTintedPictureAtEachScaleAndLook)
{
    const QString symbol = QStringLiteral("gearshape");
    const QColor tint(30, 90, 200, 200);
    QColor faded = tint;
    // The tint is already translucent, so this tells scaling its alpha from replacing it: 200 of
    // 255 times 0.35 gives about 70, while a plain 0.35 would give 89.
    faded.setAlphaF(tint.alphaF() * 0.35);
    const QIcon icon = SymbolImages::tintedIcon(symbol, 16, tint);
    struct Case {
        qreal scale;
        QIcon::Mode mode;
        QColor colour;
    };
    // Disabled is the mode that fades; Active has to look the same as Normal.
    for (const Case& c : {Case{1.0, QIcon::Normal, tint}, Case{2.0, QIcon::Normal, tint}, Case{1.0, QIcon::Disabled, faded},
                          Case{2.0, QIcon::Disabled, faded}, Case{1.0, QIcon::Active, tint}}) {
        const QPixmap drawn = icon.pixmap(QSize(16, 16), c.scale, c.mode);
        // Images of different formats never compare equal, so both sides are brought to one format
        // first.
        EXPECT_EQ(drawn.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                  SymbolImages::pixmap(symbol, 16, c.colour, c.scale).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied))
            << c.scale << " " << c.mode;
        // The pixmap's size is in device pixels: 16 x 16 at scale 2 is 32 x 32.
        EXPECT_EQ(drawn.size(), QSize(16, 16) * c.scale);
    }
    // Smaller requests get the picture scaled down; larger ones never more than the symbol.
    EXPECT_EQ(icon.pixmap(QSize(10, 10)).size(), QSize(10, 10));
    // The picture stays square and fits the shorter side, so 10 x 12 gives 10 x 10.
    EXPECT_EQ(icon.actualSize(QSize(10, 12)), QSize(10, 10));
    EXPECT_EQ(icon.actualSize(QSize(64, 64)), QSize(16, 16));
    EXPECT_EQ(icon.availableSizes(), QList<QSize>{QSize(16, 16)});
    // Painted into a double-scale device, the double-scale drawing is used.
    QImage target(QSize(32, 32), QImage::Format_ARGB32_Premultiplied);
    // With this ratio the 32 x 32 pixels stand for 16 x 16 logical ones, so the rectangle painted
    // below fills the whole image.
    target.setDevicePixelRatio(2.0);
    target.fill(Qt::transparent);
    QPainter painter(&target);
    icon.paint(&painter, QRect(0, 0, 16, 16));
    // The painter has to let go of the image before its pixels are compared.
    painter.end();
    QImage expected = SymbolImages::pixmap(symbol, 16, tint, 2.0).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    expected.setDevicePixelRatio(2.0);
    EXPECT_EQ(target, expected);
}

// Writes a sheet of every symbol the window names, light and dark, to look at.
TEST(Symbols, SymbolSheet)
{
    // The last name is no symbol at all, so the sheet shows the fallback picture too.
    const QStringList names{
        QStringLiteral("sidebar.left"), QStringLiteral("sidebar.right"), QStringLiteral("chevron.left"),
        QStringLiteral("chevron.right"), QStringLiteral("square.grid.2x2"), QStringLiteral("list.bullet"),
        QStringLiteral("rectangle.split.3x1"), QStringLiteral("rectangle.bottomthird.inset.filled"),
        QStringLiteral("ellipsis.circle"), QStringLiteral("rectangle.split.2x1"), QStringLiteral("magnifyingglass"),
        QStringLiteral("xmark"), QStringLiteral("xmark.circle"), QStringLiteral("xmark.circle.fill"),
        QStringLiteral("plus"), QStringLiteral("clock.arrow.circlepath"), QStringLiteral("folder"),
        QStringLiteral("folder.badge.questionmark"), QStringLiteral("slider.horizontal.3"),
        QStringLiteral("arrow.up.arrow.down"), QStringLiteral("line.3.horizontal.decrease"),
        QStringLiteral("line.3.horizontal.decrease.circle"), QStringLiteral("sparkles"), QStringLiteral("viewfinder"),
        QStringLiteral("rectangle.3.group"), QStringLiteral("tag"), QStringLiteral("desktopcomputer"),
        QStringLiteral("icloud"), QStringLiteral("network"), QStringLiteral("link"), QStringLiteral("gearshape"),
        QStringLiteral("square.stack.3d.up"), QStringLiteral("house"), QStringLiteral("eject.fill"),
        QStringLiteral("photo"), QStringLiteral("doc.text"), QStringLiteral("film"), QStringLiteral("waveform"),
        QStringLiteral("archivebox"), QStringLiteral("no.such.symbol")};
    for (const bool dark : {false, true}) {
        useAppearance(dark);
        QWidget sheet;
        // Ten cells of 48 pixels to a row, with the row count rounded up: 40 names give (40 + 9) /
        // 10 = 4 rows, and a 41st would open a fifth.
        sheet.resize(10 * 48, ((int(names.size()) + 9) / 10) * 48);
        sheet.setAutoFillBackground(true);
        QPalette palette = sheet.palette();
        palette.setColor(QPalette::Window, dark ? QColor(0x2D, 0x2D, 0x2B) : QColor(0xF7, 0xF6, 0xF2));
        sheet.setPalette(palette);
        QPixmap picture(sheet.size());
        picture.fill(palette.color(QPalette::Window));
        QPainter painter(&picture);
        // A 24 pixel picture with a margin of 12 sits in the middle of its cell. Index 11 is
        // column 1 of row 1, so it is drawn at (60, 60).
        for (int i = 0; i < names.size(); ++i)
            painter.drawPixmap((i % 10) * 48 + 12, (i / 10) * 48 + 12,
                               SymbolImages::pixmap(names[i], 24, dark ? QColor(0xED, 0xED, 0xE8) : QColor(0x1F, 0x1F, 0x1D)));
        painter.end();
        auto* label = new QLabel(&sheet);
        label->setPixmap(picture);
        label->resize(sheet.size());
        saveShot(&sheet, QStringLiteral("28"), QStringLiteral("symbols"));
    }
    // The loop ends in the dark look; go back to light for the tests that run after this one in
    // the same process.
    useAppearance(false);
}

TEST(DisplayNames, RootIsComputerAndCountsUseThePluralForZero)
{
    EXPECT_EQ(folderDisplayName(QUrl::fromLocalFile(QStringLiteral("/"))), QStringLiteral("Computer"));
    EXPECT_EQ(folderDisplayName(QUrl::fromLocalFile(QStringLiteral("/a/b"))), QStringLiteral("b"));
    // The folder that holds the Trash's items is the Trash, never "files".
    const QString trash = QStringLiteral("/media/usb/.Trash-") + QString::number(::geteuid());
    EXPECT_EQ(folderDisplayName(QUrl::fromLocalFile(trash + QStringLiteral("/files"))), QStringLiteral("Trash"));
    // Just the "files" folder itself is renamed; a folder inside it keeps its own name.
    EXPECT_EQ(folderDisplayName(QUrl::fromLocalFile(trash + QStringLiteral("/files/Old"))), QStringLiteral("Old"));
    // The bare path component has no friendly name for the root, unlike folderDisplayName above.
    EXPECT_EQ(lastPathComponent(QUrl::fromLocalFile(QStringLiteral("/"))), QStringLiteral("/"));
    EXPECT_EQ(countText(0, QStringLiteral("item"), QStringLiteral("items")), QStringLiteral("0 items"));
    EXPECT_EQ(countText(1, QStringLiteral("item"), QStringLiteral("items")), QStringLiteral("1 item"));
    // Large counts are written without a thousands separator.
    EXPECT_EQ(countText(1000, QStringLiteral("item"), QStringLiteral("items")), QStringLiteral("1000 items"));
}

TEST(ElidedLabel, ALongTextIsCutAndNeverWidensItsWindow)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* label = new ElidedLabel(QString(300, QLatin1Char('x')), &window);
    layout->addWidget(label);
    // Taken before the window is shown, and compared again at the end: cutting the text must not
    // change the minimum either.
    const int before = window.minimumSizeHint().width();
    EXPECT_LT(before, 100);
    window.resize(200, 40);
    window.show();
    // Checked after resize and show, since the label can cut its text to a width only once the
    // layout has given it one.
    EXPECT_TRUE(label->shownText().endsWith(QChar(0x2026)));
    EXPECT_LE(window.minimumSizeHint().width(), before);
}

// What a tooltip shows: Qt renders it as rich text when it looks like markup.
QString shownToolTip(const QString& tip)
{
    // Makes the same choice Qt makes for a tooltip, then reads the rendered document back as plain
    // text. A tip that was escaped properly therefore comes back as the text it was made from.
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

TEST(PlainToolTip, NamesAndPathsShowAsWritten)
{
    // Besides tags, entities and an unclosed heading, the line break matters: rendered as HTML, it
    // would fold into a space unless plainToolTip kept it.
    for (const char* text : {"<b>bold</b>", "a &amp; b", "<h1>Big", "/home/u/<h1>Big/notes", "<i>x</i> &lt; y",
                             "Home\n/home/u/<b>x</b>", "plain name", "two  spaces"}) {
        const QString written = QString::fromUtf8(text);
        EXPECT_EQ(shownToolTip(plainToolTip(written)), written) << text;
    }
    // Text that Qt shows as it is stays exactly that text.
    EXPECT_EQ(plainToolTip(QStringLiteral("Close inspector")), QStringLiteral("Close inspector"));
}

TEST(Fade, ImmediateUnderReduceMotion)
{
    QWidget parent;
    auto* child = new QWidget(&parent);
    parent.show();
    // The last argument asks for no motion, so the end state has to be there when the call
    // returns; nothing here waits.
    Fade::setShown(child, false, 220, QEasingCurve::InOutCubic, true);
    EXPECT_TRUE(child->isHidden());
    EXPECT_FALSE(Fade::isRunning(child));
    Fade::setShown(child, true, 220, QEasingCurve::InOutCubic, true);
    EXPECT_FALSE(child->isHidden());
    EXPECT_EQ(child->graphicsEffect(), nullptr);
}

TEST(Fade, RestartedMidwayEndsInTheLatestTargetFullyOpaque)
{
    QWidget parent;
    auto* child = new QWidget(&parent);
    child->hide();
    parent.show();
    // The targets alternate and the last one, i = 4, is shown. No events are processed between the
    // calls, so each one restarts a fade that has hardly begun.
    for (int i = 0; i < 5; ++i)
        Fade::setShown(child, i % 2 == 0, 220, QEasingCurve::InOutCubic, false);
    EXPECT_TRUE(Fade::isRunning(child));
    ASSERT_TRUE(waitFor([child] { return !Fade::isRunning(child); }));
    EXPECT_FALSE(child->isHidden());
    // Fully opaque means that the effect is gone, not that it stays on the widget at full opacity.
    EXPECT_EQ(child->graphicsEffect(), nullptr);
}

TEST(Fade, AWidgetHiddenWhileItFadesInStaysHidden)
{
    // A page switched away from before its fade-in ends must not come back over the new one.
    QWidget parent;
    auto* child = new QWidget(&parent);
    child->hide();
    parent.show();
    Fade::setShown(child, true, 60, QEasingCurve::OutCubic, false);
    // A fade-in shows the widget at once and then raises its opacity, so there is something to
    // hide midway.
    ASSERT_TRUE(child->isVisible());
    // Hidden directly, not through Fade, so the running fade isn't told of a new target and must
    // not show the widget when it ends.
    child->hide();
    ASSERT_TRUE(waitFor([child] { return !Fade::isRunning(child); }));
    EXPECT_TRUE(child->isHidden());
    EXPECT_EQ(child->graphicsEffect(), nullptr);
}

} // namespace
} // namespace dozi::test
