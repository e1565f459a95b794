#include "AppStateFixture.h"

#include "common/FileUrl.h"
#include "state/services/MainThread.h"
#include "state/window/PaneModel.h"

#include <QFile>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace dozi::test {
namespace {

using namespace std::chrono_literals;

struct PaneSearchTest : AppStateFixture {
    std::unique_ptr<PaneModel> open(const QString& relative)
    {
        auto pane = std::make_unique<PaneModel>(temp.url(relative), store, false, context);
        EXPECT_TRUE(waitFor([&] { return loaded(*pane); }));
        return pane;
    }
    static bool loaded(const PaneModel& pane)
    {
        return !pane.isLoading() && pane.loadedLocation() == std::optional<QUrl>(pane.location());
    }
    void touch(const QString& relative) { writeFile(temp.file(relative), "x"); }
};

QStringList names(const FolderEntries& entries)
{
    QStringList result;
    for (const FileEntry& entry : entries)
        result << entry.name;
    result.sort();
    return result;
}

TEST(PaneSearchSummary, ReadsAsTheTableSays)
{
    struct Row {
        int scanned, skipped;
        bool truncated;
        const char* text;
    };
    const std::vector<Row> rows = {
        {12, 0, false, "Searched 12 items"},
        {1, 0, false, "Searched 1 item"},
        {12000, 0, false, "Searched 12000 items"},
        {40, 1, false, "Searched 40 items · 1 skipped"},
        {10001, 3, true, "Searched 10001 items · 3 skipped · Result limit reached"},
        {10000, 0, true, "Searched 10000 items · Result limit reached"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(PaneModel::searchSummary(row.scanned, row.skipped, row.truncated), QString::fromUtf8(row.text));
}

TEST_F(PaneSearchTest, KeystrokesLeadToOneSearchAfterThePause)
{
    makeDir(temp.file(QStringLiteral("s")));
    for (const char* name : {"apple.txt", "apricot.txt", "banana.txt"})
        touch(QStringLiteral("s/") + QString::fromLatin1(name));
    auto pane = open(QStringLiteral("s"));
    int loads = 0;
    QObject::connect(pane.get(), &PaneModel::loadedGenerationChanged, [&] { ++loads; });

    for (const char* text : {"a", "ap", "apr", "apri", "apric"}) {
        pane->setQuery(QString::fromLatin1(text));
        pane->runSearch();
        scheduler->advance(100ms);
    }
    scheduler->advance(149ms); // 249 ms after the last call
    spin(50ms);
    EXPECT_EQ(loads, 0);
    EXPECT_TRUE(pane->isLoading());
    scheduler->advance(1ms);
    ASSERT_TRUE(waitFor([&] { return loaded(*pane); }));
    spin(50ms);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(names(pane->entries()), QStringList{"apricot.txt"});
    EXPECT_EQ(pane->searchNote(), std::optional<QString>(QStringLiteral("Searched 3 items")));

    // Cleared text: one plain listing after the same pause, no summary.
    pane->setQuery(QString());
    pane->runSearch();
    scheduler->advance(250ms);
    ASSERT_TRUE(waitFor([&] { return loaded(*pane); }));
    spin(50ms);
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(pane->entries().size(), 3u);
    EXPECT_FALSE(pane->searchNote().has_value());

    // Spaces only: a plain listing; a line break goes to the search.
    pane->setQuery(QStringLiteral("   "));
    pane->runSearch();
    scheduler->advance(250ms);
    ASSERT_TRUE(waitFor([&] { return loaded(*pane); }));
    EXPECT_FALSE(pane->searchNote().has_value());
    pane->setQuery(QStringLiteral("\n"));
    pane->runSearch();
    scheduler->advance(250ms);
    ASSERT_TRUE(waitFor([&] { return loaded(*pane); }));
    EXPECT_TRUE(pane->searchNote().has_value());
}

TEST_F(PaneSearchTest, SearchDuringTheRecordReadKeepsThePreviousPreferences)
{
    makeDir(temp.file(QStringLiteral("plain")));
    makeDir(temp.file(QStringLiteral("stored")));
    FolderViewPreferences listView;
    listView.view = BrowserViewMode::list;
    ASSERT_TRUE(store->save(listView, PaneModel::viewRecordKey(temp.url(QStringLiteral("stored")))).ok());
    auto pane = open(QStringLiteral("plain"));
    pane->navigate(temp.url(QStringLiteral("stored")), true);
    pane->setQuery(QStringLiteral("x"));
    pane->runSearch();
    scheduler->advance(250ms);
    ASSERT_TRUE(waitFor([&] { return loaded(*pane); }));
    spin(50ms);
    EXPECT_EQ(pane->preferences().view, BrowserViewMode::grid);
}

TEST_F(PaneSearchTest, RealSearchesReachTheLimitAndFindTags)
{
    const QString many = temp.file(QStringLiteral("many"));
    makeDir(many);
    for (int i = 0; i <= 10000; ++i) {
        const QByteArray path = QFile::encodeName(many) + "/match-" + QByteArray::number(i);
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    auto pane = open(QStringLiteral("many"));
    pane->setQuery(QStringLiteral("match"));
    pane->runSearch();
    scheduler->advance(250ms);
    ASSERT_TRUE(waitFor([&] { return loaded(*pane); }, 20s));
    ASSERT_TRUE(pane->searchNote().has_value());
    EXPECT_TRUE(pane->searchNote()->endsWith(QStringLiteral(" · Result limit reached"))) << qPrintable(*pane->searchNote());
    EXPECT_EQ(pane->entries().size(), 10000u);

    makeDir(temp.file(QStringLiteral("tree/a/b/c")));
    touch(QStringLiteral("tree/a/b/c/deep.txt"));
    touch(QStringLiteral("tree/top.txt"));
    const QByteArray tag = "Red";
    ASSERT_EQ(::lsetxattr(QFile::encodeName(temp.file(QStringLiteral("tree/a/b/c/deep.txt"))).constData(),
                          "user.xdg.tags", tag.constData(), size_t(tag.size()), 0),
              0)
        << "the test folder needs user extended attributes";
    auto tree = open(QStringLiteral("tree"));
    tree->setTagFilter(QStringLiteral("red"));
    tree->refresh();
    ASSERT_TRUE(waitFor([&] { return loaded(*tree); }));
    EXPECT_EQ(names(tree->entries()), QStringList{"deep.txt"});
    ASSERT_TRUE(tree->searchNote().has_value());
    EXPECT_TRUE(tree->searchNote()->startsWith(QStringLiteral("Searched ")));
}

TEST_F(PaneSearchTest, NotAPhysicalFolderFailsTheSearch)
{
    touch(QStringLiteral("file.txt"));
    makeDir(temp.file(QStringLiteral("d")));
    auto pane = open(QStringLiteral("d"));
    pane->navigate(temp.url(QStringLiteral("file.txt")), true);
    ASSERT_TRUE(waitFor([&] { return !pane->isLoading(); }));
    pane->setQuery(QStringLiteral("x"));
    pane->runSearch();
    scheduler->advance(250ms);
    ASSERT_TRUE(waitFor([&] { return !pane->isLoading(); }));
    EXPECT_EQ(pane->error(), std::optional<QString>(QStringLiteral("Choose a physical folder as the search location.")));
    EXPECT_TRUE(pane->entries().empty());
    EXPECT_FALSE(pane->searchNote().has_value());
}

TEST_F(PaneSearchTest, DownloadsQualificationAndGroupsTable)
{
    // The user's Downloads folder is "x/Téléchargements"; "y/Downloads" is just a folder.
    for (const char* folder : {"x/Téléchargements", "y/Downloads", "z/Other"}) {
        makeDir(temp.file(QString::fromUtf8(folder)));
        touch(QString::fromUtf8(folder) + QStringLiteral("/a.pdf"));
    }
    context->locations.downloads = temp.url(QStringLiteral("x/Téléchargements"));
    struct Row {
        const char* folder;
        const char* query;
        bool tag;
        bool kindFilter;
        FileGrouping grouping;
        BrowserViewMode view;
        bool analysed;
        bool shows;
    };
    const FileGrouping kind = FileGrouping::kind;
    const BrowserViewMode grid = BrowserViewMode::grid;
    const std::vector<Row> rows = {
        {"x/Téléchargements", "", false, false, kind, grid, true, true},
        {"y/Downloads", "", false, false, kind, grid, false, false},
        {"z/Other", "", false, false, kind, grid, false, false},
        {"x/Téléchargements", "  ", false, false, kind, grid, true, false},
        {"x/Téléchargements", "a", false, false, kind, grid, false, false},
        {"x/Téléchargements", "", true, false, kind, grid, false, false},
        {"x/Téléchargements", "", false, true, kind, grid, true, false},
        {"x/Téléchargements", "", false, false, FileGrouping::none, grid, true, false},
        {"x/Téléchargements", "", false, false, FileGrouping::date, BrowserViewMode::list, true, true},
        {"x/Téléchargements", "", false, false, kind, BrowserViewMode::columns, true, false},
        {"x/Téléchargements", "", false, false, kind, BrowserViewMode::gallery, true, false},
    };
    for (const Row& row : rows) {
        auto pane = open(QString::fromUtf8(row.folder));
        FolderViewPreferences preferences = pane->preferences();
        preferences.grouping = row.grouping;
        preferences.view = row.view;
        pane->setPreferences(preferences);
        pane->setQuery(QString::fromLatin1(row.query));
        pane->setTagFilter(row.tag ? std::optional<QString>(QStringLiteral("Red")) : std::nullopt);
        pane->setKindFilter(row.kindFilter ? std::optional<FileKind>(FileKind::document) : std::nullopt);
        pane->setEntries(pane->entries()); // the setter schedules the analysis
        const quint64 revision = pane->downloadsRevision();
        waitForPools();
        spin(30ms);
        ASSERT_EQ(pane->downloadsRevision(), revision);
        const std::string label = std::string(row.folder) + " q='" + row.query + "' tag=" + std::to_string(row.tag)
                                  + " kind=" + std::to_string(row.kindFilter) + " grouping="
                                  + caseName(row.grouping).toStdString() + " view=" + caseName(row.view).toStdString();
        EXPECT_EQ(pane->downloadsSnapshot().has_value(), row.analysed) << label;
        EXPECT_EQ(pane->showsDownloadsGroups(), row.shows) << label;
        if (row.analysed) {
            ASSERT_EQ(pane->downloadsKindGroups().size(), 1u) << label;
            EXPECT_EQ(pane->downloadsKindGroups()[0].id, QStringLiteral("kind-document")) << label;
        }
    }
}

// Holds every analysis until released, so a test can act while one is in flight.
struct GatedAnalyzer {
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
    int started = 0;

    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        released.notify_all();
    }
};

TEST_F(PaneSearchTest, GroupPicksAndAnalysesInFlight)
{
    context->locations.downloads = temp.url(QStringLiteral("Downloads"));
    makeDir(temp.file(QStringLiteral("Downloads/Sub")));
    touch(QStringLiteral("Downloads/a.pdf"));
    touch(QStringLiteral("Downloads/b.png"));
    makeDir(temp.file(QStringLiteral("Elsewhere")));
    auto pane = open(QStringLiteral("Downloads"));
    waitForPools();
    ASSERT_TRUE(waitFor([&] { return pane->downloadsSnapshot().has_value(); }));

    // By date: the snapshot holds the date groups, the kind groups stay.
    FolderViewPreferences byDate = pane->preferences();
    byDate.grouping = FileGrouping::date;
    pane->setDownloadsGroupID(QStringLiteral("kind-image"));
    pane->setPreferences(byDate);
    EXPECT_FALSE(pane->downloadsGroupID().has_value()); // a grouping change clears the pick
    ASSERT_TRUE(waitFor([&] { return pane->downloadsSnapshot() && pane->downloadsSnapshot()->grouping == SmartDownloadsGrouping::dateAdded; }));
    EXPECT_EQ(pane->downloadsKindGroups().size(), 2u);

    // A pick survives a refresh while its group does: the date group of the two files (today,
    // or unknown where the file system keeps no birth time).
    const QString picked = pane->downloadsSnapshot()->groups.back().id;
    ASSERT_TRUE(picked.startsWith(QStringLiteral("added-")));
    pane->setDownloadsGroupID(picked);
    pane->refresh();
    ASSERT_TRUE(waitFor([&] { return loaded(*pane); }));
    waitForPools();
    spin(30ms);
    EXPECT_EQ(pane->downloadsGroupID(), std::optional<QString>(picked));
    ASSERT_TRUE(pane->selectedDownloadsGroup().has_value());
    EXPECT_EQ(pane->downloadsDisplayedEntries().size(), 2u);
    EXPECT_EQ(pane->displayedEntries().size(), 3u);

    // An analysis held in flight, then the pane navigates away: it is not applied.
    auto gate = std::make_shared<GatedAnalyzer>();
    context->downloadsAnalyzer = [gate](const std::vector<FileEntry>& entries, const QUrl& folder,
                                        const SmartDownloadsOptions& options) {
        std::unique_lock lock(gate->mutex);
        ++gate->started;
        gate->released.wait(lock, [&] { return gate->open; });
        return SmartDownloadsService::analyzeWithKinds(entries, folder, options);
    };
    pane->setEntries(pane->entries());
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(gate->mutex);
        return gate->started >= 1;
    }));
    pane->navigate(temp.url(QStringLiteral("Elsewhere")), true);
    gate->release();
    ASSERT_TRUE(waitFor([&] { return loaded(*pane); }));
    waitForPools();
    spin(30ms);
    EXPECT_FALSE(pane->downloadsSnapshot().has_value());

    // Released with one in flight: nothing touches it afterwards.
    auto held = std::make_shared<GatedAnalyzer>();
    context->downloadsAnalyzer = [held](const std::vector<FileEntry>& entries, const QUrl& folder,
                                        const SmartDownloadsOptions& options) {
        std::unique_lock lock(held->mutex);
        ++held->started;
        held->released.wait(lock, [&] { return held->open; });
        return SmartDownloadsService::analyzeWithKinds(entries, folder, options);
    };
    auto doomed = std::make_unique<PaneModel>(temp.url(QStringLiteral("Downloads")), store, false, context);
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(held->mutex);
        return held->started >= 1;
    }));
    doomed.reset();
    held->release();
    waitForPools();
    spin(30ms);
}

} // namespace
} // namespace dozi::test
