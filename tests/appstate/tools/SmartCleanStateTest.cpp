// Smart Clean's rules without widgets: totals, scope changes, keepers and toggles, texts.
#include "AppModelFixture.h"

#include "common/FileUrl.h"
#include "search/Workspace.h"
#include "smartreview/FinderTrashController.h"
#include "state/tools/SmartCleanState.h"

#include <limits>

namespace dozi::test {
namespace {

FileEntry entry(const QString& path, const QString& identity, const QString& id = {})
{
    const QUrl url = QUrl::fromLocalFile(path);
    return FileEntry(id.isEmpty() ? identity + QLatin1Char(':') + path : id, url, url.fileName(), false, false, false, 0,
                     std::nullopt, std::nullopt, FileKind::other, FileAvailability::local, {}, true, false, identity);
}

SmartReviewCandidate candidate(SmartReviewCategory category, const FileEntry& file, qint64 bytes,
                               bool complete = true, std::optional<QString> group = std::nullopt)
{
    SmartReviewCandidate made{file, category, 0, false, {}, SmartReviewProof::unverified, false, std::nullopt, {}, {}, {}};
    made.logicalBytes = bytes;
    made.sizeIsComplete = complete;
    made.duplicateGroupID = std::move(group);
    return made;
}

// A state with no model and no work: its rules only.
struct SmartCleanRules : ::testing::Test {
    std::unique_ptr<SmartCleanState> state =
        std::make_unique<SmartCleanState>(nullptr, nullptr, QUrl::fromLocalFile(QStringLiteral("/home/u")), SmartCleanWork{});
};

// A result: a.bin and copy.bin identical (one group), big.iso large and also a copy of
// nothing, a.bin offered as a large file too.
struct SmartCleanResult : SmartCleanRules {
    FileEntry a = entry(QStringLiteral("/s/a.bin"), QStringLiteral("1:10"));
    FileEntry copy = entry(QStringLiteral("/s/copy.bin"), QStringLiteral("1:11"));
    FileEntry big = entry(QStringLiteral("/s/big.iso"), QStringLiteral("1:12"));
    DuplicateGroup group{QStringLiteral("abc"), 100, {a, copy}};
    SmartReviewResult result;

    SmartCleanResult()
    {
        const QString id = group.id();
        result.sections.push_back(SmartReviewSection{
            SmartReviewCategory::duplicates,
            {candidate(SmartReviewCategory::duplicates, a, 100, true, id),
             candidate(SmartReviewCategory::duplicates, copy, 100, true, id)},
            SmartReviewAvailability::checked, QStringLiteral("dups"), {}});
        result.sections.push_back(SmartReviewSection{
            SmartReviewCategory::largeFiles,
            {candidate(SmartReviewCategory::largeFiles, big, 900), candidate(SmartReviewCategory::largeFiles, a, 100)},
            SmartReviewAvailability::checked, QStringLiteral("large"), {}});
        result.duplicateGroups = {group};
        holdResult();
    }
    // The scan seam hands the result back at once.
    void holdResult()
    {
        SmartReviewResult copyOfResult = result;
        SmartCleanWork work;
        work.scan = [copyOfResult](const QUrl&, const SmartReviewOptions&, Date, CancellationFlag) {
            return QtFuture::makeReadyFuture(Result<SmartReviewResult>(copyOfResult));
        };
        state = std::make_unique<SmartCleanState>(nullptr, nullptr, QUrl::fromLocalFile(QStringLiteral("/home/u")), work);
        state->scan();
        waitFor([&] { return !state->scanning(); });
    }
    SmartReviewCandidate find(SmartReviewCategory category, const FileEntry& file) const
    {
        for (const SmartReviewCandidate& c : state->result()->candidates())
            if (c.category == category && c.entry.id() == file.id())
                return c;
        return candidate(category, file, 0);
    }
};

TEST_F(SmartCleanRules, UniqueBytesCountsEachObjectOnceAndSaturates)
{
    const FileEntry one = entry(QStringLiteral("/x/one"), QStringLiteral("1:1"));
    const FileEntry link = entry(QStringLiteral("/x/link"), QStringLiteral("1:1"));
    const FileEntry other = entry(QStringLiteral("/x/other"), QStringLiteral("1:2"));
    const qint64 max = std::numeric_limits<qint64>::max();
    struct Case {
        const char* name;
        std::vector<SmartReviewCandidate> list;
        qint64 total;
    } cases[] = {
        {"empty", {}, 0},
        {"same inode twice, first bytes kept",
         {candidate(SmartReviewCategory::largeFiles, one, 10), candidate(SmartReviewCategory::oldDownloads, one, 99)},
         10},
        {"hard links", {candidate(SmartReviewCategory::largeFiles, one, 7), candidate(SmartReviewCategory::largeFiles, link, 7)}, 7},
        {"two files", {candidate(SmartReviewCategory::largeFiles, one, 7), candidate(SmartReviewCategory::largeFiles, other, 5)}, 12},
        {"overflow", {candidate(SmartReviewCategory::largeFiles, one, max - 1), candidate(SmartReviewCategory::largeFiles, other, 5)}, max},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SmartCleanState::uniqueBytes(c.list), c.total) << c.name;
}

TEST_F(SmartCleanRules, DownloadsIsTheUsersDownloadsFolderWhateverItsName)
{
    const std::optional<QUrl> localised = fileUrl(QStringLiteral("/h/Téléchargements"));
    const struct {
        const char* path;
        std::optional<QUrl> downloads;
        bool expected;
    } cases[] = {{"/h/Téléchargements", localised, true},  {"/h/Téléchargements/", localised, true},
                 {"/h/x/../Téléchargements", localised, true}, {"/h/Downloads", localised, false},
                 {"/h/téléchargements", localised, false}, {"/h/Téléchargements/old", localised, false},
                 {"/h/Downloads", std::nullopt, false}};
    for (const auto& c : cases)
        EXPECT_EQ(SmartCleanState::isDownloadsFolder(QUrl::fromLocalFile(QString::fromUtf8(c.path)), c.downloads),
                  c.expected)
            << c.path;
}

TEST_F(SmartCleanRules, OptionsCarryTheScopeAndFixedLimits)
{
    const QUrl apps = QUrl::fromLocalFile(QStringLiteral("/Applications"));
    state->setLocation(apps, SmartReviewCategory::unusedApplications, true);
    state->setIncludeDuplicates(false);
    const SmartReviewOptions options = state->options();
    EXPECT_FALSE(options.includeDuplicates);
    EXPECT_EQ(options.applicationRoots, std::vector<QUrl>{apps});
    EXPECT_TRUE(options.developerCacheRoots.empty());
    EXPECT_TRUE(options.mailDownloadRoots.empty());
    EXPECT_TRUE(options.leftoverRoots.empty());
    EXPECT_TRUE(options.activeProjectRoots.empty());
    EXPECT_EQ(options.largeFileBytes, 500'000'000);
    EXPECT_EQ(options.maxEntries, 20'000);
    EXPECT_EQ(options.maxDuration, 15);
    EXPECT_EQ(options.maxHashBytes, 1'073'741'824);
    EXPECT_EQ(options.maxHashFileBytes, 268'435'456);

    const QUrl p = QUrl::fromLocalFile(QStringLiteral("/p")), q = QUrl::fromLocalFile(QStringLiteral("/q"));
    const std::vector<Workspace> workspaces{Workspace(QUuid::createUuid(), QStringLiteral("A"), {p, q}, QStringLiteral("teal"), Date{}),
                                            Workspace(QUuid::createUuid(), QStringLiteral("B"), {p}, QStringLiteral("teal"), Date{})};
    EXPECT_EQ(SmartCleanState::activeProjectRoots(workspaces), (std::vector<QUrl>{p, q, p}));
}

TEST_F(SmartCleanRules, LocationListsToggleAndRemoveEverywhere)
{
    const QUrl folder = QUrl::fromLocalFile(QStringLiteral("/h/Library/Caches"));
    state->setLocation(folder, SmartReviewCategory::appLeftovers, true);
    state->setLocation(folder, SmartReviewCategory::appLeftovers, true);
    state->addLocations({folder}, SmartReviewCategory::unusedApplications);
    state->addLocations({folder}, SmartReviewCategory::developerCaches);  // known locations only
    state->setLocation(folder, SmartReviewCategory::largeFiles, true);    // no list: nothing
    EXPECT_EQ(state->leftoverRoots().size(), 1u);
    EXPECT_EQ(state->applicationRoots().size(), 1u);
    EXPECT_TRUE(state->developerCacheRoots().empty());
    EXPECT_TRUE(state->containsLocation(folder, SmartReviewCategory::appLeftovers));
    EXPECT_FALSE(state->containsLocation(folder, SmartReviewCategory::largeFiles));
    ASSERT_EQ(state->additionalLocations().size(), 2u);
    EXPECT_EQ(state->additionalLocations()[0].first, SmartReviewCategory::unusedApplications);
    state->removeLocation(folder);
    EXPECT_TRUE(state->additionalLocations().empty());
    EXPECT_FALSE(state->containsLocation(folder, SmartReviewCategory::appLeftovers));
}

TEST_F(SmartCleanResult, ScopeChangesDropTheReviewButKeepCategoryAndError)
{
    const std::function<void(SmartCleanState&)> changes[] = {
        [](SmartCleanState& s) { s.setDownloads(!s.downloads()); },
        [](SmartCleanState& s) { s.setIncludeDuplicates(false); },
        [](SmartCleanState& s) { s.setLocation(QUrl::fromLocalFile(QStringLiteral("/A")), SmartReviewCategory::appLeftovers, true); },
        [](SmartCleanState& s) { s.setRoot(QUrl::fromLocalFile(QStringLiteral("/other/Music"))); },
    };
    for (const auto& change : changes) {
        holdResult();
        state->setCategory(SmartReviewCategory::largeFiles);
        state->setSelected(find(SmartReviewCategory::largeFiles, big).id(), true);
        state->chooseKeeper(group.id(), a.id());
        const QString before = state->configurationID();
        change(*state);
        EXPECT_NE(state->configurationID(), before);
        EXPECT_FALSE(state->result().has_value());
        EXPECT_TRUE(state->selected().empty());
        EXPECT_TRUE(state->keepers().empty());
        EXPECT_EQ(state->category(), SmartReviewCategory::largeFiles);
    }
    // Choosing a folder sets Downloads mode by whether it is the user's Downloads folder (none
    // here, with no model): a folder merely named Downloads turns it off.
    state->setDownloads(true);
    state->setRoot(QUrl::fromLocalFile(QStringLiteral("/other/Downloads")));
    EXPECT_FALSE(state->downloads());
}

TEST_F(SmartCleanResult, FilesCountedAndSummaryEndings)
{
    state->setSelected(find(SmartReviewCategory::duplicates, a).id(), true);
    state->setSelected(find(SmartReviewCategory::largeFiles, a).id(), true);
    EXPECT_EQ(state->chosen().size(), 2u);
    EXPECT_EQ(state->chosenFileCount(), 1);
    EXPECT_EQ(state->selectionSummary(), QStringLiteral("1 file selected · 100 bytes logical size"));
    state->setSelected(QStringLiteral("largeFiles:nothing"), true);  // matches no candidate: ignored
    EXPECT_EQ(state->chosenFileCount(), 1);

    // An incomplete size changes the ending.
    result.sections[1].candidates[0].sizeIsComplete = false;
    holdResult();
    state->setSelected(find(SmartReviewCategory::largeFiles, big).id(), true);
    EXPECT_TRUE(state->selectionSummary().endsWith(QStringLiteral(" measured; some sizes unavailable")));
}

TEST_F(SmartCleanResult, KeeperAndToggleTable)
{
    const SmartReviewCandidate dupA = find(SmartReviewCategory::duplicates, a);
    const SmartReviewCandidate largeA = find(SmartReviewCategory::largeFiles, a);
    const SmartReviewCandidate largeBig = find(SmartReviewCategory::largeFiles, big);
    // No group: enabled; in a group without keeper: disabled.
    EXPECT_TRUE(state->toggleEnabled(largeBig, true));
    EXPECT_FALSE(state->toggleEnabled(largeBig, false));
    EXPECT_FALSE(state->toggleEnabled(largeA, true));
    EXPECT_EQ(state->keeperStatus(largeA), QStringLiteral("Choose a duplicate keeper first."));
    ASSERT_TRUE(state->duplicateGroup(largeA));
    EXPECT_EQ(state->duplicateGroup(largeA)->id(), group.id());
    EXPECT_FALSE(state->duplicateGroup(largeBig));

    // Another copy kept: enabled.
    state->chooseKeeper(group.id(), copy.id());
    EXPECT_TRUE(state->toggleEnabled(largeA, true));
    EXPECT_EQ(state->keeperStatus(largeA), QStringLiteral("Duplicate keeper selected."));
    state->setSelected(largeA.id(), true);
    state->setSelected(dupA.id(), true);

    // This very file kept: its candidates leave the selection everywhere; disabled.
    state->chooseKeeper(group.id(), a.id());
    EXPECT_FALSE(state->toggleEnabled(largeA, true));
    EXPECT_EQ(state->keeperStatus(largeA), QStringLiteral("Retained duplicate copy"));
    EXPECT_TRUE(state->selected().empty());

    // Clearing the keeper stores the empty value and unselects nothing.
    state->chooseKeeper(group.id(), copy.id());
    state->setSelected(largeA.id(), true);
    state->chooseKeeper(group.id(), QString());
    EXPECT_EQ(state->keepers().at(group.id()), QString());
    EXPECT_TRUE(state->selected().count(largeA.id()));
    EXPECT_FALSE(state->toggleEnabled(largeA, true));

    // The group panel's permission and members.
    state->setCategory(SmartReviewCategory::duplicates);
    ASSERT_EQ(state->members(group).size(), 2u);
    EXPECT_FALSE(state->groupAllows(group, dupA));
    state->chooseKeeper(group.id(), copy.id());
    EXPECT_TRUE(state->groupAllows(group, dupA));
    EXPECT_FALSE(state->groupAllows(group, find(SmartReviewCategory::duplicates, copy)));
}

TEST_F(SmartCleanResult, ScanningOrPreparingDisablesTogglesButKeepsSelection)
{
    const SmartReviewCandidate largeBig = find(SmartReviewCategory::largeFiles, big);
    state->setSelected(largeBig.id(), true);
    auto promise = std::make_shared<QPromise<Result<SmartReviewResult>>>();
    promise->start();
    // A scan that does not end: toggles disabled meanwhile.
    EXPECT_TRUE(state->toggleEnabled(largeBig, true));
    SmartReviewResult kept = result;
    SmartCleanState scanning(nullptr, nullptr, QUrl(), SmartCleanWork{
        [promise](const QUrl&, const SmartReviewOptions&, Date, CancellationFlag) { return promise->future(); }, {}});
    scanning.scan();
    EXPECT_TRUE(scanning.scanning());
    EXPECT_FALSE(scanning.toggleEnabled(largeBig, true));
    promise->addResult(Result<SmartReviewResult>(kept));
    promise->finish();
    ASSERT_TRUE(waitFor([&] { return !scanning.scanning(); }));
    EXPECT_TRUE(scanning.toggleEnabled(scanning.result()->sections[1].candidates[0], true));
}

TEST_F(SmartCleanRules, TextsAndCards)
{
    EXPECT_EQ(SmartCleanState::emptySectionText(SmartReviewAvailability::checked),
              QStringLiteral("No candidates found within the checked scope."));
    for (auto availability : {SmartReviewAvailability::partial, SmartReviewAvailability::notRequested,
                              SmartReviewAvailability::unavailable})
        EXPECT_EQ(SmartCleanState::emptySectionText(availability),
                  QStringLiteral("No removable candidates are established by this review. Check the coverage and "
                                 "chosen locations."));
    EXPECT_EQ(SmartCleanState::availabilityLabel(SmartReviewAvailability::notRequested), QStringLiteral("Not included"));
    EXPECT_EQ(SmartCleanState::proofLabel(SmartReviewProof::contentMatch), QStringLiteral("Contents verified · retain a copy"));

    // The five cards that need a location open the scope and never close it.
    int opening = 0;
    for (SmartReviewCategory category : SmartReviewCategory::allCases()) {
        state->setScopeExpanded(false);
        state->chooseCard(category);
        EXPECT_EQ(state->category(), category);
        opening += state->scopeExpanded() ? 1 : 0;
        EXPECT_EQ(state->scopeExpanded(), SmartCleanState::opensScope(category)) << category.rawValue().toStdString();
        state->chooseCard(SmartReviewCategory::largeFiles);
        EXPECT_EQ(state->scopeExpanded(), SmartCleanState::opensScope(category));
    }
    EXPECT_EQ(opening, 5);
}

TEST_F(SmartCleanRules, CloseRule)
{
    // preparing, working, awaiting, completing -> blocked
    const struct {
        bool preparing, working, awaiting, completing, blocked;
    } cases[] = {
        {false, false, false, false, false}, {true, false, false, false, true}, {false, true, false, false, true},
        {false, true, true, false, false},   {false, true, true, true, true},   {false, false, false, true, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SmartCleanState::closeBlocked(c.preparing, c.working, c.awaiting, c.completing), c.blocked);
}

} // namespace
} // namespace dozi::test
