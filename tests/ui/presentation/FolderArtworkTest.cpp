// The glass folder, the artwork's choice of symbol and geometry, the reference artwork over a
// real appearance store on a temporary database, and the application's pictures. Nothing
// here depends on the desktop's icon theme.
#include "UiTestSupport.h"
#include "support/TempDir.h"

#include "platform/IncreasedContrast.h"
#include "presentation/FolderAppearanceStore.h"
#include "storage/SQLiteStore.h"
#include "ui/kit/SymbolImages.h"
#include "ui/presentation/FolderArt.h"
#include "ui/presentation/FolderArtwork.h"
#include "ui/presentation/FolderReferenceArtwork.h"
#include "ui/presentation/GlassFolderRenderer.h"
#include "ui/presentation/ResourceBundle.h"

#include <QAccessible>
#include <QPainter>

#include <gtest/gtest.h>

namespace dozi {
namespace {

class ContrastPinned : public ::testing::Test {
protected:
    ~ContrastPinned() override { IncreasedContrast::setOverride(std::nullopt); }
};

// The colour at a point of the canvas (168 × 158) when the folder is drawn 1:1.
QColor canvasColour(const GlassFolderImage& glass, QPointF point)
{
    const QImage raster = glass.raster(QSize(168, 158));
    return raster.pixelColor(point.toPoint());
}

bool near(const QColor& a, const QColor& b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

QColor mixWhite(const QColor& base, double alpha)
{
    return QColor::fromRgbF(float(base.redF() * (1 - alpha) + alpha), float(base.greenF() * (1 - alpha) + alpha),
                            float(base.blueF() * (1 - alpha) + alpha));
}

using GlassFolderRendererTest = ContrastPinned;

TEST_F(GlassFolderRendererTest, KeysFollowContrastAndImagesAreShared)
{
    IncreasedContrast::setOverride(false);
    const auto frosted = GlassFolderRenderer::image(QStringLiteral("coral"));
    EXPECT_EQ(frosted->key(), QStringLiteral("coral.frosted"));
    EXPECT_FALSE(frosted->isSolid());
    EXPECT_EQ(GlassFolderRenderer::image(QStringLiteral("coral")), frosted);

    IncreasedContrast::setOverride(true);
    const auto solid = GlassFolderRenderer::image(QStringLiteral("coral"));
    EXPECT_EQ(solid->key(), QStringLiteral("coral.solid"));
    EXPECT_TRUE(solid->isSolid());
    EXPECT_EQ(GlassFolderRenderer::image(QStringLiteral("coral")), solid);
    // An image handed out keeps its variant.
    EXPECT_FALSE(frosted->isSolid());

    IncreasedContrast::setOverride(false);
    const auto ruby = GlassFolderRenderer::image(QStringLiteral("ruby"));
    EXPECT_EQ(ruby->key(), QStringLiteral("ruby.frosted"));
    EXPECT_EQ(ruby->tint(), GlassFolderRenderer::tint(QStringLiteral("teal")));
    EXPECT_NE(ruby, GlassFolderRenderer::image(QStringLiteral("teal")));
}

TEST_F(GlassFolderRendererTest, FrontPanelCentreIsTheBlendOfEachTint)
{
    // The canvas is moved by (4, 3); the front panel is 160 × 88 at (0, 59).
    const QPointF centre(4 + 80, 3 + 59 + 44);
    const struct {
        const char* name;
        QColor tint;
    } colours[] = {
        {"sapphire", QColor::fromRgbF(0.13f, 0.39f, 0.83f)}, {"saffron", QColor::fromRgbF(0.87f, 0.47f, 0.02f)},
        {"coral", QColor::fromRgbF(0.78f, 0.19f, 0.30f)},    {"plum", QColor::fromRgbF(0.40f, 0.29f, 0.83f)},
        {"graphite", QColor::fromRgbF(0.29f, 0.33f, 0.39f)}, {"teal", QColor::fromRgbF(0.04f, 0.46f, 0.49f)},
    };
    for (const auto& colour : colours) {
        const QString name = QString::fromLatin1(colour.name);
        EXPECT_EQ(GlassFolderRenderer::tint(name), colour.tint) << colour.name;
        // The middle stop of the front gradient; the frosted highlight adds white at half
        // of 0.16 there.
        const QColor middle = GlassFolderRenderer::towardWhite(colour.tint, 0.13);
        IncreasedContrast::setOverride(true);
        const QColor solid = canvasColour(*GlassFolderRenderer::image(name), centre);
        EXPECT_TRUE(near(solid, middle)) << colour.name << " solid " << solid.name().toStdString() << " expected "
                                         << middle.name().toStdString();
        IncreasedContrast::setOverride(false);
        const QColor frosted = canvasColour(*GlassFolderRenderer::image(name), centre);
        EXPECT_TRUE(near(frosted, mixWhite(middle, 0.08)))
            << colour.name << " frosted " << frosted.name().toStdString();
    }
}

TEST_F(GlassFolderRendererTest, SolidVariantHasNoHighlightAndALighterTop)
{
    // Near the front panel's lower left the highlight is strongest; near its top the first
    // stop differs (0.43 frosted, 0.28 solid).
    const QPointF lowerLeft(4 + 20, 3 + 59 + 80);
    const QPointF top(4 + 80, 3 + 59 + 4);
    IncreasedContrast::setOverride(true);
    const auto solid = GlassFolderRenderer::image(QStringLiteral("plum"));
    IncreasedContrast::setOverride(false);
    const auto frosted = GlassFolderRenderer::image(QStringLiteral("plum"));
    EXPECT_GT(canvasColour(*frosted, lowerLeft).lightness(), canvasColour(*solid, lowerLeft).lightness() + 8);
    EXPECT_GT(canvasColour(*frosted, top).lightness(), canvasColour(*solid, top).lightness() + 10);
}

TEST(GlassFolderRasters, CacheStaysWithinItsBudget)
{
    const auto glass = GlassFolderRenderer::image(QStringLiteral("sapphire"));
    const QImage first = glass->raster(QSize(120, 113));
    EXPECT_EQ(glass->raster(QSize(120, 113)).constBits(), first.constBits());
    // Continuously changing sizes: never more than the budget.
    for (int side = 700; side < 1000; side += 10)
        glass->raster(QSize(side, side));
    EXPECT_LE(GlassFolderRenderer::rasterBytes(), GlassFolderRenderer::rasterBudgetBytes);
}

FolderInsight insightOf(FileKind dominant, qint64 count = 5)
{
    FolderInsight insight;
    insight.directCount = count;
    insight.counts[dominant] = count;
    insight.counts[FileKind::folder] = count * 4;
    return insight;
}

TEST(FolderArtworkChoice, SymbolTable)
{
    const FolderInsight audio = insightOf(FileKind::audio);
    const struct {
        const char* label;
        std::optional<FolderAppearance> appearance;
        const FolderInsight* insight;
        QString drawn;
    } cases[] = {
        {"symbol over insight", FolderAppearance("teal", QStringLiteral("star.fill"), QStringLiteral("arrow.down.circle")),
         &audio, "star.fill"},
        {"dominant kind over default", FolderAppearance("teal", std::nullopt, QStringLiteral("arrow.down.circle")),
         &audio, "waveform"},
        {"default", FolderAppearance("teal", std::nullopt, QStringLiteral("arrow.down.circle")), nullptr,
         "arrow.down.circle"},
        {"last fallback", FolderAppearance("teal", std::nullopt, std::nullopt), nullptr, "doc.on.doc"},
        {"no appearance", std::nullopt, nullptr, "doc.on.doc"},
        {"empty symbol shows none", FolderAppearance("teal", QString(), QStringLiteral("arrow.down.circle")), &audio,
         ""},
        {"unknown name", FolderAppearance("teal", QStringLiteral("no.such.symbol"), std::nullopt), nullptr,
         "doc.on.doc"},
        {"path-like name", FolderAppearance("teal", QStringLiteral("../../etc/passwd"), std::nullopt), nullptr,
         "doc.on.doc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FolderArtwork::drawnSymbol(FolderArtwork::symbolName(c.appearance, c.insight)), c.drawn) << c.label;
}

TEST(FolderArtworkChoice, GeometryTable)
{
    const FolderInsight fine = insightOf(FileKind::image);
    FolderInsight failed = FolderInsight::failure(QStringLiteral("Could not read"), Date::now());
    const struct {
        double size;
        const FolderInsight* insight;
        double symbolSide;
        bool badges;
        double countPoints;
        double sizePoints;
    } cases[] = {
        {20, &fine, 9, false, 9, 8},     {111, &fine, 22.2, false, 9, 8}, {112, &fine, 22.4, true, 9, 8},
        {112, &failed, 22.4, false, 9, 8}, {112, nullptr, 22.4, false, 9, 8}, {200, &fine, 40, true, 15, 11},
    };
    for (const auto& c : cases) {
        const FolderArtwork::Geometry g = FolderArtwork::geometry(c.size, c.insight);
        EXPECT_NEAR(g.symbolSide, c.symbolSide, 1e-9) << c.size;
        EXPECT_EQ(g.badges, c.badges) << c.size;
        EXPECT_NEAR(g.countPoints, c.countPoints, 1e-9) << c.size;
        EXPECT_NEAR(g.sizePoints, c.sizePoints, 1e-9) << c.size;
        EXPECT_NEAR(g.symbolDrop, 0.16 * c.size, 1e-9);
    }
}

TEST(FolderArtworkView, FrameIsHiddenFromAccessibilityAndBadgesDraw)
{
    const FolderInsight fine = insightOf(FileKind::image, 7);
    FolderArtwork artwork(FileKind::folder, FolderAppearance("coral", std::nullopt, std::nullopt), 180, &fine);
    EXPECT_EQ(artwork.size(), QSize(180, 169));
    EXPECT_TRUE(artwork.showsBadges());
    EXPECT_EQ(artwork.symbol(), QStringLiteral("photo"));
    artwork.show();
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(&artwork);
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->state().invisible);

    // The count badge is white text over the panel: where it stands there is near-white ink
    // that a copy without the insight lacks.
    const QImage withBadges = artwork.grab().toImage();
    FolderArtwork bare(FileKind::folder, FolderAppearance("coral", QStringLiteral("photo"), std::nullopt), 180);
    const QImage without = bare.grab().toImage();
    int whiter = 0;
    for (int y = int(0.43 * 180); y < int(0.43 * 180) + 14; ++y)
        for (int x = int(0.09 * 180); x < int(0.09 * 180) + 40; ++x)
            whiter += QColor(withBadges.pixel(x, y)).lightness() > QColor(without.pixel(x, y)).lightness() + 40;
    EXPECT_GT(whiter, 20);
}

TEST(FolderArtColours, KindsAndAppearancesPickTheirColour)
{
    const struct {
        FileKind kind;
        const char* colour;
    } kinds[] = {{FileKind::folder, "teal"},   {FileKind::image, "saffron"},  {FileKind::document, "sapphire"},
                 {FileKind::video, "coral"},   {FileKind::audio, "coral"},    {FileKind::archive, "plum"},
                 {FileKind::installer, "graphite"}, {FileKind::other, "graphite"}};
    IncreasedContrast::setOverride(false);
    for (const auto& k : kinds)
        EXPECT_EQ(FolderArt::image(k.kind, std::nullopt)->key(), QString::fromLatin1(k.colour) + ".frosted");
    EXPECT_EQ(FolderArt::image(FileKind::image, FolderAppearance("plum", std::nullopt, std::nullopt))->key(),
              QStringLiteral("plum.frosted"));
    IncreasedContrast::setOverride(std::nullopt);
}

class ReferenceArtworkTest : public ::testing::Test {
protected:
    ReferenceArtworkTest()
    {
        Result<std::unique_ptr<SQLiteStore>> store = SQLiteStore::open(dir_.url(QStringLiteral("records.sqlite")));
        EXPECT_TRUE(store.ok());
        appearances_.configure(std::shared_ptr<SQLiteStore>(std::move(store).value()));
        test::makeDir(dir_.file(QStringLiteral("Downloads")));
        test::makeDir(dir_.file(QStringLiteral("Plain")));
    }

    test::TempDir dir_;
    FolderAppearanceStore appearances_;
};

TEST_F(ReferenceArtworkTest, TheNamesDefaultWinsOverTheCallers)
{
    FolderReferenceArtwork downloads(dir_.url(QStringLiteral("Downloads")), 64, QStringLiteral("folder"), &appearances_);
    EXPECT_EQ(downloads.symbol(), QStringLiteral("arrow.down.circle"));
    FolderReferenceArtwork plain(dir_.url(QStringLiteral("Plain")), 64, QStringLiteral("house"), &appearances_);
    EXPECT_EQ(plain.symbol(), QStringLiteral("house"));
    FolderReferenceArtwork bare(dir_.url(QStringLiteral("Plain")), 64, std::nullopt, &appearances_);
    EXPECT_EQ(bare.symbol(), QStringLiteral("doc.on.doc"));
    EXPECT_EQ(bare.size(), QSize(64, 60));
}

TEST_F(ReferenceArtworkTest, AStoreChangeRepaints)
{
    FolderReferenceArtwork plain(dir_.url(QStringLiteral("Plain")), 64, std::nullopt, &appearances_);
    plain.show();
    test::settleEvents();
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } counter;
    plain.installEventFilter(&counter);
    appearances_.set(FolderAppearance("plum", QStringLiteral("star.fill"), std::nullopt), plain.url());
    EXPECT_TRUE(test::waitUntil([&] { return counter.paints > 0; }, 3000));
    EXPECT_EQ(plain.symbol(), QStringLiteral("star.fill"));
    EXPECT_EQ(plain.appearance().color, QStringLiteral("plum"));
}

TEST(ApplicationPictures, MascotShipsAndMissingNamesGiveNothing)
{
    const std::optional<QImage> mascot = ResourceBundle::image(QStringLiteral("Vave_Vadide_Zaruzoduror"));
    ASSERT_TRUE(mascot.has_value());
    EXPECT_GE(std::min(mascot->width(), mascot->height()), 256);
    EXPECT_FALSE(ResourceBundle::image(QStringLiteral("no-such-picture")));
    EXPECT_FALSE(ResourceBundle::image(QString()));
    EXPECT_FALSE(ResourceBundle::image(QStringLiteral("../symbols/folder")));
}

TEST(FolderSymbols, EverySymbolAFolderCanCarryHasAnEntry)
{
    const char* names[] = {
        // Kinds and dominant kinds.
        "folder", "photo", "doc.text", "film", "waveform", "archivebox", "shippingbox", "doc",
        // Default symbols of folder names.
        "music.note", "app", "books.vertical", "gearshape", "pencil.and.outline", "arrow.down.circle", "display",
        "chevron.left.forwardslash.chevron.right", "camera.viewfinder",
        // The appearance sheet's choices.
        "star.fill", "heart.fill", "briefcase.fill", "house.fill", "hammer", "book.fill", "person.2.fill",
        "leaf.fill", "globe",
        // Others the artwork and its callers use.
        "link", "questionmark", "sparkles", "doc.on.doc", "folder.fill"};
    for (const char* name : names)
        EXPECT_TRUE(SymbolImages::isKnown(QString::fromLatin1(name))) << name;
    // Our own pictures load without the theme.
    for (const char* own : {"heart.fill", "briefcase.fill", "hammer", "book.fill", "person.2.fill", "leaf.fill", "globe",
                            "books.vertical", "chevron.left.forwardslash.chevron.right", "folder.fill"}) {
        const QString path = SymbolImages::ownPicture(QString::fromLatin1(own));
        ASSERT_FALSE(path.isEmpty()) << own;
        EXPECT_FALSE(QIcon(path).pixmap(32, 32).isNull()) << own;
    }
}

// A made link ("notes.txt link", "Projects link") says no type by its name: its icon is its
// target's kind's, a folder's for a link to a folder; a plain file of no type keeps the generic one.
TEST(FolderArtIcons, ALinkLooksLikeItsTargetsKind)
{
    const auto entry = [](const char* name, FileKind kind, bool link, bool folder = false) {
        const QString path = QStringLiteral("/nowhere/") + QString::fromUtf8(name);
        return FileEntry(QStringLiteral("1:") + path, QUrl::fromLocalFile(path), QString::fromUtf8(name), folder, false,
                         link, 10, std::nullopt, std::nullopt, kind, FileAvailability::local, {}, true, false,
                         QStringLiteral("1:1"));
    };
    const QImage text = FolderArt::image(entry("notes.txt", FileKind::document, false), 64);
    const QImage generic = FolderArt::image(entry("notes", FileKind::other, false), 64);
    const QImage folder = FolderArt::image(entry("Projects", FileKind::folder, false, true), 64);
    ASSERT_NE(text, generic);
    EXPECT_EQ(FolderArt::image(entry("notes.txt link", FileKind::document, true), 64), text);
    EXPECT_EQ(FolderArt::image(entry("Projects link", FileKind::folder, true), 64), folder);
    EXPECT_EQ(FolderArt::image(entry("notes link", FileKind::other, true), 64), generic);
    EXPECT_EQ(FolderArt::image(entry("notes link", FileKind::document, false), 64), generic);
}

} // namespace
} // namespace dozi
