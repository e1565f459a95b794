/*
 * Runs folder reviews on real files and checks which folders are accepted, how finds are sorted
 * into categories, what is skipped or reported, and how entry limits and cancellation end a scan.
 * The fixture builds a home folder of its own and takes one moment as now, which both dates the
 * files and is passed to the scans, so ages do not drift while a test runs. A test writes its
 * files, dates them last, scans, and reduces the candidates to small values that can be compared
 * in order. An observer registered for a scope is told of folder listings and can record them,
 * alter the tree or cancel at that moment. The extension set and the category names are checked
 * without the fixture.
 */
#include "space/SpaceReviewService.h"

#include "SpaceTestSupport.h"
#include "common/ByteCount.h"
#include "common/FileUrl.h"
#include "listing/DirectoryService.h"
#include "space/ExtensionSet.h"
#include "space/ReviewNameLists.h"
#include "space/ScanObserver.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace dozi;
using dozi::test::TempDir;

namespace {

// The messages are written out in full here and not taken from the service, so a change of wording
// fails a test.
const QString scopeText = QStringLiteral("Choose a specific folder such as Downloads or a listed cache. Space Review does "
                                         "not scan an entire disk, home folder, or private mail or app data.");
const QString linkText = QStringLiteral("Choose the physical folder instead of a symbolic-link path.");
const QString readableText = QStringLiteral("Choose a readable local folder to review.");
const QString cacheText = QStringLiteral("Choose one of the listed developer cache folders explicitly. Project "
                                         "dependencies are never labelled as disposable caches.");

constexpr qint64 day = 86400;

// A home folder of its own; HOME and the XDG folders point into it.
class SpaceReview : public ::testing::Test {
protected:
    // The environment belongs to the whole process, so each test of the fixture points these
    // variables at its own new home before it builds a service.
    void SetUp() override
    {
        home = dir.path() + QStringLiteral("/home");
        test::makeDir(home);
        for (const char* variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "DOZI_DATA_DIRECTORY"})
            qputenv(variable, test::encoded(home));
        // Read once per test and shared by age() and scan(). With a second reading, a file dated
        // close to the age limit could fall on the other side of it.
        now = Date::now();
    }

    // A new service is built for each call, so no member of one scan's service carries over to the
    // next.
    SpaceReviewService service() const { return SpaceReviewService(fileUrl(home)); }
    QString at(const QString& relative) const { return home + QLatin1Char('/') + relative; }
    // Dates an item `days` days before now.
    void age(const QString& path, int days) const
    {
        // The cast drops any fraction of a second. Since day is 64 bits wide the product is too;
        // 60 days give 5,184,000 seconds.
        test::setModified(path, qint64(now.unixSeconds()) - days * day);
    }
    // The defaults describe a plain review with 1000 bytes as large, 30 days as old and an entry
    // limit too high for these small trees to reach, so a test spells out just what it varies.
    static SpaceReviewOptions options(qint64 large = 1000, int days = 30, bool downloads = false, bool cache = false,
                                      std::vector<QUrl> projects = {}, int maximum = 100000)
    {
        return SpaceReviewOptions(large, days, downloads, cache, std::move(projects), maximum);
    }
    Result<SpaceReviewResult> scan(const QString& path, const SpaceReviewOptions& o, CancellationFlag flag = {}) const
    {
        return service().scan(fileUrl(path), o, now, flag);
    }

    TempDir dir;
    QString home;
    Date now;
};

// The part of a candidate that the tests compare as a whole. The reason text and the full entry
// are checked separately where they matter.
struct Offer {
    QString name;
    SpaceReviewCategory::Value category;
    qint64 bytes;
    bool operator==(const Offer&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Offer.
// Without it a failed comparison would print the raw bytes of the struct.
void PrintTo(const Offer& offer, std::ostream* out)
{
    *out << offer.name.toStdString() << "/" << SpaceReviewCategory(offer.category).rawValue().toStdString() << "/"
         << offer.bytes;
}

// Keeps the order of the result, so comparing the returned lists checks the sorting as well as the
// contents.
std::vector<Offer> offers(const SpaceReviewResult& result)
{
    std::vector<Offer> out;
    for (const SpaceReviewCandidate& candidate : result.candidates)
        out.push_back(Offer{candidate.entry.name, candidate.category, candidate.logicalBytes});
    return out;
}

// Takes effect while a ScanObserver::Scoped holds it. Each test sets only the parts it needs: the
// names, the hook or the count at which to cancel.
class ListingRecorder : public ScanObserver {
public:
    void listing(const QUrl& folder) override
    {
        // The hook runs before the name is recorded and before the count rises, so it can change
        // the tree at the moment the listing is announced.
        if (onListing)
            onListing(folder);
        names << urlName(folder);
        if (++count == cancelAt)
            cancellation.cancel();
    }
    QStringList names;
    int count = 0;
    // The count starts at 0 and is raised before it is compared, so -1 does not match and nothing
    // is cancelled by default.
    int cancelAt = -1;
    // A scan receives this flag by value and it is cancelled here afterwards, so the test relies
    // on copies of a flag sharing their state.
    CancellationFlag cancellation;
    std::function<void(const QUrl&)> onListing;
};

} // namespace

// Extensions of up to eight ASCII characters are compared as numbers, the others as text: both
// kinds, and the lengths at the edge, are found exactly.
TEST(ExtensionSet, FindsExactlyTheListedExtensions)
{
    // One extension for each way of storing: dmg and a are short, appimage has exactly eight
    // letters, flatpakref has ten, and the accented one is short but not ASCII.
    const ExtensionSet set({QStringLiteral("dmg"), QStringLiteral("appimage"), QStringLiteral("flatpakref"),
                            QStringLiteral("\u00e9t\u00e9"), QStringLiteral("a")});
    // The unlisted rows stay close to the listed ones: a letter too few or too many, capitals, or
    // accents dropped. The last row adds a NUL, which a number padded with zero bytes could not
    // tell from plain dmg unless the length counted as well.
    const struct {
        QString extension;
        bool listed;
    } rows[] = {
        {QStringLiteral("dmg"), true},         {QStringLiteral("appimage"), true},
        {QStringLiteral("flatpakref"), true},  {QStringLiteral("\u00e9t\u00e9"), true},
        {QStringLiteral("a"), true},           {QStringLiteral("DMG"), false},
        {QStringLiteral("dm"), false},         {QStringLiteral("dmgx"), false},
        {QStringLiteral("appimag"), false},    {QStringLiteral("appimages"), false},
        {QStringLiteral("flatpakre"), false},  {QStringLiteral("ete"), false},
        {QString(), false},                    {QStringLiteral("dat"), false},
        {QStringLiteral("dmg") + QChar(u'\0'), false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(set.contains(row.extension), row.listed) << row.extension.toStdString();
    // An empty set must answer too, without a stored key to compare with.
    EXPECT_FALSE(ExtensionSet({}).contains(QStringLiteral("dmg")));

    // A key made from a name's bytes finds what its lower-cased text extension finds; it is
    // made from the text only where the extension is long or not plain ASCII.
    const struct {
        // Whether ofName gives a key at all. The ten letters of flatpakref and the accented bytes
        // give none, whereas a name without an extension still gets one. In the last row the byte
        // that is not valid UTF-8 stands before the dot, so it does not hinder the key.
        QByteArray name;
        bool fromBytes;
    } names[] = {
        {"x.dmg", true},          {"x.DMG", true},           {"a.b.AppImage", true}, {"x.A", true},
        {".dmg", true},           {"x.", true},              {"x", true},            {"x.tar.gz", true},
        {"x.flatpakref", false},  {"x.\xc3\xa9t\xc3\xa9", false}, {"x.\xc3\x89T\xc3\x89", false},
        {"\xff.dmg", true},
    };
    for (const auto& row : names) {
        const std::optional<ExtensionSet::Key> key = ExtensionSet::Key::ofName(row.name);
        EXPECT_EQ(key.has_value(), row.fromBytes) << row.name.toStdString();
        // The text route is the reference. It must lower-case the extension itself, since
        // contains() does not find DMG, as the rows above show.
        const QString text = ReviewNameLists::extension(displayPath(row.name));
        if (key) {
            EXPECT_EQ(set.contains(*key), set.contains(text)) << row.name.toStdString();
        }
    }
}

TEST_F(SpaceReview, ScopeRefusalsAndLinks)
{
    test::makeDir(at(".cache/pip"));
    test::makeDir(at(".local/share"));
    test::makeDir(at("real/inner"));
    test::put(at("file.txt"), "x");
    ASSERT_EQ(::symlink(test::encoded(at("real")).constData(), test::encoded(at("link")).constData()), 0);

    // Several of these folders are not created here, Library/Mail among them, yet they must get
    // the scope message and not ENOENT. The refusal therefore has to come from the path before the
    // disk is asked. On Linux /proc/self is a link, so the scope message there also shows that
    // scope is judged before links.
    const QStringList refused{QStringLiteral("/"), QStringLiteral("/Users"), QStringLiteral("/Volumes"),
                              QStringLiteral("/System"), QStringLiteral("/Library"), QStringLiteral("/private"),
                              home, at("Library"), at("Library/Mail"), at("Library/Mail/V10/inbox"),
                              QStringLiteral("/home"), QStringLiteral("/media"), QStringLiteral("/usr"),
                              QStringLiteral("/run/user"), QStringLiteral("/proc/self"), QStringLiteral("/sys/kernel"),
                              at(".local"), at(".ssh/keys"), at(".var/app/org.example.App")};
    for (const QString& path : refused) {
        const Result<SpaceReviewResult> result = scan(path, options());
        ASSERT_FALSE(result.ok()) << path.toStdString();
        EXPECT_TRUE(result.error().isFileOperation(Error::FileOperationCase::invalid)) << path.toStdString();
        EXPECT_EQ(result.error().text(), scopeText) << path.toStdString();
    }
    // Accepted by the scope check: they scan, or fail with their own read error.
    for (const QString& path : {at(".cache/pip"), at(".local/share"), QStringLiteral("/usr/share")}) {
        const Result<SpaceReviewResult> result = scan(path, options(1000, 30, false, false, {}, 1));
        EXPECT_TRUE(result.ok()) << path.toStdString() << ": " << result.error().text().toStdString();
    }
    // Library/Caches/pip passes the scope check although Library is refused, and both paths then
    // fail with the system's own error.
    for (const QString& missing : {at("Library/Caches/pip"), at("real/missing")}) {
        const Result<SpaceReviewResult> result = scan(missing, options());
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(result.error().isPosix(ENOENT)) << missing.toStdString();
    }
    // The link stands last, in the middle, and before a name that does not exist. The third must
    // report the link and not ENOENT, so the parts of the path have to be checked before its end
    // is looked up.
    for (const QString& linked : {at("link"), at("link/inner"), at("link/missing")}) {
        const Result<SpaceReviewResult> result = scan(linked, options());
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().text(), linkText) << linked.toStdString();
    }
    // A regular file is within scope and is no link, so it gets as far as the check for a readable
    // folder.
    const Result<SpaceReviewResult> file = scan(at("file.txt"), options());
    ASSERT_FALSE(file.ok());
    EXPECT_EQ(file.error().text(), readableText);
}

TEST_F(SpaceReview, ClassificationSkipsAndOrder)
{
    const QString folder = at("Downloads");
    // With daysOld left at 0 the file keeps the time of its writing and counts as new. A name with
    // a slash also creates the folder it lies in.
    const auto put = [&](const char* name, qsizetype size, int daysOld = 0) {
        test::put(folder + QLatin1Char('/') + QLatin1String(name), QByteArray(size, 'x'));
        if (daysOld)
            age(folder + QLatin1Char('/') + QLatin1String(name), daysOld);
    };
    // A recording needs both the start of the name and a video extension. The .txt below starts
    // the same way and is counted, but not offered.
    put("Screen Recording 2024.mov", 10);
    put("Screencast from 2024-01-01.webm", 10);
    put("Screen Recording notes.txt", 10);
    // Two months old and over the size limit, this file fits three categories. It is expected as
    // an installer in both rounds, so that category comes before the other two.
    put("setup.DMG", 2000, 60);
    put("tool.AppImage", 10);
    put("app.deb", 10);
    // An extension that is not ASCII, which lower-cases to one that is (the Kelvin sign to "k").
    test::put(folder + QStringLiteral("/Kelvin setup.P\u212AG"), QByteArray(10, 'x'));
    // Both large and old: the downloads flag decides between the two categories, which is why the
    // loop below runs with each value.
    put("old-large.bin", 2000, 60);
    // The size limit is inclusive: 1000 bytes are offered and the 999 of the next file are not.
    put("exact.bin", 1000);
    put("below.bin", 999);
    // Small and one day old, so it stays out even when old downloads are looked for.
    put("recent.bin", 10, 1);
    put("video.mp4.crdownload", 2000);
    put("node_modules/big.bin", 5000);
    // Folders left out by their names: a partial download (its extension in any case) and one
    // never entered.
    put("bundle.PART/big.bin", 5000);
    put("Pods/big.bin", 5000);
    put("project/big.bin", 5000);
    put(".hidden.bin", 5000);
    put("sub/linked-a", 2000);
    // Two names for one file. Only the first by name is offered, and the second goes into the
    // skipped count, so the bytes are not added twice.
    ASSERT_EQ(::link(test::encoded(folder + QStringLiteral("/sub/linked-a")).constData(),
                     test::encoded(folder + QStringLiteral("/sub/linked-b")).constData()),
              0);
    // Nothing in the folder's name sets it apart; it is left out because its path is passed in as
    // a project root.
    const std::vector<QUrl> projects{fileUrl(folder + QStringLiteral("/project"))};

    using C = SpaceReviewCategory;
    // Sizes fall, and equal sizes follow the path with capitals first. Among the files of 10
    // bytes, "Screen Recording" comes before "Screencast" because a space sorts before the letter
    // c.
    const std::vector<Offer> tail{{"exact.bin", C::largeFiles, 1000},
                                  {"Kelvin setup.P\u212AG", C::installers, 10},
                                  {"Screen Recording 2024.mov", C::screenRecordings, 10},
                                  {"Screencast from 2024-01-01.webm", C::screenRecordings, 10},
                                  {"app.deb", C::installers, 10},
                                  {"tool.AppImage", C::installers, 10}};
    for (const bool downloads : {false, true}) {
        SCOPED_TRACE(downloads);
        ListingRecorder recorder;
        // The lambda limits the recorder to the scan itself, so the entry lookups made further
        // down fall outside its scope.
        Result<SpaceReviewResult> result = [&] {
            const ScanObserver::Scoped scoped(recorder);
            return scan(folder, options(1000, 30, downloads, false, projects));
        }();
        ASSERT_TRUE(result.ok()) << result.error().text().toStdString();
        // All three have 2000 bytes, so the path decides and not the name: linked-a lies in sub,
        // which sorts after setup.DMG.
        std::vector<Offer> expected{{"old-large.bin", downloads ? C::oldDownloads : C::largeFiles, 2000},
                                    {"setup.DMG", C::installers, 2000},
                                    {"linked-a", C::largeFiles, 2000}};
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(offers(*result), expected);
        // Downloads holds 17 visible items, 12 files and 5 folders, and sub adds its two links.
        // Skipped items are counted here as well, but not what lies inside them, and .hidden.bin
        // appears in neither count.
        EXPECT_EQ(result->scannedCount, 19);
        // The partial downloads, node_modules, Pods, the project and the second hard link.
        EXPECT_EQ(result->skippedCount, 6);
        EXPECT_FALSE(result->truncated);
        EXPECT_TRUE(result->issues.empty());
        // The skipped folders are missing from this list, so they are left out before they are
        // opened and not filtered afterwards.
        EXPECT_EQ(recorder.names, (QStringList{"Downloads", "sub"}));
        EXPECT_EQ(result->root, fileUrl(folder));
        // 7050 in all: three files of 2000, one of 1000 and five of 10.
        EXPECT_EQ(result->logicalBytes(), 3 * 2000 + 1000 + 5 * 10);
        for (const SpaceReviewCandidate& candidate : result->candidates) {
            if (candidate.category == C::largeFiles) {
                // The text quotes the limit from the options, not the size of the file.
                EXPECT_EQ(candidate.reason, QStringLiteral("Logical size exceeds %1. Review ownership and backups "
                                                           "before removing it.")
                                                .arg(formattedByteCount(1000)));
            }
            if (candidate.category == C::oldDownloads) {
                EXPECT_EQ(candidate.reason, QStringLiteral("Last modified more than 30 days ago. This does not "
                                                           "establish whether you still use it."));
            }
            EXPECT_EQ(candidate.id(), candidate.entry.id());
            // The entry is the whole one the listing makes, the date it was added included.
            const Result<FileEntry> fresh = DirectoryService::entry(candidate.entry.url());
            ASSERT_TRUE(fresh.ok());
            // Some file systems give no such date, so its presence is compared with a fresh entry
            // before its value is.
            EXPECT_EQ(candidate.entry.addedAt.has_value(), fresh->addedAt.has_value());
            EXPECT_TRUE(candidate.entry.addedAt == fresh->addedAt) << candidate.entry.name.toStdString();
        }
    }
}

// A project root is never entered at whatever depth it lies, a folder deeper than every root is
// still reviewed, and a scan inside a project offers nothing.
// A folder replaced by a link to another just as the walk takes it (its listing most often
// read already): nothing found in it or below it is offered, nothing is offered twice through
// the link, and the folder is named once.
TEST_F(SpaceReview, AFolderReplacedByALinkAsItIsTakenOffersNothingFromIt)
{
    const QString folder = at("Downloads");
    test::put(folder + QStringLiteral("/a/in-a.bin"), QByteArray(2000, 'x'));
    test::put(folder + QStringLiteral("/a/deeper/in-deeper.bin"), QByteArray(2000, 'x'));
    test::put(folder + QStringLiteral("/other/in-other.bin"), QByteArray(2000, 'x'));
    const QString replaced = folder + QStringLiteral("/a");
    const QByteArray path = test::encoded(replaced);
    const QByteArray moved = test::encoded(replaced + QStringLiteral("-moved"));
    // The swap may meet the folder's read at a different point each time, so it is tried several
    // times on the same tree.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        ListingRecorder recorder;
        bool done = false;
        recorder.onListing = [&](const QUrl& listed) {
            // The swap is done once per round, at the listing of a; later listings must leave the
            // tree alone.
            if (done || urlPath(listed) != replaced)
                return;
            done = true;
            // A failing ASSERT returns from this lambda only, and the scan then goes on.
            ASSERT_EQ(::rename(path.constData(), moved.constData()), 0);
            // The target is relative and leads to the neighbour other. A walk that followed the
            // link would find in-other.bin a second time.
            ASSERT_EQ(::symlink("other", path.constData()), 0);
        };
        Result<SpaceReviewResult> result = [&] {
            const ScanObserver::Scoped scoped(recorder);
            return scan(folder, options());
        }();
        // If the listing of a had not been announced, no swap would have taken place and the
        // checks below would prove nothing.
        ASSERT_TRUE(done);
        // Unlink removes the link and not the folder it leads to. The tree is put back before the
        // result is checked, ready for the next round.
        ASSERT_EQ(::unlink(path.constData()), 0);
        ASSERT_EQ(::rename(moved.constData(), path.constData()), 0);
        ASSERT_TRUE(result.ok()) << result.error().text().toStdString();
        EXPECT_EQ(offers(*result), (std::vector<Offer>{{"in-other.bin", SpaceReviewCategory::largeFiles, 2000}}));
        ASSERT_EQ(result->issues.size(), 1u);
        EXPECT_EQ(urlPath(result->issues[0].url), replaced);
    }
}

TEST_F(SpaceReview, ProjectRootsAtAnyDepth)
{
    const QString work = at("work");
    // The folder projects begins with the project's name but is a different folder, so a root
    // compared as a plain text prefix would wrongly hide its kept.bin.
    for (const char* name : {"a/b/c/project/big.bin", "a/b/c/project/deeper/big.bin", "a/b/c/kept.bin",
                             "a/b/c/projects/kept.bin", "a/b/c/d/e/f/g/deep.bin"})
        test::put(work + QLatin1Char('/') + QLatin1String(name), QByteArray(2000, 'x'));
    const QString project = work + QStringLiteral("/a/b/c/project");
    // Seven levels below home, where project is five. With both roots passed, the deeper one must
    // not stop the shallower one from being recognised.
    const QString elsewhere = at("other/x/y/z/w/v");
    test::makeDir(elsewhere);

    const struct {
        const char* what;
        QString scanned;
        std::vector<QUrl> projects;
        QStringList offered;
    } cases[] = {
        {"no project", work, {}, {"big.bin", "big.bin", "deep.bin", "kept.bin", "kept.bin"}},
        {"project at depth four", work, {fileUrl(project)}, {"deep.bin", "kept.bin", "kept.bin"}},
        {"a deeper project elsewhere", work, {fileUrl(elsewhere), fileUrl(project)}, {"deep.bin", "kept.bin", "kept.bin"}},
        {"scan inside the project", project + QStringLiteral("/deeper"), {fileUrl(project)}, {}},
        {"scan of the project", project, {fileUrl(project)}, {}},
    };
    // The last two cases start at or below a project root. They must succeed with an empty list
    // and not be refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Result<SpaceReviewResult> result = scan(c.scanned, options(1000, 30, false, false, c.projects));
        ASSERT_TRUE(result.ok()) << result.error().text().toStdString();
        QStringList names;
        for (const Offer& offer : offers(*result))
            names << offer.name;
        // Equal sizes come back in path order, which mixes the names. Sorting lets the expected
        // lists show simply how often each name occurs.
        names.sort();
        EXPECT_EQ(names, c.offered);
    }
}

TEST_F(SpaceReview, EntryLimitAndClampedOptions)
{
    test::put(at("two/a.bin"), QByteArray(10, 'a'));
    test::put(at("two/b.bin"), QByteArray(10, 'b'));
    // The entry that goes over the limit is still counted: with one allowed and two files present,
    // scannedCount is 2 and truncated is set.
    const Result<SpaceReviewResult> result = scan(at("two"), options(1, 30, false, false, {}, 1));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->scannedCount, 2);
    EXPECT_TRUE(result->truncated);
    EXPECT_LE(result->candidates.size(), 1u);

    // Where the limit is met inside a folder, the files counted are the first by name, whatever
    // order the folder's read gives them in.
    for (const char* name : {"h.bin", "g.bin", "f.bin", "e.bin", "d.bin", "c.bin", "b.bin", "a.bin"})
        test::put(at("eight/") + QLatin1String(name), QByteArray(10, 'x'));
    const Result<SpaceReviewResult> limited = scan(at("eight"), options(1, 30, false, false, {}, 3));
    ASSERT_TRUE(limited.ok());
    EXPECT_TRUE(limited->truncated);
    QStringList counted;
    for (const Offer& offer : offers(*limited))
        counted << offer.name;
    EXPECT_EQ(counted, (QStringList{"a.bin", "b.bin", "c.bin"}));

    // Zero and a negative number are both raised to 1, in each of the three numeric options.
    for (const int value : {0, -1}) {
        const SpaceReviewOptions clamped(value, value, true, false, {}, value);
        EXPECT_EQ(clamped.largeFileBytes, 1);
        EXPECT_EQ(clamped.olderThanDays, 1);
        EXPECT_EQ(clamped.maximumEntries, 1);
    }
}

TEST_F(SpaceReview, DeveloperCacheMode)
{
    // The locations are read by index below, so their order is checked along with their names. An
    // id is the folder's plain path.
    const auto locations = SpaceReviewService::developerCacheLocations(fileUrl(home));
    ASSERT_EQ(locations.size(), 5u);
    EXPECT_EQ(locations[1].name, QStringLiteral("npm download cache"));
    EXPECT_EQ(locations[1].id(), at(".npm/_cacache"));
    EXPECT_EQ(locations[2].id(), at(".cache/pip"));

    test::makeDir(at("Downloads"));
    // Downloads exists and is within scope, so only the cache flag can be the reason for this
    // refusal.
    const Result<SpaceReviewResult> downloads = scan(at("Downloads"), options(1000, 30, false, true));
    ASSERT_FALSE(downloads.ok());
    EXPECT_EQ(downloads.error().text(), cacheText);

    // Without the flag a cache folder is a plain folder.
    test::put(at(".cache/pip/wheel.bin"), QByteArray(2000, 'w'));
    const Result<SpaceReviewResult> pip = scan(at(".cache/pip"), options());
    ASSERT_TRUE(pip.ok());
    ASSERT_EQ(pip->candidates.size(), 1u);
    EXPECT_EQ(pip->candidates[0].category, SpaceReviewCategory::largeFiles);

    const QString cache = at(".npm/_cacache");
    test::put(cache + QStringLiteral("/old-tree/a"), QByteArray(100, 'a'));
    test::put(cache + QStringLiteral("/old-tree/c"), QByteArray(50, 'c'));
    test::makeDir(cache + QStringLiteral("/old-tree/inner"));
    // A second name for a within the same tree. It adds no bytes, so old-tree measures 100 + 50 =
    // 150 and not 250.
    ASSERT_EQ(::link(test::encoded(cache + QStringLiteral("/old-tree/a")).constData(),
                     test::encoded(cache + QStringLiteral("/old-tree/inner/b")).constData()),
              0);
    test::put(cache + QStringLiteral("/recent-tree/old"), QByteArray(10, 'o'));
    test::put(cache + QStringLiteral("/recent-tree/new"), QByteArray(10, 'n'));
    test::put(cache + QStringLiteral("/node_modules/x"), QByteArray(10, 'x'));
    test::put(cache + QStringLiteral("/shared-1/x"), QByteArray(7, 's'));
    test::makeDir(cache + QStringLiteral("/shared-2"));
    // Here the two names lie in different trees, and each tree counts the 7 bytes in full, because
    // links are matched within one tree. The file y needs no dating of its own, as it is the same
    // file as shared-1/x.
    ASSERT_EQ(::link(test::encoded(cache + QStringLiteral("/shared-1/x")).constData(),
                     test::encoded(cache + QStringLiteral("/shared-2/y")).constData()),
              0);
    test::put(cache + QStringLiteral("/loose.bin"), QByteArray(3, 'l'));
    // Contents first, then their folders: writing a child re-dates its folder.
    for (const char* item : {"old-tree/a", "old-tree/c", "old-tree/inner", "old-tree", "recent-tree/old",
                             "recent-tree", "node_modules/x", "node_modules", "shared-1/x", "shared-1", "shared-2",
                             "loose.bin"})
        age(cache + QLatin1Char('/') + QLatin1String(item), 60);
    // One day short of the limit. This single file holds back all of recent-tree, although its
    // folder and the other file are 60 days old.
    age(cache + QStringLiteral("/recent-tree/new"), 29);

    const Result<SpaceReviewResult> result = scan(cache, options(1000, 30, false, true));
    ASSERT_TRUE(result.ok()) << result.error().text().toStdString();
    using C = SpaceReviewCategory;
    // The trees are offered whole, with their total sizes, and a loose file directly in the cache
    // stands as an offer of its own.
    EXPECT_EQ(offers(*result), (std::vector<Offer>{{"old-tree", C::developerCaches, 150},
                                                   {"shared-1", C::developerCaches, 7},
                                                   {"shared-2", C::developerCaches, 7},
                                                   {"loose.bin", C::developerCaches, 3}}));
    EXPECT_EQ(result->root, fileUrl(cache));
    EXPECT_FALSE(result->truncated);
    EXPECT_EQ(result->candidates[0].reason,
              QStringLiteral("Inside the explicitly chosen npm download cache folder; last modified over 30 days ago. "
                             "Close the related tools and check this exact path before removal. Rebuilding or "
                             "downloading it may take time."));
    // node_modules measured as skipped; the recent file skipped inside its tree.
    EXPECT_EQ(result->skippedCount, 2);

    // Listed first: node_modules (one entry), then old-tree (five). An allowance of 4 runs out
    // inside old-tree, which is then not offered.
    const Result<SpaceReviewResult> cut = scan(cache, options(1000, 30, false, true, {}, 4));
    ASSERT_TRUE(cut.ok());
    EXPECT_TRUE(cut->truncated);
    EXPECT_TRUE(cut->candidates.empty());
    // That is one more than the allowance, just as a limit of 1 gave a count of 2 in the plain
    // review: the entry that goes over is included.
    EXPECT_EQ(cut->scannedCount, 1 + 4);
}

TEST_F(SpaceReview, EqualSizesInPathOrderAndSaturatingSum)
{
    test::put(at("eq/b.dmg"), QByteArray(5, 'b'));
    test::put(at("eq/a.dmg"), QByteArray(5, 'a'));
    // The capital tells the orders apart: compared by character code Z comes first, while an order
    // that ignores case would put it last.
    test::put(at("eq/Z.dmg"), QByteArray(5, 'z'));
    const Result<SpaceReviewResult> result = scan(at("eq"), options());
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(result->candidates.size(), 3u);
    EXPECT_EQ(result->candidates[0].entry.name, QStringLiteral("Z.dmg"));
    EXPECT_EQ(result->candidates[1].entry.name, QStringLiteral("a.dmg"));
    EXPECT_EQ(result->candidates[2].entry.name, QStringLiteral("b.dmg"));

    SpaceReviewResult huge = *result;
    // Adding 5 to this value would overflow a signed 64-bit number, so the sum has to stop at the
    // maximum and stay there when the third size is added.
    huge.candidates[0].logicalBytes = std::numeric_limits<qint64>::max() - 1;
    huge.candidates[1].logicalBytes = 5;
    EXPECT_EQ(huge.logicalBytes(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(SpaceReviewResult{}.logicalBytes(), 0);
}

TEST_F(SpaceReview, CancellationLeavesNoResult)
{
    for (const char* folder : {"c/one/x", "c/two/x", "c/three/x", "c/four/x"})
        test::put(at(QLatin1String(folder)), "x");
    CancellationFlag before;
    // Cancelled before the scan starts, which must give the cancelled error and not an empty
    // result.
    before.cancel();
    const Result<SpaceReviewResult> early = scan(at("c"), options(), before);
    ASSERT_FALSE(early.ok());
    EXPECT_TRUE(early.error().isCancelled());

    ListingRecorder recorder;
    // Without cancellation c and its four subfolders would make five listings. The flag is set
    // during the third, so a count that stays at 3 shows that no further folder was listed.
    recorder.cancelAt = 3;
    const ScanObserver::Scoped scoped(recorder);
    const Result<SpaceReviewResult> result = scan(at("c"), options(), recorder.cancellation);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().isCancelled());
    EXPECT_EQ(recorder.count, 3);
}

TEST(SpaceReviewCategory, RawValuesTitlesAndSymbols)
{
    // The cases are picked by index below, so their order is part of what is checked.
    const auto all = SpaceReviewCategory::allCases();
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0].rawValue(), QStringLiteral("developerCaches"));
    EXPECT_EQ(all[4].title(), QStringLiteral("Large files"));
    EXPECT_EQ(all[3].symbol(), QStringLiteral("clock.arrow.circlepath"));
    for (const SpaceReviewCategory category : all)
        EXPECT_EQ(SpaceReviewCategory::fromRawValue(category.rawValue()), std::optional(category));
    // Raw values match exactly: a capital first letter is enough to find no category, and neither
    // does a null string.
    EXPECT_FALSE(SpaceReviewCategory::fromRawValue(QStringLiteral("OldDownloads")));
    EXPECT_FALSE(SpaceReviewCategory::fromRawValue(QString()));
}
