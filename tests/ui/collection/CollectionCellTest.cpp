/*
 * Checks collection tiles, list rows, section headers and highlights against exact texts, frames
 * and pixels. The plain tests configure an item or cell without a view and hand it times as
 * numbers, while the fixture tests open a folder in a live view and wait for conditions to hold.
 * Paint tests compare a shape drawn in one go with what the cell code paints. The folder
 * appearance store and the contrast and motion overrides are shared by the whole program, so a
 * test that changes them sets them back or off before it ends.
 */
#include "CollectionFixture.h"

#include "common/ByteCount.h"
#include "presentation/FolderAppearanceStore.h"
#include "presentation/FolderInsightCache.h"
#include "state/window/PaneModel.h"
#include "ui/collection/CollectionAppearance.h"
#include "ui/collection/FileCellView.h"
#include "ui/collection/FileCollectionItem.h"
#include "ui/collection/FilePreviewSurface.h"
#include "ui/collection/FileSectionHeader.h"
#include "platform/IncreasedContrast.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTest>

#include <gtest/gtest.h>

namespace dozi::test {
namespace {

// A finished scan that found `count` images and nothing else. With image as the only kind counted,
// it is also the dominant kind, which the symbol test relies on.
FolderInsight insight(qint64 count, qint64 bytes)
{
    FolderInsight value;
    value.directCount = count;
    value.scannedCount = count;
    value.bytes = bytes;
    value.counts[FileKind::image] = count;
    return value;
}

// A grid tile outside a view. The size is set before configure, since the tests read frames right
// after it; an icon size of 120 gives a tile of 178 by 212 points.
std::shared_ptr<FileCollectionItem> tile(const FileEntry& entry, double iconSize)
{
    auto item = std::make_shared<FileCollectionItem>();
    item->size = QSizeF(iconSize + 58, iconSize + 92);
    item->configure(entry, false, iconSize);
    return item;
}

// A small tile writes count and size into its two text lines. At an icon size of 112 the same
// numbers move to badges on the artwork and the lines are hidden.
TEST(CollectionCell, FolderTextsBelowAndAtTheLargeTile)
{
    const FileEntry folder = entryNamed(QStringLiteral("Photos"), true);
    const auto small = tile(folder, 72);
    EXPECT_EQ(small->detail.text, QStringLiteral("Calculating contents…"));
    EXPECT_FALSE(small->detail.hidden);
    EXPECT_TRUE(small->folderCount.hidden);
    small->applyInsight(insight(5, 12'000'000));
    EXPECT_EQ(small->detail.text, QStringLiteral("5 items"));
    EXPECT_EQ(small->modified.text, formattedByteCount(12'000'000));
    EXPECT_EQ(small->detail.toolTip, QStringLiteral("Readable local contents scanned. Hidden files excluded."));
    EXPECT_EQ(small->accessibleLabel, QStringLiteral("Photos, folder, 5 items, ") + formattedByteCount(12'000'000));

    const auto large = tile(folder, 112);
    // One item checks the singular, where the small tile had the plural.
    large->applyInsight(insight(1, 10));
    EXPECT_TRUE(large->detail.hidden);
    EXPECT_TRUE(large->modified.hidden);
    EXPECT_FALSE(large->folderCount.hidden);
    EXPECT_EQ(large->folderCount.text, QStringLiteral("1 item"));
    EXPECT_EQ(large->folderSize.text, formattedByteCount(10));

    // A failed scan: no numbers and no badges.
    large->applyInsight(FolderInsight::failure(QStringLiteral("Permission denied"), Date::now()));
    // The tile showed "1 item" a moment ago, so the empty badge texts also prove that the earlier
    // numbers are cleared.
    EXPECT_EQ(large->detail.text, QStringLiteral("Unavailable"));
    EXPECT_EQ(large->modified.text, QStringLiteral("—"));
    EXPECT_TRUE(large->folderCount.text.isEmpty());
    EXPECT_TRUE(large->folderSize.text.isEmpty());
    EXPECT_EQ(large->detail.toolTip, QStringLiteral("Permission denied Hidden files excluded."));
}

TEST(CollectionCell, FileTexts)
{
    // QDateTime takes this date and time as local, so the instant falls on 4 March wherever the
    // test runs; a fixed count of seconds could fall on another local day.
    const Date modified = Date::fromUnixSeconds(QDateTime(QDate(2026, 3, 4), QTime(10, 0)).toSecsSinceEpoch());
    const auto file = tile(entryNamed("photo.jpg", false, modified, std::nullopt, 2'400'000), 120);
    EXPECT_EQ(file->detail.text, formattedByteCount(2'400'000));
    EXPECT_EQ(file->modified.text, QStringLiteral("Mar 4, 2026"));
    EXPECT_EQ(file->name.toolTip, QStringLiteral("/data/photo.jpg"));
    EXPECT_EQ(file->accessibleLabel, QStringLiteral("photo.jpg, Images, ") + formattedByteCount(2'400'000));
    // A control character in a name is drawn as a symbol, on the tile and on a row; the name is
    // heard as it is.
    const auto broken = tile(entryNamed(QStringLiteral("line\nbreak\tend"), false), 120);
    // The line feed becomes U+23CE and the tab U+21E5, which keeps the name on a single line.
    EXPECT_EQ(broken->name.lines, QStringList{QStringLiteral("line\u23CEbreak\u21E5end")});
    EXPECT_TRUE(broken->accessibleLabel.startsWith(QStringLiteral("line\nbreak\tend, ")));
    FileCollectionItem row;
    row.size = QSizeF(600, 42);
    row.configure(entryNamed(QStringLiteral("a\rb\x1b"), false), true, 120);
    // A carriage return gets the same sign as a line feed. Escape gets its control picture, found
    // by adding the code to 0x2400: 0x2400 + 0x1B = 0x241B.
    EXPECT_EQ(row.name.lines, QStringList{QStringLiteral("a\u23CEb\u241B")});
    const auto remote = tile(entryNamed("far.pdf", false, std::nullopt, std::nullopt, 5, FileAvailability::notDownloaded), 120);
    // The entry has a size of 5 bytes, yet its availability is shown in place of the size.
    EXPECT_EQ(remote->detail.text, QStringLiteral("Not downloaded"));
    EXPECT_TRUE(remote->modified.text.isEmpty());
}

TEST(CollectionCell, TileFramesAt120)
{
    const auto file = tile(entryNamed("a.txt"), 120);
    // The tile is 178 points wide: the surface keeps 12 at both sides (178 - 24 = 154), the icon
    // is centred at (178 - 120) / 2 = 29, and the texts keep 8 at both sides (178 - 16 = 162).
    EXPECT_EQ(file->previewSurface.frame, QRectF(12, 12, 154, 120));
    EXPECT_FALSE(file->previewSurface.hidden);
    EXPECT_EQ(file->icon.frame, QRectF(29, 14, 120, 114));
    EXPECT_EQ(file->name.frame, QRectF(8, 136, 162, 34));
    EXPECT_EQ(file->detail.frame, QRectF(8, 173, 162, 16));
    EXPECT_EQ(file->modified.frame, QRectF(8, 192, 162, 14));
    EXPECT_TRUE(file->symbol.name.isEmpty());

    const auto folder = tile(entryNamed("Stuff", true), 120);
    EXPECT_TRUE(folder->previewSurface.hidden);
    EXPECT_DOUBLE_EQ(folder->icon.frame.height(), 0.94 * 120);
    EXPECT_DOUBLE_EQ(folder->icon.frame.y(), 212 - 84 - 0.94 * 120);
    // Badges: the count near the artwork's top, the size near its bottom (1 point shadow down).
    EXPECT_DOUBLE_EQ(folder->folderCount.frame.x(), 29 + 0.09 * 120);
    // The size badge ends 0.08 * 120 = 9.6 points above the line the artwork stands on, at 118.4.
    EXPECT_DOUBLE_EQ(folder->folderSize.frame.bottom(), 212 - 84 - 0.08 * 120);
    EXPECT_DOUBLE_EQ(folder->symbol.frame.width(), 24);
}

TEST(CollectionCell, RowsNarrowAndWide)
{
    // The two widths lie on either side of the switch. A row of 420 is narrow and gives the name
    // 420 - 72 = 348 points; a row of 421 shows detail and date as well, which leaves the name 421
    // - 284 = 137.
    for (const double width : {420.0, 421.0}) {
        FileCollectionItem row;
        row.size = QSizeF(width, 42);
        row.configure(entryNamed("a.txt"), true, 120);
        const bool wide = width > 420;
        EXPECT_EQ(row.detail.hidden, !wide);
        EXPECT_EQ(row.modified.hidden, !wide);
        EXPECT_DOUBLE_EQ(row.name.frame.width(), wide ? width - 284 : width - 72);
        EXPECT_EQ(row.icon.frame, QRectF(6, 5, 36, 32));
        EXPECT_TRUE(row.previewSurface.hidden);
        if (wide) {
            EXPECT_EQ(row.detail.frame, QRectF(width - 206, 12, 92, 18));
        }
    }
    FileCollectionItem tiny;
    tiny.size = QSizeF(100, 36);
    tiny.configure(entryNamed("a.txt"), true, 120);
    // The narrow rule would give 100 - 72 = 28 points; the name does not shrink below 80.
    EXPECT_DOUBLE_EQ(tiny.name.frame.width(), 80);
}

TEST(CollectionCell, SymbolRules)
{
    FolderAppearanceStore& store = FolderAppearanceStore::shared();
    const FileEntry chosen = entryNamed(QStringLiteral("Chosen"), true);
    const FileEntry plain = entryNamed(QStringLiteral("Plain"), true);
    // Stored before the tile is made, because the symbol is read straight after configure.
    store.set(FolderAppearance(QStringLiteral("coral"), QStringLiteral("star"), std::nullopt), chosen.url());
    const auto kept = tile(chosen, 120);
    EXPECT_EQ(kept->symbol.name, QStringLiteral("star"));
    // Three images would give the photo symbol, as they do for the plain folder below; the star
    // chosen by hand has to win.
    kept->applyInsight(insight(3, 3));
    EXPECT_EQ(kept->symbol.name, QStringLiteral("star"));

    const auto dominant = tile(plain, 120);
    // Without a chosen symbol and before an insight, the folder shows the general one.
    EXPECT_EQ(dominant->symbol.name, QStringLiteral("doc.on.doc"));
    dominant->applyInsight(insight(3, 3));
    EXPECT_EQ(dominant->symbol.name, QStringLiteral("photo"));
    // A folder whose name gives a default symbol shows it until an insight says more.
    EXPECT_EQ(tile(entryNamed(QStringLiteral("Music"), true), 120)->symbol.name,
              FolderAppearance::standardForName(u"Music").defaultSymbol.value_or(QStringLiteral("doc.on.doc")));
    // Takes the chosen look out again; the store outlives this test, and a later one using the
    // same folder would find the star.
    store.set(std::nullopt, chosen.url());
}

TEST(CollectionCell, ALateResultForAnEarlierEntryChangesNothing)
{
    TempDir temp;
    makeDir(temp.file(QStringLiteral("Slow")));
    writeFile(temp.file(QStringLiteral("Slow/one.png")), "x");
    // A folder that exists on disk, unlike the entries made by name alone, so that a scan has one
    // file to find.
    const FileEntry folder(QStringLiteral("9:slow"), temp.url(QStringLiteral("Slow")), QStringLiteral("Slow"), true, false,
                           false, 0, Date::now(), std::nullopt, FileKind::folder, FileAvailability::local, {}, true, false);
    const auto item = tile(folder, 72);
    // Reused for a file before the folder's scan comes back.
    item->configure(entryNamed("b.txt", false, std::nullopt, std::nullopt, 42), false, 72);
    bool scanned = false;
    // The test's own request for the same folder tells when the scan is over. The extra round of
    // events after it gives other pending callbacks a chance to run before the tile is checked.
    FolderInsightCache::shared().request(folder, [&](const FolderInsight&) { scanned = true; });
    ASSERT_TRUE(waitFor([&] { return scanned; }));
    QCoreApplication::processEvents();
    // A late result written to the reused tile would show here as an item count in place of the 42
    // bytes.
    EXPECT_EQ(item->detail.text, formattedByteCount(42));
    EXPECT_EQ(item->currentEntry->name, QStringLiteral("b.txt"));
}

TEST(CollectionCell, SectionHeaderTexts)
{
    // The rows below refer to these entries by their index, so a new entry belongs at the end,
    // with its index added to the list.
    const std::vector<FileEntry> entries{
        entryNamed("A", true),
        entryNamed("B", true),
        entryNamed("C", true),
        entryNamed("big.bin", false, std::nullopt, std::nullopt, 10'000'000),
        entryNamed("small.txt", false, std::nullopt, std::nullopt, 2'000'000),
        entryNamed("Tool.app", false, std::nullopt, std::nullopt, 7'000'000, FileAvailability::local, true),
        entryNamed("cloud.pdf", false, std::nullopt, std::nullopt, 9'000'000, FileAvailability::notDownloaded),
    };
    const EntryList list(std::make_shared<const FolderEntries>(entries), {0, 1, 2, 3, 4, 5, 6});
    // Sections holding only folders, or nothing, are counted as physical folders. For a mixed
    // section, items counts every entry but the bytes cover only some: of indices 0, 3, 4, 5 and
    // 6, big.bin and small.txt give 10,000,000 + 2,000,000 = 12,000,000, while the folder,
    // Tool.app and the file that is not downloaded add nothing.
    const struct {
        std::vector<uint32_t> items;
        QString detail;
    } rows[] = {
        {{0, 1, 2}, QStringLiteral("3 physical folders")},
        {{}, QStringLiteral("0 physical folders")},
        {{0, 3, 4, 5, 6}, QStringLiteral("5 items · ") + formattedByteCount(12'000'000) + QStringLiteral(" local files")},
        {{4}, QStringLiteral("1 item · ") + formattedByteCount(2'000'000) + QStringLiteral(" local files")},
    };
    for (const auto& row : rows) {
        FileSectionHeader header;
        header.configure(QStringLiteral("Title"), list, row.items);
        EXPECT_EQ(header.detail(), row.detail);
    }
    FileSectionHeader header;
    header.layout(600);
    EXPECT_EQ(header.titleFrame(), QRectF(16, 15, 210, 20));
    // The detail begins 4 points after the title, which ends at 16 + 210 = 226, and runs to 16
    // points before the right edge: 230 + 354 = 584.
    EXPECT_EQ(header.detailFrame(), QRectF(230, 16, 354, 18));
}

TEST(CollectionCell, HighlightTable)
{
    const QColor accent = CollectionAppearance::color(NativeColor::accent, false);
    // A negative fillAlpha leaves the strength unchecked; that row, hovered only, is compared with
    // the hover colour as a whole. The last two rows differ in `folder` alone: at rest a file
    // keeps a fill of 0.30 and a folder has none.
    const struct {
        bool selected, hovered, pressed, folder;
        double fillAlpha;
        bool accentFill;
        bool stroke;
    } rows[] = {
        {true, false, true, false, 0.29, true, true},
        {true, true, false, false, 0.20, true, true},
        {false, true, true, false, 0.12, true, true},
        {false, true, false, false, -1, false, true},
        {false, false, false, true, 0, false, false},
        {false, false, false, false, 0.30, false, false},
    };
    for (const auto& row : rows) {
        const auto highlight = FileCellView::target(row.selected, row.hovered, row.pressed, row.folder, false, false);
        if (row.fillAlpha >= 0) {
            // The tolerance is slightly more than one step of an 8-bit alpha, 1 / 255 or about
            // 0.004.
            EXPECT_NEAR(highlight.fill.alphaF(), row.fillAlpha, 0.005);
        }
        if (row.accentFill) {
            // rgb() ignores the alpha, so this checks the colour and the check above its strength.
            EXPECT_EQ(highlight.fill.rgb(), accent.rgb());
        }
        if (row.hovered && !row.pressed && !row.selected) {
            EXPECT_EQ(highlight.fill, CollectionAppearance::color(NativeColor::hover, false));
        }
        EXPECT_EQ(highlight.stroke.alpha() > 0, row.stroke);
        if (row.selected) {
            EXPECT_NEAR(highlight.stroke.alphaF(), 0.72, 0.005);
        }
        EXPECT_DOUBLE_EQ(highlight.lineWidth, 0.75);
    }
    // With both trailing flags on, the line is twice as wide as in the table, 1.5 in place of
    // 0.75.
    EXPECT_DOUBLE_EQ(FileCellView::target(true, false, false, false, true, true).lineWidth, 1.5);
    EXPECT_DOUBLE_EQ(FilePreviewSurface::borderWidth(true), 1.0);
    EXPECT_DOUBLE_EQ(FilePreviewSurface::borderWidth(false), 0.5);
}

TEST(CollectionCell, IncreasedContrastAndReduceMotionFollowTheirSettings)
{
    IncreasedContrast::setOverride(true);
    FileCellView cell;
    cell.selected = true;
    // A duration of 0 puts the highlight at its target at once, so asking at the same instant
    // already gives the final width.
    cell.updateHighlight(0, false, 10);
    EXPECT_DOUBLE_EQ(cell.current(10).lineWidth, 1.5);
    IncreasedContrast::setOverride(false);

    cell.selected = false;
    // The fade runs from 10 to 10.08: at 10.04 it is halfway, at 10.09 it is over.
    cell.updateHighlight(0.08, false, 10);
    EXPECT_TRUE(cell.animating(10.04));
    EXPECT_FALSE(cell.animating(10.09));
    CollectionAppearance::setReduceMotionOverride(true);
    cell.selected = true;
    // The same duration as before, but with reduced motion the cell is already at rest 0.01
    // seconds after the start.
    cell.updateHighlight(0.08, false, 20);
    EXPECT_FALSE(cell.animating(20.01));
    auto item = tile(entryNamed("a.txt"), 120);
    item->applyImage(QImage(8, 8, QImage::Format_ARGB32));
    // Under reduced motion the new picture replaces the old one outright; a fade would keep the
    // old one in fadingOut, as the last check shows.
    EXPECT_TRUE(item->icon.fadingOut.isNull());
    CollectionAppearance::setReduceMotionOverride(std::nullopt);
    item->applyImage(QImage(8, 8, QImage::Format_ARGB32));
    EXPECT_FALSE(item->icon.fadingOut.isNull());
}

// Notes when the viewport is painted, on the clock that the fades use, so that a paint time and a
// fade's end can be compared directly.
struct CollectionThumbnailTest : CollectionFixture {
    // Seconds on the view's clock of the viewport's latest paint.
    double lastPaint = -1;
    // Owns the event filter. It is held as a plain QObject because its type is local to
    // watchPaints.
    std::unique_ptr<QObject> paintWatch;

    void watchPaints()
    {
        struct Watch : QObject {
            CollectionThumbnailTest* test;
            bool eventFilter(QObject*, QEvent* event) override
            {
                // The time is taken as the event arrives, before the viewport has painted.
                if (event->type() == QEvent::Paint)
                    test->lastPaint = test->view()->now();
                // False passes the event on; true would swallow the paint.
                return false;
            }
        };
        auto watch = std::make_unique<Watch>();
        watch->test = this;
        view()->viewport()->installEventFilter(watch.get());
        paintWatch = std::move(watch);
    }
    ~CollectionThumbnailTest() override
    {
        // This body runs before the members and the fixture are destroyed, so the filter comes off
        // the viewport before it is deleted.
        if (collection && paintWatch)
            view()->viewport()->removeEventFilter(paintWatch.get());
    }
};

TEST_F(CollectionThumbnailTest, AnArrivingThumbnailIsPaintedWhollyWithoutHover)
{
    open({QStringLiteral("note.txt")});
    QImage red(64, 64, QImage::Format_RGB32);
    red.fill(QColor(220, 30, 30));
    ASSERT_TRUE(red.save(root + QStringLiteral("/red.png")));
    // The picture was saved after the folder had been opened, so the pane is told to read the
    // folder again.
    pane()->refresh();
    ASSERT_TRUE(waitFor([&] { return flatOf(QStringLiteral("red.png")) >= 0; }));
    settleView();
    // Started only once the view has settled, which keeps the paints of the opening out of the
    // record.
    watchPaints();
    const IndexPath path = view()->collectionLayout().pathOf(flatOf(QStringLiteral("red.png")));
    std::shared_ptr<FileCollectionItem> item;
    ASSERT_TRUE(waitFor([&] {
        item = view()->visibleItem(path);
        // A centre with red above 200 tells the thumbnail, filled with 220, from the generic
        // picture shown before it.
        return item && !item->icon.image.isNull() && item->icon.image.pixelColor(item->icon.image.rect().center()).red() > 200;
    }));
    // Nothing hovers or scrolls: the fade alone must paint its last frame.
    EXPECT_TRUE(waitFor([&] {
        // Both halves are needed: a view that stopped asking for paints just before the fade's end
        // would no longer be animating, yet would leave a mixed picture on screen.
        return !item->animating(view()->now()) && lastPaint >= item->icon.fadeStart + FileCollectionItem::fadeDuration;
    }, std::chrono::seconds(3)))
        << "last paint " << lastPaint << ", fade from " << item->icon.fadeStart;

    // What that frame shows is the thumbnail itself, at full strength. A folder re-read under load
    // can lay the items out again, so the tile is looked up anew rather than trusted to stay put.
    ASSERT_TRUE(waitFor([&] {
        item = view()->visibleItem(path);
        return item && item->currentEntry && item->currentEntry->name == QStringLiteral("red.png")
            && !item->animating(view()->now());
    }));
    QImage shot(view()->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    // Starting from transparent, an alpha of 255 at the centre can come only from the tile itself.
    shot.fill(Qt::transparent);
    {
        // The inner block ends the painter before the picture is read.
        QPainter painter(&shot);
        item->paint(painter, view()->viewportRect(flatOf(QStringLiteral("red.png"))).topLeft(), false, view()->now());
    }
    // The icon's frame is relative to the tile, so it is moved by the tile's place in the viewport
    // to find the same pixel in the picture.
    const QColor centre =
        shot.pixelColor(item->icon.frame.translated(view()->viewportRect(flatOf(QStringLiteral("red.png"))).topLeft()).center().toPoint());
    EXPECT_NEAR(centre.red(), 220, 3);
    EXPECT_NEAR(centre.green(), 30, 3);
    EXPECT_EQ(centre.alpha(), 255);
}

// A light canvas of the size in points at the pixel ratio.
QImage canvas(QSize points, qreal ratio)
{
    // 340 by 140 points at ratio 2 make 680 by 280 pixels; with the ratio set on the image, the
    // painter still works in points.
    QImage image(points * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    // An opaque ground turns a difference in a shape's alpha into one of colour, which is what
    // worstDifference compares.
    image.fill(QColor(250, 250, 248));
    return image;
}

// The largest difference of one colour channel between two pictures of one size.
int worstDifference(const QImage& one, const QImage& other)
{
    int worst = 0;
    // Walks device pixels within the bounds of `one`, so `other` must not be smaller. The alpha is
    // not compared. For example (220, 30, 30) against (218, 31, 30) gives 2.
    for (int y = 0; y < one.height(); ++y) {
        for (int x = 0; x < one.width(); ++x) {
            const QRgb a = one.pixel(x, y);
            const QRgb b = other.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
        }
    }
    return worst;
}

// A highlight is drawn in bands of rows, and at rest copied from a cached picture: either way
// it must look as the rounded shape filled and stroked at once, wherever the row is and at any
// pixel ratio, from the first paint and the next.
TEST(CollectionCell, AHighlightLooksAsItsShapeDrawnAtOnce)
{
    struct Case {
        bool selected;
        bool hovered;
        qreal ratio;
        QPointF at;
        bool fading = false;
    };
    // Covers both ratios, whole and fractional positions, and highlights at rest and on the move.
    // At (3.5, 5.25) the edges fall between pixels, where a seam between two bands would show.
    for (const Case& c : {Case{true, false, 1, {0, 0}}, Case{false, false, 1, {16, 42}},
                          Case{false, true, 2, {16, 84}}, Case{true, false, 2, {3, 5}},
                          Case{true, false, 1, {3.5, 5.25}}, Case{true, false, 1, {0, 0}, true},
                          Case{true, false, 2, {16, 42}, true}}) {
        FileCellView cell;
        // Settles the cell in its plain state, so that the update after the flags change has
        // something to fade from.
        cell.updateHighlight(0, false, 10);
        cell.selected = c.selected;
        cell.hovered = c.hovered;
        // A fading highlight is shown halfway.
        cell.updateHighlight(c.fading ? 0.08 : 0, false, 10);
        const double now = c.fading ? 10.04 : 10;
        // Guards the premise of the case: a fading one must really be under way at 10.04, and a
        // resting one must not be.
        ASSERT_EQ(cell.animating(now), c.fading);
        const FileCellView::Highlight shown = cell.current(now);
        const QRectF bounds(c.at, QSizeF(300, 42));
        // 0 draws the reference in one go, 1 calls the band painter directly, and 2 goes through
        // the cell's own paint. All three use the highlight of the same instant.
        const auto shot = [&](int how) {
            QImage image = canvas(QSize(340, 140), c.ratio);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            if (how == 0) {
                QPainterPath path;
                // The shape lies 1 point inside the bounds, so 300 by 42 becomes 298 by 40. The
                // inset and the radius of 9 have to match what paintShape draws.
                path.addRoundedRect(bounds.adjusted(1, 1, -1, -1), 9, 9);
                painter.fillPath(path, shown.fill);
                if (shown.stroke.alpha() > 0)
                    painter.strokePath(path, QPen(shown.stroke, shown.lineWidth));
            } else if (how == 1) {
                FileCellView::paintShape(painter, bounds, shown);
            } else {
                cell.paint(painter, bounds, now);
            }
            return image;
        };
        const QImage whole = shot(0);
        // The cell is painted twice, so that a picture kept from the first paint is compared as
        // well.
        for (int how : {1, 2, 2}) {
            const QImage drawn = shot(how);
            const int worst = worstDifference(whole, drawn);
            // Rounding apart (a cached picture is composed once more): a few levels of 255 at most.
            EXPECT_LE(worst, how == 1 ? 2 : 4) << (how == 1 ? "in bands" : "cached") << ", selected " << c.selected << ", ratio "
                                << c.ratio << ", at " << c.at.x() << "," << c.at.y() << ", fading " << c.fading;
        }
    }
}

// The tile behind an icon is copied from a cached picture in bands of rows: it must look as the
// rounded rectangle drawn directly, tall enough to take several bands and off the pixel grid.
TEST(CollectionCell, APreviewSurfaceLooksAsItsShapeDrawnAtOnce)
{
    struct Case {
        qreal ratio;
        QPointF at;
        bool dark;
    };
    // Light and dark each appear at both ratios; the dark cases lie off the pixel grid.
    for (const Case& c : {Case{1, {0, 0}, false}, Case{1, {3.5, 5.25}, true}, Case{2, {16, 42}, false},
                          Case{2, {7.25, 0.5}, true}}) {
        FilePreviewSurface surface;
        surface.frame = QRectF(c.at, QSizeF(96, 150));
        const auto shot = [&](bool direct) {
            QImage image = canvas(QSize(140, 220), c.ratio);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            if (direct) {
                QColor fill = CollectionAppearance::color(NativeColor::cardElevated, c.dark);
                // The two alpha factors and the radius of 8 repeat the surface's look, so a change
                // to that look has to be made here too.
                fill.setAlphaF(fill.alphaF() * 0.86f);
                QColor border = CollectionAppearance::color(NativeColor::border, c.dark);
                border.setAlphaF(border.alphaF() * 0.65f);
                // Asks for the contrast setting in force, so the reference follows whichever
                // border width the surface uses.
                const double width = FilePreviewSurface::borderWidth(CollectionAppearance::increasedContrast());
                painter.setPen(QPen(border, width));
                painter.setBrush(fill);
                // A pen is centred on its path. Moving the path in by half the width, 0.25 for a
                // border of 0.5, keeps the whole border inside the frame.
                painter.drawRoundedRect(surface.frame.adjusted(width / 2, width / 2, -width / 2, -width / 2), 8, 8);
            } else {
                surface.paint(painter, c.dark);
            }
            return image;
        };
        const QImage whole = shot(true);
        // The second pass repeats the drawing once the first has had the chance to fill the cache.
        for (int pass = 0; pass < 2; ++pass) {
            const QImage drawn = shot(false);
            const int worst = worstDifference(whole, drawn);
            EXPECT_LE(worst, 4) << "ratio " << c.ratio << ", at " << c.at.x() << "," << c.at.y() << ", dark " << c.dark
                                << ", pass " << pass;
        }
    }
}

// The regions of the viewport's paints, in order.
struct CollectionRepaintTest : CollectionFixture {
    // One region for each paint since the last clear; the front is the first frame after the step
    // under test.
    std::vector<QRegion> painted;
    std::unique_ptr<QObject> paintWatch;

    void watchPaints()
    {
        struct Watch : QObject {
            CollectionRepaintTest* test;
            bool eventFilter(QObject*, QEvent* event) override
            {
                // A Paint event is a QPaintEvent, which makes the cast valid.
                if (event->type() == QEvent::Paint)
                    test->painted.push_back(static_cast<QPaintEvent*>(event)->region());
                return false;
            }
        };
        auto watch = std::make_unique<Watch>();
        watch->test = this;
        view()->viewport()->installEventFilter(watch.get());
        paintWatch = std::move(watch);
    }
    // True when no item on show is fading. An index without a visible item counts as still.
    bool still() const
    {
        for (int flat = 0; flat < view()->collectionLayout().totalItems(); ++flat)
            if (const auto item = view()->visibleItem(view()->collectionLayout().pathOf(flat));
                item && item->animating(view()->now()))
                return false;
        return true;
    }
    ~CollectionRepaintTest() override
    {
        if (collection && paintWatch)
            view()->viewport()->removeEventFilter(paintWatch.get());
    }
};

// A long list must not repaint every row for a step: the frame that shows it paints the two
// rows whose highlight changed, nothing else; a step that scrolls paints the view.
TEST_F(CollectionRepaintTest, AnArrowStepRepaintsTheRowsItChanged)
{
    // Numbers padded to two digits make the order by name the order by number. Forty rows are
    // meant to be more than the viewport holds, so that the End key has to scroll.
    QStringList names;
    for (int i = 0; i < 40; ++i)
        names << QStringLiteral("file-%1.txt").arg(i, 2, 10, QLatin1Char('0'));
    open(names);
    FolderViewPreferences preferences = pane()->preferences();
    preferences.view = BrowserViewMode::list;
    // Without groups there are no headers between the rows, so nothing but rows 1 and 2 belongs to
    // the step.
    preferences.grouping = FileGrouping::none;
    pane()->setPreferences(preferences);
    settleView();
    view()->setFocus();
    // Home selects row 0 and Down row 1, so the recorded Down goes from 1 to 2.
    QTest::keyClick(view(), Qt::Key_Home);
    QTest::keyClick(view(), Qt::Key_Down);
    // The fade of this first step has to be over before recording starts, or its paints would be
    // taken for those of the next.
    ASSERT_TRUE(waitFor([&] { return still(); }));
    settleView();
    watchPaints();
    QTest::keyClick(view(), Qt::Key_Down);
    ASSERT_EQ(view()->selection().current, 2);
    ASSERT_TRUE(waitFor([&] { return !painted.empty(); }));
    const QRegion rows = QRegion(view()->viewportRect(1)) + view()->viewportRect(2);
    // Whatever is left after taking the two rows away was painted without need.
    EXPECT_TRUE((painted.front() - rows).isEmpty())
        << "painted beyond the two rows: " << (painted.front() - rows).boundingRect().height() << " px high";
    // An empty region would pass the check above, so the new row must have been painted too.
    EXPECT_FALSE((painted.front() & view()->viewportRect(2)).isEmpty());

    painted.clear();
    QTest::keyClick(view(), Qt::Key_End);
    ASSERT_TRUE(waitFor([&] { return !painted.empty(); }));
    // Subtracted the other way round: no part of the viewport may be left out of the first frame.
    EXPECT_TRUE((QRegion(view()->viewport()->rect()) - painted.front()).isEmpty()) << "a scroll paints the view";
}

TEST(CollectionCell, AFadeHalfwayIsAsOpaqueAsItsEnds)
{
    auto item = tile(entryNamed("a.png"), 120);
    // A fixed clock starts the fade at exactly 5.0, so a paint at 5.0 plus half the duration is
    // halfway.
    item->clock = [] { return 5.0; };
    QImage first(32, 32, QImage::Format_ARGB32_Premultiplied);
    first.fill(QColor(0, 0, 255));
    QImage second(32, 32, QImage::Format_ARGB32_Premultiplied);
    second.fill(QColor(255, 0, 0));
    // The first image goes in without a fade. The override is then set to false, not lifted, so
    // the second one fades whatever the platform's own setting is.
    CollectionAppearance::setReduceMotionOverride(true);
    item->applyImage(first);
    CollectionAppearance::setReduceMotionOverride(false);
    item->applyImage(second);
    QImage shot(item->size.toSize(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::transparent);
    {
        QPainter painter(&shot);
        item->paint(painter, QPointF(0, 0), false, 5.0 + FileCollectionItem::fadeDuration / 2);
    }
    const QColor centre = shot.pixelColor(item->icon.frame.center().toPoint());
    // Drawing both pictures at half strength one over the other would reach only 0.5 + 0.5 * 0.5 =
    // 0.75, an alpha of about 191, and the tile would flicker in mid-fade.
    EXPECT_EQ(centre.alpha(), 255);
    // Halfway, red and blue each give half of 255, about 128.
    EXPECT_NEAR(centre.red(), 128, 8);
    EXPECT_NEAR(centre.blue(), 128, 8);
    CollectionAppearance::setReduceMotionOverride(std::nullopt);
}

TEST(CollectionCell, AnUnchangedItemLaidOutAgainKeepsItsThumbnail)
{
    const Date modified = Date::fromUnixSeconds(1'700'000'000);
    const FileEntry entry = entryNamed("photo.png", false, modified);
    auto item = tile(entry, 120);
    QImage red(32, 32, QImage::Format_RGB32);
    red.fill(QColor(220, 30, 30));
    item->applyImage(red);

    // The same entry, form and icon size as before, as happens when a folder is read again.
    item->configure(entry, false, 120);
    EXPECT_EQ(item->icon.image, red) << "a re-read folder showed the generic icon in place of the thumbnail";

    // A changed file, another size or the list form start again from the generic picture.
    item->configure(entryNamed("photo.png", false, Date::fromUnixSeconds(1'700'000'100)), false, 120);
    EXPECT_NE(item->icon.image, red);
    // The thumbnail is put back, so that the next call differs from the last one only in asking
    // for a row.
    item->applyImage(red);
    item->configure(entryNamed("photo.png", false, Date::fromUnixSeconds(1'700'000'100)), true, 120);
    EXPECT_NE(item->icon.image, red);
}

struct CollectionAccessibilityTest : CollectionFixture {};

TEST_F(CollectionAccessibilityTest, ItemsAreButtonsOfTheList)
{
    // The trailing slash asks the fixture for a folder; the other name becomes a file.
    open({QStringLiteral("Sub/"), QStringLiteral("note.txt")});
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("Files in Folder"));
    ASSERT_EQ(list->childCount(), 2);
    const int noteIndex = flatOf(QStringLiteral("note.txt"));
    QAccessibleInterface* note = list->child(noteIndex);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->role(), QAccessible::Button);
    EXPECT_EQ(note->text(QAccessible::Name), QStringLiteral("note.txt, Documents, ") + formattedByteCount(8));
    EXPECT_EQ(note->text(QAccessible::Description), root + QStringLiteral("/note.txt"));
    EXPECT_FALSE(note->state().selected);
    const QRect onScreen = note->rect();
    // Accessibility works in screen coordinates, so the tile's place is mapped from the viewport;
    // childAt then has to lead from that place back to the same item.
    EXPECT_EQ(onScreen.topLeft(), view()->viewport()->mapToGlobal(view()->viewportRect(noteIndex).topLeft()));
    EXPECT_EQ(list->childAt(onScreen.center().x(), onScreen.center().y()), note);

    // With just two entries on display, the note is the second if it is not the first.
    pane()->setSelection({pane()->displayedEntries()[size_t(pane()->displayedEntries()[0].name == "note.txt" ? 0 : 1)].id()});
    settleView();
    // The interface was fetched before the selection changed, so its state must be read anew on
    // each call.
    EXPECT_TRUE(note->state().selected);

    // Pressing the folder opens it: the pane shows its (empty) contents.
    QAccessibleInterface* sub = list->child(flatOf(QStringLiteral("Sub")));
    sub->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(waitFor([&] { return pane()->location() == QUrl::fromLocalFile(root + QStringLiteral("/Sub")); }));
}

} // namespace
} // namespace dozi::test
