#include "AppStateFixture.h"

#include "common/FileUrl.h"
#include "listing/DirectoryService.h"
#include "state/services/FileSystemLanes.h"
#include "state/services/MainThread.h"
#include "state/window/DisplayOrder.h"
#include "state/window/PaneModel.h"
#include "support/HangingMount.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dozi::test {
namespace {

using namespace std::chrono_literals;

void makeFiles(const QString& folder, int count, const QString& prefix = QStringLiteral("file-"))
{
    makeDir(folder);
    const QByteArray base = QFile::encodeName(folder) + '/' + prefix.toUtf8();
    for (int i = 0; i < count; ++i) {
        const QByteArray path = base + QByteArray::number(i).rightJustified(6, '0') + ".txt";
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
}

QStringList names(const FolderEntries& entries)
{
    QStringList result;
    for (const FileEntry& entry : entries)
        result << entry.name;
    return result;
}

// The selected entries' names; the selection's URLs, read without the entries, name the same
// items in the same order.
QStringList selectedNames(const PaneModel& model)
{
    const std::vector<FileEntry> selected = model.selectedEntries();
    QList<QUrl> urls;
    for (const FileEntry& entry : selected)
        urls.append(entry.url());
    EXPECT_EQ(model.selectedUrls(), urls);
    return names(selected);
}

struct PaneTest : AppStateFixture {
    std::unique_ptr<PaneModel> pane(const QString& folder, bool remembers = false)
    {
        return std::make_unique<PaneModel>(fileUrl(folder), store, remembers, context);
    }
    static bool loaded(const PaneModel& pane)
    {
        return !pane.isLoading() && pane.loadedLocation() == std::optional<QUrl>(pane.location());
    }
    void waitLoaded(const PaneModel& pane) { ASSERT_TRUE(waitFor([&] { return loaded(pane); })); }
};

// Batch `index` of two made-up entries, "item-<index>-0" and "item-<index>-1".
std::vector<FileEntry> twoItems(const QUrl& folder, int index)
{
    std::vector<FileEntry> batch;
    for (int i = 0; i < 2; ++i) {
        const QString name = QStringLiteral("item-%1-%2").arg(index).arg(i);
        batch.push_back(DirectoryService::unreadablePlaceholder(childUrl(folder, name), name));
    }
    return batch;
}

// A listing that delivers `batches` batches of two made-up entries, then fails. A real folder
// cannot be made to fail after its first batch, so this one is scripted.
class FailingCursor : public BatchCursor {
public:
    FailingCursor(QUrl folder, int batches) : folder_(std::move(folder)), batches_(batches) {}
    Result<std::optional<std::vector<FileEntry>>> next() override
    {
        if (delivered_ == batches_)
            return Error::fileRead(Error::fileReadUnknown, QStringLiteral("This folder changed before it could be opened."));
        return std::optional<std::vector<FileEntry>>(twoItems(folder_, delivered_++));
    }

private:
    QUrl folder_;
    int batches_;
    int delivered_ = 0;
};

TEST_F(PaneTest, HistoryStepsFollowTheTable)
{
    for (const char* sub : {"a", "a/b", "a/b/c", "d"})
        makeDir(temp.file(QString::fromLatin1(sub)));
    const QUrl a = temp.url(QStringLiteral("a"));
    const QUrl b = temp.url(QStringLiteral("a/b"));
    const QUrl c = temp.url(QStringLiteral("a/b/c"));
    const QUrl d = temp.url(QStringLiteral("d"));
    auto model = pane(temp.file(QStringLiteral("a")));

    struct Step {
        const char* label;
        std::function<void(PaneModel&)> act;
        std::vector<QUrl> history;
        qint64 position;
        QUrl location;
    };
    const std::vector<Step> steps = {
        {"back at 0 does nothing", [](PaneModel& p) { p.back(); }, {a}, 0, a},
        {"forward at the end does nothing", [](PaneModel& p) { p.forward(); }, {a}, 0, a},
        {"navigate adds", [&](PaneModel& p) { p.navigate(b, true); }, {a, b}, 1, b},
        {"navigate adds again", [&](PaneModel& p) { p.navigate(c, true); }, {a, b, c}, 2, c},
        {"back", [](PaneModel& p) { p.back(); }, {a, b, c}, 1, b},
        {"back to the first", [](PaneModel& p) { p.back(); }, {a, b, c}, 0, a},
        {"forward", [](PaneModel& p) { p.forward(); }, {a, b, c}, 1, b},
        {"navigating from the middle drops forward entries", [&](PaneModel& p) { p.navigate(d, true); },
         {a, b, d}, 2, d},
        {"record to the shown folder adds nothing", [&](PaneModel& p) { p.navigate(d, true); }, {a, b, d}, 2, d},
        {"without record history stays", [&](PaneModel& p) { p.navigate(c, false); }, {a, b, d}, 2, c},
        {"up records the parent", [](PaneModel& p) { p.up(); }, {a, b, d, b}, 3, b},
    };
    for (const Step& step : steps) {
        step.act(*model);
        EXPECT_EQ(model->history(), step.history) << step.label;
        EXPECT_EQ(model->position(), step.position) << step.label;
        EXPECT_EQ(model->location(), step.location) << step.label;
    }
}

TEST_F(PaneTest, NavigatingToTheShownFolderResetsAndListsAgain)
{
    makeFiles(temp.file(QStringLiteral("f")), 3);
    auto model = pane(temp.file(QStringLiteral("f")));
    waitLoaded(*model);
    model->setQuery(QStringLiteral("x"));
    model->setKindFilter(FileKind(FileKind::image));
    model->setSelection({model->entries().front().id()});
    const quint64 before = model->requestGeneration();

    model->navigate(model->location(), true);
    EXPECT_EQ(model->history().size(), 1u);
    EXPECT_TRUE(model->query().isEmpty());
    EXPECT_FALSE(model->kindFilter().has_value());
    EXPECT_TRUE(model->selection().isEmpty());
    EXPECT_TRUE(model->entries().empty());
    EXPECT_TRUE(model->isLoading());
    EXPECT_EQ(model->requestGeneration(), before + 1);
    waitLoaded(*model);
    EXPECT_EQ(model->entries().size(), 3u);
}

TEST_F(PaneTest, UpAtTheRootDoesNothing)
{
    auto model = pane(QStringLiteral("/"));
    const quint64 generation = model->requestGeneration();
    model->up();
    EXPECT_EQ(model->location(), fileUrl(QStringLiteral("/")));
    EXPECT_EQ(model->requestGeneration(), generation);
    EXPECT_EQ(model->history().size(), 1u);
}

struct Publications {
    std::vector<size_t> sizes;
    QMetaObject::Connection connection;
};

TEST_F(PaneTest, ListingPublishesByTheClock)
{
    makeFiles(temp.file(QStringLiteral("thousand")), 1000);
    makeFiles(temp.file(QStringLiteral("twothousand")), 2000);
    makeDir(temp.file(QStringLiteral("empty")));

    struct Case {
        const char* label;
        const char* folder;
        std::chrono::milliseconds step;
        std::vector<size_t> expected;
    };
    const std::vector<Case> cases = {
        {"a still clock: the first batch, then all", "thousand", 0ms, {256, 1000}},
        {"80 ms per batch: growing publications", "thousand", 80ms, {256, 512, 768, 1000}},
        {"an empty folder: one empty publication", "empty", 0ms, {0}},
        {"80 ms per batch: once the list has grown by half", "twothousand", 80ms, {256, 512, 768, 1280, 2000}},
        {"a second per batch: every batch", "twothousand", 1000ms, {256, 512, 768, 1024, 1280, 1536, 1792, 2000}},
    };
    for (const Case& c : cases) {
        clock->setStepPerReading(c.step);
        PaneModel model(temp.url(QString::fromLatin1(c.folder)), store, false, context);
        std::vector<size_t> sizes;
        QObject::connect(&model, &PaneModel::entriesChanged, [&] { sizes.push_back(model.entries().size()); });
        ASSERT_TRUE(waitFor([&] { return loaded(model); })) << c.label;
        EXPECT_EQ(sizes, c.expected) << c.label;
        EXPECT_EQ(model.loadedGeneration(), model.requestGeneration()) << c.label;
    }
}

TEST_F(PaneTest, FailureBeforeAndAfterTheFirstBatch)
{
    const QString changed = QStringLiteral("This folder changed before it could be opened.");
    for (int batches : {0, 1}) {
        context->listingCursors = [batches](const QUrl& folder, bool, int, const CancellationFlag&) {
            return std::unique_ptr<BatchCursor>(std::make_unique<FailingCursor>(folder, batches));
        };
        makeDir(temp.file(QStringLiteral("scripted")));
        PaneModel model(temp.url(QStringLiteral("scripted")), store, false, context);
        ASSERT_TRUE(waitFor([&] { return !model.isLoading(); }));
        EXPECT_EQ(model.error(), std::optional<QString>(changed));
        EXPECT_EQ(model.entries().size(), size_t(2 * batches));
        EXPECT_FALSE(model.loadedLocation().has_value());
    }
}

// A listing of `batches` batches of two made-up entries, counting its reads on `reads`.
class CountedCursor : public BatchCursor {
public:
    CountedCursor(QUrl folder, int batches, std::shared_ptr<QSemaphore> reads)
        : folder_(std::move(folder)), batches_(batches), reads_(std::move(reads))
    {
    }
    Result<std::optional<std::vector<FileEntry>>> next() override
    {
        reads_->release();
        if (delivered_ == batches_)
            return std::optional<std::vector<FileEntry>>();
        std::vector<FileEntry> batch;
        for (int i = 0; i < 2; ++i) {
            const QString name = QStringLiteral("item-%1-%2").arg(delivered_, 3, 10, QLatin1Char('0')).arg(i);
            batch.push_back(DirectoryService::unreadablePlaceholder(childUrl(folder_, name), name));
        }
        ++delivered_;
        return std::optional<std::vector<FileEntry>>(std::move(batch));
    }

private:
    QUrl folder_;
    int batches_;
    std::shared_ptr<QSemaphore> reads_;
    int delivered_ = 0;
};

// While the pane is busy with a publication the folder is still read, and every batch still
// arrives, in order.
TEST_F(PaneTest, ReadingGoesOnWhileThePaneIsBusy)
{
    static constexpr int batches = 60;
    auto reads = std::make_shared<QSemaphore>();
    context->listingCursors = [reads](const QUrl& folder, bool, int, const CancellationFlag&) {
        return std::unique_ptr<BatchCursor>(std::make_unique<CountedCursor>(folder, batches, reads));
    };
    makeDir(temp.file(QStringLiteral("scripted")));
    PaneModel model(temp.url(QStringLiteral("scripted")), store, false, context);
    bool readWhileBusy = false;
    QObject::connect(&model, &PaneModel::entriesChanged, [&] {
        // The first publication holds the main thread until more batches were read.
        if (model.entries().size() == 2 && !readWhileBusy)
            readWhileBusy = reads->tryAcquire(12, 30000);
    });
    waitLoaded(model);
    EXPECT_TRUE(readWhileBusy);
    QStringList expected;
    for (int b = 0; b < batches; ++b)
        for (int i = 0; i < 2; ++i)
            expected << QStringLiteral("item-%1-%2").arg(b, 3, 10, QLatin1Char('0')).arg(i);
    EXPECT_EQ(names(model.entries()), expected);
}

// Four batches of two made-up entries; while `gate` holds a count, the second batch waits for it.
class GatedCursor : public BatchCursor {
public:
    GatedCursor(QUrl folder, std::shared_ptr<QSemaphore> gate, std::shared_ptr<std::atomic<bool>> gated)
        : folder_(std::move(folder)), gate_(std::move(gate)), gated_(std::move(gated))
    {
    }
    Result<std::optional<std::vector<FileEntry>>> next() override
    {
        if (delivered_ == 4)
            return std::optional<std::vector<FileEntry>>();
        if (delivered_ == 1 && gated_->load())
            gate_->acquire();
        return std::optional<std::vector<FileEntry>>(twoItems(folder_, delivered_++));
    }

private:
    QUrl folder_;
    std::shared_ptr<QSemaphore> gate_;
    std::shared_ptr<std::atomic<bool>> gated_;
    int delivered_ = 0;
};

// A change of the folder shown that names no entry refreshes it: each refresh replaces the
// entries once, whole, and changes while it reads are answered by one more refresh after it,
// never by starting over, so a large folder never shrinks to its first batch and grows again.
TEST_F(PaneTest, ChangesInTheFolderShownReplaceItsEntriesOnceWhole)
{
    auto gate = std::make_shared<QSemaphore>();
    auto gated = std::make_shared<std::atomic<bool>>(false);
    auto listings = std::make_shared<std::atomic<int>>(0);
    context->listingCursors = [gate, gated, listings](const QUrl& folder, bool, int, const CancellationFlag&) {
        ++*listings;
        return std::unique_ptr<BatchCursor>(std::make_unique<GatedCursor>(folder, gate, gated));
    };
    std::function<void()> changed;
    const WatcherFactory watchers = context->watchers;
    context->watchers = [&changed, watchers](const QUrl& folder, std::function<void()> onChange) {
        changed = onChange;
        return watchers(folder, std::move(onChange));
    };
    clock->setStepPerReading(1000ms); // a first listing publishes every batch
    makeDir(temp.file(QStringLiteral("arriving")));
    PaneModel model(temp.url(QStringLiteral("arriving")), store, false, context);
    std::vector<size_t> sizes;
    QObject::connect(&model, &PaneModel::entriesChanged, [&] { sizes.push_back(model.entries().size()); });
    waitLoaded(model);
    EXPECT_EQ(sizes, (std::vector<size_t>{2, 4, 6, 8})) << "a folder opened shows its first entries at once";
    ASSERT_TRUE(changed);

    // A change of the folder itself (its mode) names no entry: the folder is read whole.
    const QByteArray folder = QFile::encodeName(temp.file(QStringLiteral("arriving")));
    int touches = 0;
    const auto touch = [&] { ASSERT_EQ(::chmod(folder.constData(), ++touches % 2 ? 0750 : 0755), 0); };
    sizes.clear();
    *gated = true;
    touch();
    ASSERT_TRUE(waitFor([&] { return listings->load() == 2 && model.isLoading(); }));
    touch();
    spin(200ms);
    touch();
    spin(400ms); // both heard while the refresh reads
    EXPECT_EQ(listings->load(), 2) << "a refresh under way is not started over";
    *gated = false;
    gate->release(10);
    ASSERT_TRUE(waitFor([&] { return listings->load() == 3 && loaded(model); }));
    spin(200ms);
    EXPECT_EQ(sizes, (std::vector<size_t>{8, 8})) << "each refresh published once, whole";
    EXPECT_EQ(listings->load(), 3) << "the changes meanwhile were read by one more refresh";
    EXPECT_TRUE(loaded(model));
}

// A large folder read again whole is sorted off the main thread and published once, in order
// already; the selection keeps what is still there.
TEST_F(PaneTest, ALargeFolderReadWholeComesSorted)
{
    const QString folder = temp.file(QStringLiteral("large-whole"));
    const int count = int(PaneModel::largeFolder) + 40;
    makeFiles(folder, count);
    auto model = pane(folder);
    waitLoaded(*model);
    FolderViewPreferences preferences = model->preferences();
    preferences.ascending = false;
    model->setPreferences(preferences);
    PositionSet given(count);
    given.selectRange(0, 99);
    model->selectDisplayed(given);
    // Shown first, descending: the highest numbers.
    const auto file = [&](int n) { return folder + QStringLiteral("/file-%1.txt").arg(n, 6, 10, QLatin1Char('0')); };
    for (int n = count - 5; n < count; ++n)
        ASSERT_TRUE(QFile::remove(file(n)));

    std::vector<bool> orderedAtOnce;
    QObject::connect(model.get(), &PaneModel::entriesChanged, [&] {
        const EntryList& shown = model->displayedEntries();
        orderedAtOnce.push_back(shown.size() == model->entries().size() && shown.front().name == QStringLiteral("file-%1.txt").arg(count - 6, 6, 10, QLatin1Char('0')));
    });
    model->refresh();
    waitLoaded(*model);
    EXPECT_EQ(orderedAtOnce, std::vector<bool>{true}) << "published once, whole";
    EXPECT_EQ(model->displayedEntries().positions(),
              DisplayOrder::sort(model->entries(), NameSortKey::makeAll(model->entries()), preferences, std::nullopt));
    EXPECT_EQ(model->displayedSelectedCount(), 95);
    const QStringList selected = selectedNames(*model);
    ASSERT_EQ(selected.size(), 95);
    EXPECT_EQ(selected.front(), QStringLiteral("file-%1.txt").arg(count - 6, 6, 10, QLatin1Char('0')));
}

// A listing of `count` made-up entries, named in descending order, that reads its first batch
// alone and everything else in one step once asked to grow its steps.
class LongStepCursor : public BatchCursor {
public:
    LongStepCursor(QUrl folder, int count, std::shared_ptr<int> largest)
        : folder_(std::move(folder)), count_(count), largest_(std::move(largest))
    {
    }
    Result<std::optional<std::vector<FileEntry>>> next() override
    {
        const int step = *largest_ > 0 ? count_ : 256;
        std::vector<FileEntry> batch;
        for (; delivered_ < count_ && int(batch.size()) < step; ++delivered_) {
            const QString name = QStringLiteral("item-%1").arg(count_ - 1 - delivered_, 4, 10, QLatin1Char('0'));
            batch.push_back(DirectoryService::unreadablePlaceholder(childUrl(folder_, name), name));
        }
        if (batch.empty())
            return std::optional<std::vector<FileEntry>>();
        return std::optional<std::vector<FileEntry>>(std::move(batch));
    }
    void growSteps(int largest) override { *largest_ = largest; }

private:
    QUrl folder_;
    int count_;
    std::shared_ptr<int> largest_;
    int delivered_ = 0;
};

// A step that read many batches at once reaches the pane batch by batch, so the clock decides
// the publications as it does for short steps; each entry keeps its own name key.
TEST_F(PaneTest, ALongStepIsPublishedBatchByBatch)
{
    static constexpr int count = 2000;
    auto largest = std::make_shared<int>(0);
    context->listingCursors = [largest](const QUrl& folder, bool, int, const CancellationFlag&) {
        *largest = 0;
        return std::unique_ptr<BatchCursor>(std::make_unique<LongStepCursor>(folder, count, largest));
    };
    makeDir(temp.file(QStringLiteral("scripted")));
    const std::vector<std::pair<std::chrono::milliseconds, std::vector<size_t>>> cases = {
        {0ms, {256, 2000}},
        {1000ms, {256, 512, 768, 1024, 1280, 1536, 1792, 2000}},
    };
    for (const auto& [step, expected] : cases) {
        clock->setStepPerReading(step);
        PaneModel model(temp.url(QStringLiteral("scripted")), store, false, context);
        std::vector<size_t> sizes;
        QObject::connect(&model, &PaneModel::entriesChanged, [&] { sizes.push_back(model.entries().size()); });
        waitLoaded(model);
        EXPECT_GE(*largest, PaneModel::batchSize * 2) << "the pane lets the listing's steps grow";
        EXPECT_EQ(sizes, expected) << step.count() << " ms per reading";
        const EntryList& shown = model.displayedEntries();
        ASSERT_EQ(shown.size(), size_t(count));
        for (size_t i = 0; i < shown.size(); ++i)
            ASSERT_EQ(shown[i].name, QStringLiteral("item-%1").arg(i, 4, 10, QLatin1Char('0'))) << i;
    }
}

// A pane's folder is read while the main thread is still busy (building and painting the
// window around it), directly or through a link: the first batch does not wait for the main
// thread to come back to its events first.
TEST_F(PaneTest, TheFirstReadGoesOnWhileTheMainThreadIsBusy)
{
    makeDir(temp.file(QStringLiteral("real")));
    ASSERT_TRUE(QFile::link(temp.file(QStringLiteral("real")), temp.file(QStringLiteral("link"))));
    for (const char* name : {"real", "link"}) {
        auto reads = std::make_shared<QSemaphore>();
        auto listed = std::make_shared<QUrl>();
        context->listingCursors = [reads, listed](const QUrl& folder, bool, int, const CancellationFlag&) {
            *listed = folder;
            return std::unique_ptr<BatchCursor>(std::make_unique<CountedCursor>(folder, 1, reads));
        };
        PaneModel model(temp.url(QString::fromLatin1(name)), store, false, context);
        // No event is handled until the first batch was read.
        ASSERT_TRUE(reads->tryAcquire(1, 30000)) << name;
        EXPECT_EQ(*listed, temp.url(QStringLiteral("real"))) << name;
        waitLoaded(model);
        EXPECT_EQ(model.location(), temp.url(QStringLiteral("real"))) << name;
        EXPECT_EQ(model.entries().size(), 2u) << name;
    }
}

TEST_F(PaneTest, QuickSecondNavigationPublishesOnlyTheSecondFolder)
{
    makeFiles(temp.file(QStringLiteral("first")), 600, QStringLiteral("first-"));
    makeFiles(temp.file(QStringLiteral("second")), 3, QStringLiteral("second-"));
    FolderViewPreferences listView;
    listView.view = BrowserViewMode::list;
    ASSERT_TRUE(store->save(listView, PaneModel::viewRecordKey(temp.url(QStringLiteral("first")))).ok());

    auto model = pane(temp.file(QStringLiteral("second")));
    waitLoaded(*model);
    model->navigate(temp.url(QStringLiteral("first")), true);
    bool sawFirst = false;
    QObject::connect(model.get(), &PaneModel::entriesChanged, [&] {
        for (const FileEntry& entry : model->entries())
            sawFirst = sawFirst || entry.name.startsWith(QLatin1String("first-"));
    });
    QObject::connect(model.get(), &PaneModel::preferencesChanged,
                     [&] { sawFirst = sawFirst || model->preferences().view == BrowserViewMode::list; });
    QObject::connect(model.get(), &PaneModel::loadedLocationChanged,
                     [&] { sawFirst = sawFirst || model->loadedLocation() == temp.url(QStringLiteral("first")); });
    model->navigate(temp.url(QStringLiteral("second")), true);
    waitLoaded(*model);
    spin(100ms);
    EXPECT_FALSE(sawFirst);
    EXPECT_EQ(model->entries().size(), 3u);
}

TEST_F(PaneTest, TheStoredViewDecidesWhetherTheFirstListingShowsHiddenItems)
{
    for (const bool stored : {false, true}) {
        const QString folder = temp.file(stored ? QStringLiteral("stored") : QStringLiteral("plain"));
        makeFiles(folder, 300);
        makeFiles(folder, 1, QStringLiteral(".hidden-"));
        if (stored) {
            FolderViewPreferences showing;
            showing.showHidden = true;
            ASSERT_TRUE(store->save(showing, PaneModel::viewRecordKey(fileUrl(folder))).ok());
        }
        auto model = pane(folder);
        bool hiddenSeen = false;
        QObject::connect(model.get(), &PaneModel::entriesChanged, [&] {
            for (const FileEntry& entry : model->entries())
                hiddenSeen = hiddenSeen || entry.name.startsWith(QLatin1Char('.'));
        });
        waitLoaded(*model);
        EXPECT_EQ(model->preferences().showHidden, stored);
        EXPECT_EQ(hiddenSeen, stored);
        EXPECT_EQ(model->entries().size(), stored ? 301u : 300u);
    }
}

TEST_F(PaneTest, DownloadsGroupingAndTheViewRecord)
{
    // The user's Downloads folder has a localised name; a folder called "Downloads" is just a folder.
    makeDir(temp.file(QStringLiteral("home/Téléchargements")));
    makeDir(temp.file(QStringLiteral("other/Downloads")));
    context->locations.downloads = temp.url(QStringLiteral("home/Téléchargements"));
    auto exact = pane(temp.file(QStringLiteral("home/Téléchargements")));
    auto lower = pane(temp.file(QStringLiteral("other/Downloads")));
    waitLoaded(*exact);
    waitLoaded(*lower);
    EXPECT_EQ(exact->preferences().grouping, FileGrouping::kind);
    EXPECT_EQ(lower->preferences().grouping, FileGrouping::none);
    auto record = store->loadBytes(PaneModel::viewRecordKey(exact->location()));
    ASSERT_TRUE(record.ok());
    EXPECT_FALSE(record->has_value());

    FolderViewPreferences changed = exact->preferences();
    changed.iconSize = 96;
    changed.view = BrowserViewMode::list;
    exact->setPreferences(changed);
    exact->persistView();
    waitForPools();
    record = store->loadBytes(PaneModel::viewRecordKey(exact->location()));
    ASSERT_TRUE(record.ok() && record->has_value());
    const QJsonObject object = QJsonDocument::fromJson(**record).object();
    QStringList keys = object.keys();
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"ascending", "grouping", "iconSize", "showHidden", "sort", "view"}));
    EXPECT_EQ(object.value(QStringLiteral("view")).toString(), QStringLiteral("list"));
    EXPECT_EQ(object.value(QStringLiteral("iconSize")).toDouble(), 96);

    // A record without "iconSize" does not decode: the folder opens with the defaults.
    makeDir(temp.file(QStringLiteral("partial")));
    QJsonObject partial = object;
    partial.remove(QStringLiteral("iconSize"));
    ASSERT_TRUE(store->saveBytes(QJsonDocument(partial).toJson(),
                                 PaneModel::viewRecordKey(temp.url(QStringLiteral("partial"))))
                    .ok());
    auto other = pane(temp.file(QStringLiteral("partial")));
    waitLoaded(*other);
    EXPECT_EQ(other->preferences().view, BrowserViewMode::grid);
    EXPECT_EQ(other->preferences().iconSize, 120);
}

TEST_F(PaneTest, LastLocationFollowsRememberingAndTheStartFolder)
{
    makeDir(temp.file(QStringLiteral("here")));
    struct Case {
        bool remembers;
        std::optional<QString> start;
        bool written;
    };
    const std::vector<Case> cases = {
        {true, std::nullopt, true},  {true, QStringLiteral("/tmp"), false},  {true, QString(), false},
        {false, std::nullopt, false}, {false, QStringLiteral("/tmp"), false}, {false, QString(), false},
    };
    for (const Case& c : cases) {
        defaults->remove(PaneModel::lastLocationKey);
        context->environment.startDirectory = c.start;
        PaneModel model(temp.url(QStringLiteral("here")), store, c.remembers, context);
        EXPECT_EQ(defaults->stringValue(PaneModel::lastLocationKey).has_value(), c.written)
            << c.remembers << " " << (c.start ? qPrintable(*c.start) : "absent");
        if (c.written) {
            EXPECT_EQ(*defaults->stringValue(PaneModel::lastLocationKey), temp.file(QStringLiteral("here")));
        }
        ASSERT_TRUE(waitFor([&] { return loaded(model); }));
    }
}

TEST_F(PaneTest, RefreshRestoreAndHistoryRestore)
{
    makeFiles(temp.file(QStringLiteral("r")), 3);
    auto model = pane(temp.file(QStringLiteral("r")));
    waitLoaded(*model);
    const FolderEntries listed = model->entries();
    model->setSelection({listed[0].id(), listed[1].id()});
    ASSERT_TRUE(QFile::remove(listed[0].url().toLocalFile()));

    model->refresh();
    waitLoaded(*model);
    EXPECT_EQ(model->selection(), QSet<QString>{listed[1].id()});
    EXPECT_EQ(model->entries().size(), 2u);

    FolderViewPreferences bySize;
    bySize.sort = FileSort::size;
    model->restoreView(bySize, {listed[0].id(), listed[2].id(), QStringLiteral("nothing")});
    waitLoaded(*model);
    EXPECT_EQ(model->selection(), QSet<QString>{listed[2].id()});
    EXPECT_EQ(model->preferences().sort, FileSort::size);

    const QUrl elsewhere = temp.url(QStringLiteral("elsewhere"));
    model->restoreHistory(PaneNavigationHistory{{elsewhere, temp.url()}, 1});
    EXPECT_EQ(model->history().size(), 1u);
    model->restoreHistory(PaneNavigationHistory{{elsewhere, model->location()}, 1});
    EXPECT_EQ(model->history(), (std::vector<QUrl>{elsewhere, model->location()}));
    EXPECT_EQ(model->position(), 1);
}

TEST_F(PaneTest, SelectedEntriesFollowTheKindFilter)
{
    makeDir(temp.file(QStringLiteral("k")));
    writeFile(temp.file(QStringLiteral("k/a.png")), "x");
    writeFile(temp.file(QStringLiteral("k/b.pdf")), "x");
    auto model = pane(temp.file(QStringLiteral("k")));
    waitLoaded(*model);
    QSet<QString> all;
    for (const FileEntry& entry : model->entries())
        all.insert(entry.id());
    model->setSelection(all);
    EXPECT_EQ(selectedNames(*model), (QStringList{"a.png", "b.pdf"}));
    EXPECT_EQ(model->displayedSelectedCount(), 2);
    const quint64 revision = model->displayRevision();
    model->setKindFilter(FileKind(FileKind::image));
    EXPECT_EQ(model->displayRevision(), revision + 1);
    EXPECT_EQ(selectedNames(*model), QStringList{"a.png"});
    EXPECT_EQ(model->displayedSelectedCount(), 1);  // the count follows the display too
    model->setSelection({});
    EXPECT_EQ(model->displayedSelectedCount(), 0);
}

TEST_F(PaneTest, AFewSelectedOfAManyFollowTheDisplayOrder)
{
    const QString folder = temp.file(QStringLiteral("many"));
    makeFiles(folder, 100);
    auto model = pane(folder);
    waitLoaded(*model);
    auto idOf = [&](const QString& name) {
        for (const FileEntry& entry : model->entries())
            if (entry.name == name)
                return entry.id();
        return QString();
    };
    model->setSelection({idOf(QStringLiteral("file-000070.txt")), idOf(QStringLiteral("file-000003.txt")),
                         QStringLiteral("1:2:/not/listed")});
    EXPECT_EQ(selectedNames(*model), (QStringList{"file-000003.txt", "file-000070.txt"}));
    EXPECT_EQ(model->displayedSelectedCount(), 2);  // an id not listed is not counted
    // Another order and another listing are followed, not a remembered one.
    FolderViewPreferences preferences = model->preferences();
    preferences.ascending = false;
    model->setPreferences(preferences);
    EXPECT_EQ(selectedNames(*model), (QStringList{"file-000070.txt", "file-000003.txt"}));
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/file-000070.txt")));
    model->refresh();
    waitLoaded(*model);
    EXPECT_EQ(selectedNames(*model), QStringList{"file-000003.txt"});
    EXPECT_EQ(model->displayedSelectedCount(), 1);
}

// A selection given as display positions is the same selection as the ids of the entries at
// those positions: in the ids, the count, the entries, and after the order or the listing changes.
TEST_F(PaneTest, PositionsGivenAreTheIdsOfTheEntriesThere)
{
    const QString folder = temp.file(QStringLiteral("positions"));
    makeFiles(folder, 130);
    auto model = pane(folder);
    waitLoaded(*model);
    int announced = 0;
    QObject::connect(model.get(), &PaneModel::selectionChanged, [&] { ++announced; });
    const auto idsAt = [&](const std::vector<int>& positions) {
        QSet<QString> ids;
        for (const int at : positions)
            ids.insert(model->displayedEntries()[size_t(at)].id());
        return ids;
    };

    PositionSet given(130);
    given.selectRange(2, 129);
    given.set(64, false);
    model->selectDisplayed(given);
    EXPECT_EQ(announced, 1);
    ASSERT_NE(model->displayedSelection(), nullptr);
    EXPECT_EQ(model->displayedSelectedCount(), 127);
    const std::vector<FileEntry> selected = model->selectedEntries();
    ASSERT_EQ(selected.size(), 127u);
    EXPECT_EQ(selectedNames(*model), names(selected));
    EXPECT_EQ(selected.front().name, QStringLiteral("file-000002.txt"));
    EXPECT_EQ(selected.back().name, QStringLiteral("file-000129.txt"));
    EXPECT_EQ(model->firstSelectedEntry()->name, QStringLiteral("file-000002.txt"));
    EXPECT_EQ(model->selection(), idsAt(given.indices()));

    // Another order: the same ids, followed in the new order.
    const QSet<QString> ids = model->selection();
    model->selectDisplayed(given);
    FolderViewPreferences preferences = model->preferences();
    preferences.ascending = false;
    model->setPreferences(preferences);
    EXPECT_EQ(model->displayedSelection(), nullptr);
    EXPECT_EQ(model->selection(), ids);
    EXPECT_EQ(model->displayedSelectedCount(), 127);
    EXPECT_EQ(model->firstSelectedEntry()->name, QStringLiteral("file-000129.txt"));

    // A listing without one of them keeps the others.
    PositionSet first(130);
    first.selectRange(0, 1);
    model->selectDisplayed(first); // file-000129 and file-000128, descending
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/file-000129.txt")));
    model->refresh();
    waitLoaded(*model);
    EXPECT_EQ(selectedNames(*model), QStringList{"file-000128.txt"});

    // Ids given replace positions; positions of another length name only entries shown.
    model->setSelection({QStringLiteral("1:2:/not/listed")});
    EXPECT_EQ(model->displayedSelection(), nullptr);
    EXPECT_EQ(model->displayedSelectedCount(), 0);
    PositionSet longer(500);
    longer.set(0, true);
    longer.set(400, true);
    model->selectDisplayed(longer);
    EXPECT_EQ(model->selection(), idsAt({0}));
    model->navigate(model->location(), true);
    EXPECT_TRUE(model->selection().isEmpty());
    EXPECT_EQ(model->displayedSelectedCount(), 0);
}

// A long selection, given as ids or as display positions, keeps the items still listed after
// each refresh: an item gone leaves it and is not selected again when it comes back, and an
// item new to the folder is not selected.
TEST_F(PaneTest, ALongSelectionKeepsWhatStaysListed)
{
    for (const bool asPositions : {false, true}) {
        SCOPED_TRACE(asPositions ? "positions" : "ids");
        const QString folder = temp.file(asPositions ? QStringLiteral("long-positions") : QStringLiteral("long-ids"));
        const QString away = temp.file(asPositions ? QStringLiteral("away-positions") : QStringLiteral("away-ids"));
        makeFiles(folder, 40);
        auto model = pane(folder);
        waitLoaded(*model);
        const auto file = [&](int n) { return folder + QStringLiteral("/file-%1.txt").arg(n, 6, 10, QLatin1Char('0')); };
        if (asPositions) {
            PositionSet given(40);
            given.selectRange(0, 29);
            model->selectDisplayed(given);
        } else {
            QSet<QString> ids;
            for (size_t i = 0; i < 30; ++i)
                ids.insert(model->displayedEntries()[i].id());
            model->setSelection(ids);
        }
        for (const int n : {0, 1, 2, 4})
            ASSERT_TRUE(QFile::remove(file(n)));
        ASSERT_TRUE(QFile::rename(file(3), away));
        model->refresh();
        waitLoaded(*model);
        EXPECT_EQ(model->displayedSelectedCount(), 25);
        QStringList names = selectedNames(*model);
        ASSERT_EQ(names.size(), 25);
        EXPECT_EQ(names.front(), QStringLiteral("file-000005.txt"));
        EXPECT_EQ(names.back(), QStringLiteral("file-000029.txt"));

        // The same item back at the same path, a new one, and one more gone.
        ASSERT_TRUE(QFile::rename(away, file(3)));
        writeFile(file(100), "new");
        ASSERT_TRUE(QFile::remove(file(29)));
        model->refresh();
        waitLoaded(*model);
        names = selectedNames(*model);
        ASSERT_EQ(names.size(), 24);
        EXPECT_EQ(names.front(), QStringLiteral("file-000005.txt"));
        EXPECT_EQ(names.back(), QStringLiteral("file-000028.txt"));
        QSet<QString> expected;
        for (const FileEntry& entry : model->entries())
            if (names.contains(entry.name))
                expected.insert(entry.id());
        EXPECT_EQ(model->selection(), expected);
        EXPECT_EQ(model->displayedSelectedCount(), 24);
    }
}

int descriptorsOn(const QString& folder)
{
    int count = 0;
    QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System))
        if (QFile::symLinkTarget(fds.filePath(fd)) == folder)
            ++count;
    return count;
}

TEST_F(PaneTest, PaneReleasedMidListingClosesTheFolder)
{
    const QString folder = temp.file(QStringLiteral("big"));
    makeFiles(folder, 100000);
    clock->setStepPerReading(80ms);
    auto model = pane(folder);
    ASSERT_TRUE(waitFor([&] { return !model->entries().empty(); }));
    ASSERT_FALSE(loaded(*model));
    model.reset();
    waitForPools();
    spin(20ms);
    EXPECT_EQ(descriptorsOn(folder), 0);
}

// Panes on a mount that stopped answering hold no more pool threads than its file system's lane
// allows, however many there are; the others wait in its queue, and all list once it answers.
// Such a mount's listings are held here at their cursor, where reading the mount would hold them
// (a real one is in FileSystemLanesTest and the window tests).
TEST_F(PaneTest, ListingsWaitingOnAStuckMountHoldOnlyItsLane)
{
    makeFiles(temp.file(QStringLiteral("stuck")), 1);
    auto answered = std::make_shared<QSemaphore>();
    auto waiting = std::make_shared<std::atomic<int>>(0);
    const BatchCursorFactory cursors = context->listingCursors;
    context->listingCursors = [cursors, answered, waiting](const QUrl& folder, bool hidden, int size,
                                                           const CancellationFlag& flag) {
        ++*waiting;
        answered->acquire();
        return cursors(folder, hidden, size, flag);
    };
    const int stuckPanes = QThread::idealThreadCount() + FileSystemLanes::threadsPerFileSystem + 4;
    // The mount answers when the test ends, however it ends.
    struct AnswersAtEnd {
        std::shared_ptr<QSemaphore> answered;
        int count;
        ~AnswersAtEnd() { answered->release(count); }
    } answersAtEnd{answered, stuckPanes};
    std::vector<std::unique_ptr<PaneModel>> held;
    for (int i = 0; i < stuckPanes; ++i)
        held.push_back(pane(temp.file(QStringLiteral("stuck"))));
    const QUrl stuck = QUrl::fromLocalFile(temp.file(QStringLiteral("stuck")));
    ASSERT_TRUE(waitFor([&] { return *waiting == FileSystemLanes::threadsPerFileSystem; }));
    ASSERT_TRUE(waitFor([&] { return FileSystemLanes::shared().load(stuck).waiting > 0; }));
    spin(100ms);
    EXPECT_EQ(*waiting, FileSystemLanes::threadsPerFileSystem);
    EXPECT_EQ(FileSystemLanes::shared().load(stuck).running, FileSystemLanes::threadsPerFileSystem);

    answered->release(stuckPanes);
    answersAtEnd.count = 0;
    for (const auto& model : held)
        waitLoaded(*model);
    EXPECT_EQ(*waiting, stuckPanes);
}

// A pane's first read waiting its turn in its file system's lane: a refresh meanwhile still gets
// the folder listed once the lane moves; a pane gone meanwhile never reads its folder.
TEST_F(PaneTest, AFirstReadWaitingInItsLaneSurvivesARefreshAndGoesWithItsPane)
{
    makeFiles(temp.file(QStringLiteral("kept")), 3);
    makeFiles(temp.file(QStringLiteral("gone")), 2);
    auto reads = std::make_shared<std::atomic<int>>(0);
    const BatchCursorFactory cursors = context->listingCursors;
    context->listingCursors = [cursors, reads, gone = temp.file(QStringLiteral("gone"))](
                                  const QUrl& folder, bool hidden, int size, const CancellationFlag& flag) {
        if (urlPath(folder) == gone)
            ++*reads;
        return cursors(folder, hidden, size, flag);
    };
    const QUrl lane = QUrl::fromLocalFile(temp.path());
    auto released = std::make_shared<QSemaphore>();
    struct ReleasedAtEnd {
        std::shared_ptr<QSemaphore> released;
        ~ReleasedAtEnd() { released->release(FileSystemLanes::threadsPerFileSystem); }
    } releasedAtEnd{released};
    auto holding = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < FileSystemLanes::threadsPerFileSystem; ++i)
        FileSystemLanes::shared().start(lane, [released, holding] {
            ++*holding;
            released->acquire();
        });
    ASSERT_TRUE(waitFor([&] { return *holding == FileSystemLanes::threadsPerFileSystem; }));
    auto kept = pane(temp.file(QStringLiteral("kept")));
    auto gone = pane(temp.file(QStringLiteral("gone")));
    ASSERT_TRUE(waitFor([&] { return FileSystemLanes::shared().load(lane).waiting == 2; }));

    kept->refresh();
    gone.reset();
    released->release(FileSystemLanes::threadsPerFileSystem);
    waitLoaded(*kept);
    EXPECT_EQ(kept->entries().size(), 3u);
    waitForPools();
    EXPECT_EQ(*reads, 0);
}

// Reads held by a mount that stopped answering, beside other work holding the rest of dozi's
// pool, leave Qt's own pool free: the raster engine splits a window's large fills over it and the
// paint waits for them. Such a mount cannot be made here: the listings are held at their cursor.
TEST_F(PaneTest, HeldReadsLeaveQtsPoolToThePaint)
{
    makeFiles(temp.file(QStringLiteral("stuck")), 1);
    auto answered = std::make_shared<QSemaphore>();
    auto waiting = std::make_shared<std::atomic<int>>(0);
    const BatchCursorFactory cursors = context->listingCursors;
    context->listingCursors = [cursors, answered, waiting](const QUrl& folder, bool hidden, int size,
                                                           const CancellationFlag& flag) {
        ++*waiting;
        answered->acquire();
        return cursors(folder, hidden, size, flag);
    };
    const int stuckPanes = FileSystemLanes::threadsPerFileSystem;
    const int otherWork = blockingPool()->maxThreadCount() - stuckPanes;
    struct AnswersAtEnd {
        std::shared_ptr<QSemaphore> answered;
        int count;
        ~AnswersAtEnd() { answered->release(count); }
    } answersAtEnd{answered, stuckPanes + otherWork};
    std::vector<std::unique_ptr<PaneModel>> held;
    for (int i = 0; i < stuckPanes; ++i)
        held.push_back(pane(temp.file(QStringLiteral("stuck"))));
    for (int i = 0; i < otherWork; ++i)
        blockingPool()->start([answered, waiting] {
            ++*waiting;
            answered->acquire();
        });
    ASSERT_TRUE(waitFor([&] { return *waiting == stuckPanes + otherWork; }))
        << *waiting << " of " << stuckPanes + otherWork << " waiting";

    auto painted = std::make_shared<QSemaphore>();
    QThreadPool::globalInstance()->start([painted] { painted->release(); });
    EXPECT_TRUE(painted->tryAcquire(1, 30000));

    answered->release(stuckPanes + otherWork);
    answersAtEnd.count = 0;
    for (const auto& model : held)
        waitLoaded(*model);
}

// A folder on a mount that stopped answering: the pane shows it loading at once and keeps
// answering while where it leads is asked; a later navigation replaces the waiting one, and one
// left to wait ends with the listing's error when the mount answers.
TEST_F(PaneTest, NavigatingIntoAHungMountNeverWaits)
{
    DOZI_ENTER_PRIVATE_MOUNTS_OR_SKIP();
    makeFiles(temp.file(QStringLiteral("local")), 2);
    HangingMount hung(temp.file(QStringLiteral("net")), {{QStringLiteral("slow")}, {}, 2});
    ASSERT_TRUE(hung.ok()) << hung.error()->toStdString();
    const QUrl slow = temp.url(QStringLiteral("net/slow"));
    const QUrl local = temp.url(QStringLiteral("local"));
    auto model = pane(temp.file(QStringLiteral("local")));
    waitLoaded(*model);

    auto began = std::chrono::steady_clock::now();
    model->navigate(slow, true);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
    EXPECT_EQ(model->location(), slow);
    EXPECT_TRUE(model->isLoading());
    EXPECT_TRUE(model->entries().empty());
    spin(300ms);
    EXPECT_TRUE(model->isLoading());

    began = std::chrono::steady_clock::now();
    model->navigate(local, true);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
    waitLoaded(*model);
    // The replaced navigation's answer comes later and changes nothing.
    spin(2500ms);
    EXPECT_EQ(model->location(), local);
    EXPECT_TRUE(loaded(*model));
    EXPECT_EQ(model->error(), std::nullopt);
    EXPECT_EQ(model->entries().size(), 2u);
    EXPECT_EQ(model->history(), (std::vector<QUrl>{local, slow, local}));

    model->navigate(slow, true);
    ASSERT_TRUE(waitFor([&] { return !model->isLoading(); }, 20s));
    EXPECT_EQ(model->location(), slow);
    EXPECT_TRUE(model->error().has_value());
    EXPECT_TRUE(model->entries().empty());
}

// Mount points in the folder are listed at once as folders; each one's details are read in
// its own file system's lane and filled in, the selection following; a mount whose server died
// never answers and stays a folder, while the rest of the folder is listed.
TEST_F(PaneTest, MountPointsAreListedAtOnceAndTheirDetailsFilledInAsTheyCome)
{
    DOZI_ENTER_PRIVATE_MOUNTS_OR_SKIP();
    const QString folder = temp.file(QStringLiteral("m"));
    makeFiles(folder, 1);
    HangingMount live(folder + QStringLiteral("/live"), HangingMount::Options{});
    ASSERT_TRUE(live.ok()) << live.error()->toStdString();
    auto dead = std::make_unique<HangingMount>(folder + QStringLiteral("/dead"), HangingMount::Options{});
    ASSERT_TRUE(dead->ok()) << dead->error()->toStdString();
    dead->die();
    auto model = pane(folder);
    waitLoaded(*model);
    const auto named = [&](const QString& name) -> const FileEntry* {
        for (const FileEntry& entry : model->entries())
            if (entry.name == name)
                return &entry;
        return nullptr;
    };
    ASSERT_EQ(model->entries().size(), 3u);
    ASSERT_TRUE(named(QStringLiteral("dead")));
    EXPECT_TRUE(named(QStringLiteral("dead"))->isNavigable());
    ASSERT_TRUE(waitFor([&] {
        const FileEntry* entry = named(QStringLiteral("live"));
        return entry && !DirectoryService::awaitsDetails(*entry);
    }));
    const FileEntry filled = *named(QStringLiteral("live"));
    EXPECT_TRUE(filled.isNavigable());
    EXPECT_TRUE(filled.modifiedAt.has_value());
    EXPECT_EQ(filled.url(), QUrl::fromLocalFile(folder + QStringLiteral("/live")));
    EXPECT_TRUE(DirectoryService::awaitsDetails(*named(QStringLiteral("dead"))));

    // A selected mount point stays selected as its details come.
    model->refresh();
    waitLoaded(*model);
    const FileEntry* pending = named(QStringLiteral("live"));
    ASSERT_TRUE(pending);
    if (DirectoryService::awaitsDetails(*pending)) {
        model->setSelection({pending->id()});
        ASSERT_TRUE(waitFor([&] { return !DirectoryService::awaitsDetails(*named(QStringLiteral("live"))); }));
    } else {
        model->setSelection({pending->id()});
    }
    EXPECT_EQ(model->selection(), QSet<QString>{named(QStringLiteral("live"))->id()});
    model.reset();
    dead.reset();
}

// A folder reached through a link is shown as the folder it leads to, in the history too.
TEST_F(PaneTest, ALinkedFolderIsShownAsTheFolderItLeadsTo)
{
    makeFiles(temp.file(QStringLiteral("real/inner")), 1);
    ASSERT_TRUE(QFile::link(temp.file(QStringLiteral("real")), temp.file(QStringLiteral("link"))));
    const QUrl start = temp.url(QStringLiteral("real/inner"));
    auto model = pane(temp.file(QStringLiteral("real/inner")));
    waitLoaded(*model);
    model->navigate(temp.url(QStringLiteral("link/inner")), true);
    waitLoaded(*model);
    EXPECT_EQ(model->location(), start);
    EXPECT_EQ(model->entries().size(), 1u);
    EXPECT_EQ(model->history(), std::vector<QUrl>{start});
    model->navigate(temp.url(QStringLiteral("link")), true);
    waitLoaded(*model);
    EXPECT_EQ(model->history(), (std::vector<QUrl>{start, temp.url(QStringLiteral("real"))}));
}

// The last location is remembered as its path where that is text, and by its URL (every byte
// kept) where it is not; both read back as the very folder.
TEST(PaneModelRememberedLocation, KeepsEveryByte)
{
    for (const QByteArray& path : {QByteArray("/srv/plain"), QByteArray("/srv/caf\xc3\xa9"),
                                   QByteArray("/srv/caf\xe9-\xff/inner"), QByteArray("/srv/100% sure")}) {
        const QUrl location = fileUrlFromBytes(path);
        const QString text = PaneModel::rememberedText(location);
        if (isValidUtf8(path)) {
            EXPECT_EQ(text, QString::fromUtf8(path));
        }
        EXPECT_EQ(pathBytes(PaneModel::rememberedLocation(text)), path) << text.toStdString();
    }
}

} // namespace
} // namespace dozi::test
