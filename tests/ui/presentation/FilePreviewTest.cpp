// The preview tile over the real thumbnail cache (PNG fixtures decoded by the real generator),
// the real insight cache over temporary folders and a real appearance store. Generations and
// walks are held at a gate so that answers can be made to arrive late; the gate only decides
// when the real work runs.
#include "UiTestSupport.h"
#include "support/TempDir.h"

#include "listing/DirectoryService.h"
#include "platform/ReduceMotion.h"
#include "presentation/FolderAppearanceStore.h"
#include "presentation/FolderInsightCache.h"
#include "presentation/FolderInsightScanner.h"
#include "presentation/ThumbnailCache.h"
#include "presentation/ThumbnailGenerator.h"
#include "storage/SQLiteStore.h"
#include "ui/presentation/FilePreview.h"
#include "ui/presentation/GlassFolderRenderer.h"

#include <QFile>
#include <QPromise>
#include <QSemaphore>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace dozi {
namespace {

using test::waitUntil;

// Decodes with the real generator, but only once the test opens the gate for that path.
class GatedGenerator : public ThumbnailGenerator {
public:
    QFuture<QImage> generate(const QUrl& url, int pixels) override
    {
        auto promise = std::make_shared<QPromise<QImage>>();
        promise->start();
        held_[url.toLocalFile()].push_back({promise, pixels});
        return promise->future();
    }

    bool holds(const QString& path) const { return held_.count(path) && !held_.at(path).empty(); }

    void release(const QString& path)
    {
        for (auto& [promise, pixels] : held_[path]) {
            promise->addResult(ThumbnailGenerator::thumbnail(QFile::encodeName(path), pixels));
            promise->finish();
        }
        held_[path].clear();
    }

private:
    struct Held {
        std::shared_ptr<QPromise<QImage>> promise;
        int pixels;
    };
    std::map<QString, std::vector<Held>> held_;
};

class FilePreviewTest : public ::testing::Test {
protected:
    FilePreviewTest() : thumbnails_(generator_), insights_(scanner_)
    {
        Result<std::unique_ptr<SQLiteStore>> store = SQLiteStore::open(dir_.url(QStringLiteral("records.sqlite")));
        EXPECT_TRUE(store.ok());
        appearances_.configure(std::shared_ptr<SQLiteStore>(std::move(store).value()));
        ReduceMotion::setOverride(true);
    }
    ~FilePreviewTest() override
    {
        for (const QString& path : {red_, blue_})
            generator_.release(path);
        for (QSemaphore* gate : {&slowGate_})
            gate->release(100);
        ReduceMotion::setOverride(std::nullopt);
    }

    QString picture(const QString& name, Qt::GlobalColor colour)
    {
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = dir_.file(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }

    FileEntry entryAt(const QString& path)
    {
        Result<FileEntry> entry = DirectoryService::entry(QUrl::fromLocalFile(path));
        EXPECT_TRUE(entry.ok());
        return *entry;
    }

    FileEntry folderWith(const QString& name, int files)
    {
        test::makeDir(dir_.file(name));
        for (int i = 0; i < files; ++i)
            test::writeFile(dir_.file(name + QStringLiteral("/f%1.txt").arg(i)), "x");
        return entryAt(dir_.file(name));
    }

    std::unique_ptr<FilePreview> preview(const FileEntry& entry, double size = 180)
    {
        auto made = std::make_unique<FilePreview>(entry, size, thumbnails_, insights_, appearances_);
        made->show();
        return made;
    }

    static QColor shownColour(FilePreview& preview)
    {
        const QImage grabbed = preview.grab().toImage();
        return grabbed.pixelColor(grabbed.width() / 2, grabbed.height() / 2);
    }

    test::TempDir dir_;
    GatedGenerator generator_;
    ThumbnailCache thumbnails_;
    FolderInsightScanner scanner_;
    FolderInsightCache insights_;
    FolderAppearanceStore appearances_;
    QSemaphore slowGate_;
    QString red_ = picture(QStringLiteral("red.png"), Qt::red);
    QString blue_ = picture(QStringLiteral("blue.png"), Qt::blue);
};

TEST_F(FilePreviewTest, RequestKeyChangesWithDateAvailabilityAndSize)
{
    const FileEntry base = entryAt(red_);
    const QString key = FilePreview::requestKey(base, 180);
    EXPECT_EQ(key, FilePreview::requestKey(base, 180));
    EXPECT_TRUE(key.contains(QStringLiteral("|local|")));

    FileEntry newer = base;
    newer.modifiedAt = Date::fromUnixSeconds(base.modifiedAt->unixSeconds() + 1);
    FileEntry remote = base;
    remote.availability = FileAvailability::notDownloaded;
    FileEntry undated = base;
    undated.modifiedAt.reset();
    for (const QString& other : {FilePreview::requestKey(newer, 180), FilePreview::requestKey(remote, 180),
                                 FilePreview::requestKey(base, 180.5), FilePreview::requestKey(undated, 180)})
        EXPECT_NE(other, key);
    EXPECT_TRUE(FilePreview::requestKey(undated, 180).contains(QStringLiteral("|0|")));
}

TEST_F(FilePreviewTest, ANewKeyAsksAgainAndALateThumbnailIsDropped)
{
    auto tile = preview(entryAt(red_));
    const QString first = tile->activeRequest();
    ASSERT_TRUE(generator_.holds(red_));
    tile->setEntry(entryAt(blue_));
    EXPECT_NE(tile->activeRequest(), first);
    ASSERT_TRUE(generator_.holds(blue_));

    // The old request's picture arrives first and is not taken.
    generator_.release(red_);
    ASSERT_TRUE(waitUntil([&] { return thumbnails_.inFlight() == 1; }));
    EXPECT_FALSE(tile->thumbnail().has_value());

    generator_.release(blue_);
    ASSERT_TRUE(waitUntil([&] { return tile->thumbnail().has_value(); }));
    EXPECT_EQ(tile->thumbnail()->pixelColor(2, 2), QColor(Qt::blue));
    EXPECT_EQ(shownColour(*tile), QColor(Qt::blue));
}

TEST_F(FilePreviewTest, AChangedAvailabilityReloads)
{
    auto tile = preview(entryAt(red_));
    generator_.release(red_);
    ASSERT_TRUE(waitUntil([&] { return tile->thumbnail().has_value(); }));
    FileEntry remote = tile->entry();
    remote.availability = FileAvailability::notDownloaded;
    tile->setEntry(remote);
    // Not local: the icon at once, never the generator.
    EXPECT_EQ(tile->activeRequest(), FilePreview::requestKey(remote, 180));
    ASSERT_TRUE(tile->thumbnail().has_value());
    EXPECT_NE(tile->thumbnail()->pixelColor(tile->thumbnail()->width() / 2, tile->thumbnail()->height() / 2),
              QColor(Qt::red));
}

TEST_F(FilePreviewTest, HidingForgetsAndShowingAsksAfresh)
{
    auto tile = preview(entryAt(red_));
    generator_.release(red_);
    ASSERT_TRUE(waitUntil([&] { return tile->thumbnail().has_value(); }));
    tile->hide();
    EXPECT_TRUE(tile->activeRequest().isEmpty());
    EXPECT_FALSE(tile->thumbnail().has_value());
    tile->show();
    EXPECT_EQ(tile->activeRequest(), tile->requestKey());
    // Served from the cache this time.
    ASSERT_TRUE(waitUntil([&] { return tile->thumbnail().has_value(); }));
    EXPECT_EQ(tile->thumbnail()->pixelColor(2, 2), QColor(Qt::red));
}

TEST_F(FilePreviewTest, ThumbnailFadesInUnlessMotionIsReduced)
{
    for (const bool reduce : {false, true}) {
        ReduceMotion::setOverride(reduce);
        const QString path = picture(QStringLiteral("fade-%1.png").arg(reduce), Qt::green);
        auto tile = preview(entryAt(path));
        bool faded = false;
        auto* fade = tile->findChild<QVariantAnimation*>();
        ASSERT_NE(fade, nullptr);
        QObject::connect(fade, &QAbstractAnimation::stateChanged, [&](QAbstractAnimation::State now) {
            faded |= now == QAbstractAnimation::Running;
        });
        generator_.release(path);
        ASSERT_TRUE(waitUntil([&] { return tile->thumbnail().has_value(); }));
        EXPECT_EQ(faded, !reduce);
        if (!reduce) {
            EXPECT_EQ(fade->duration(), 120);
        }
        ASSERT_TRUE(waitUntil([&] { return !tile->isFading(); }));
        EXPECT_EQ(shownColour(*tile), QColor(Qt::green));
    }
}

TEST_F(FilePreviewTest, FolderTakesOnlyTheInsightOfItsCurrentKey)
{
    const FileEntry slow = folderWith(QStringLiteral("Slow"), 2);
    const FileEntry quick = folderWith(QStringLiteral("Quick"), 5);
    const QString slowPath = dir_.file(QStringLiteral("Slow"));
    scanner_.setWalkGate([this, slowPath](const QUrl& url) {
        if (url.toLocalFile() == slowPath)
            slowGate_.acquire();
    });
    auto tile = preview(slow);
    tile->setEntry(quick);
    ASSERT_TRUE(waitUntil([&] { return tile->folderInsight().has_value(); }));
    EXPECT_EQ(tile->folderInsight()->directCount, 5);
    slowGate_.release();
    // The first folder's walk ends later; its answer never replaces the second's.
    test::settleEvents(20);
    EXPECT_EQ(tile->folderInsight()->directCount, 5);
}

TEST_F(FilePreviewTest, FolderShowsItsStoredColour)
{
    const FileEntry plain = folderWith(QStringLiteral("Plain"), 1);
    appearances_.set(FolderAppearance(QStringLiteral("plum"), QStringLiteral("star.fill"), std::nullopt), plain.url());
    auto tile = preview(plain, 168);
    // The front panel's lower left, clear of the symbol and the badges.
    const QImage grabbed = tile->grab().toImage();
    const QColor seen = grabbed.pixelColor(30, 140);
    const QColor plum = GlassFolderRenderer::tint(QStringLiteral("plum"));
    EXPECT_NEAR(seen.hueF(), plum.hueF(), 0.04) << seen.name().toStdString();

    // A change in the store repaints the tile.
    appearances_.set(FolderAppearance(QStringLiteral("saffron"), std::nullopt, std::nullopt), plain.url());
    test::settleEvents();
    const QColor after = tile->grab().toImage().pixelColor(30, 140);
    EXPECT_NEAR(after.hueF(), GlassFolderRenderer::tint(QStringLiteral("saffron")).hueF(), 0.04);
}

} // namespace
} // namespace dozi
