/*
 * Checks how past filing choices are learned, kept, forgotten and turned into folder suggestions.
 * Each test has its own SQLite store, folder tree and movable clock, and a SuggestionMemoryStore
 * built on them. Preferences come first: until configure has turned learning on and named allowed
 * folders, records are refused or dropped. Tests write through the memory or put bytes straight
 * into the store, then read the store's keys to see what was really kept. Listing and configuring
 * also purge, so the order of calls decides which records remain.
 */
#include "DownloadsTestSupport.h"

#include "common/JsonRecord.h"
#include "downloads/SuggestionMemoryStore.h"
#include "storage/SQLiteStore.h"
#include "support/StoredBytes.h"
#include "support/TempDir.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

#include <gtest/gtest.h>

namespace dozi::test {
namespace {

// The same text is expected whether learning is off, no allowed folder holds the path or the
// record is too old.
const QString refusalText = QStringLiteral("This location is excluded from local suggestion memory.");
// In seconds, the unit of record ages and of the clock.
constexpr double day = 86400;

// The wall time the memory reads; tests move it.
struct FixedClock {
    Date now{800000000};
};

struct SuggestionMemoryTest : ::testing::Test {
    // A constructor cannot use the ASSERT macros, since they return from the function, so a failed
    // open is noted with EXPECT.
    SuggestionMemoryTest()
    {
        auto opened = SQLiteStore::open(temp.url(QStringLiteral("data/Dozi.sqlite")));
        EXPECT_TRUE(opened.ok());
        store = std::move(opened).value();
        clock = std::make_shared<FixedClock>();
        // The lambda shares ownership of the clock, so a test that changes clock->now changes what
        // the memory reads at its next call.
        memory = std::make_unique<SuggestionMemoryStore>(*store, [clock = clock] { return clock->now; });
        // Real folders are needed because roots and paths are resolved through links. The files
        // named in records are not created; only their paths matter.
        for (const char* folder : {"home/Downloads", "home/Documents/Taxes", "home/Pictures/Trips", "home/Doc",
                                   "home/Private", "other"})
            makeDir(temp.file(QString::fromLatin1(folder)));
    }

    QUrl url(const QString& relative) const { return temp.url(relative); }
    // Joins the text without resolving links or dots, in UTF-8 bytes, to compare with the result
    // of canonicalPath.
    QByteArray path(const QString& relative) const { return (temp.path() + QLatin1Char('/') + relative).toUtf8(); }

    // Builds a record without storing it. age counts back in seconds from the test clock, so a
    // clock moved later makes the record older still.
    SuggestionMemoryRecord made(const QString& from, const QString& to, double age = 0,
                                QUuid id = QUuid::createUuid()) const
    {
        return SuggestionMemoryRecord{id, url(from), url(to), Date{clock->now.sinceReference - age}};
    }

    // Learning on inside the home folder.
    void allowHome(int retentionDays = 30, std::vector<QUrl> excluded = {})
    {
        // Replaces the preferences as a whole, so a second call also resets the excluded folders
        // unless they are passed again. Records the new settings no longer permit are purged by
        // configure.
        SuggestionMemoryPreferences preferences;
        preferences.enabled = true;
        preferences.allowedRoots = {url(QStringLiteral("home"))};
        preferences.excludedRoots = std::move(excluded);
        preferences.retentionDays = retentionDays;
        ASSERT_TRUE(memory->configure(preferences).ok());
    }

    QStringList recordKeys() const
    {
        // Asks the store and not the memory, so expired and unreadable records are counted and
        // nothing is purged by looking. The preferences key lies outside this prefix.
        Result<QStringList> keys = store->keys(SuggestionMemoryStore::recordPrefix);
        EXPECT_TRUE(keys.ok());
        return keys.ok() ? *keys : QStringList();
    }

    // Puts a record into the store directly, bypassing the memory's checks.
    void plant(const SuggestionMemoryRecord& record)
    {
        ASSERT_TRUE(store->save(record, SuggestionMemoryStore::recordPrefix + uuidText(record.id)).ok());
    }

    // Members are destroyed in reverse order: the memory goes before the store it was built on,
    // and the store before the folder that holds its database file.
    TempDir temp;
    std::unique_ptr<SQLiteStore> store;
    std::shared_ptr<FixedClock> clock;
    std::unique_ptr<SuggestionMemoryStore> memory;
};

TEST_F(SuggestionMemoryTest, WithoutPreferencesNothingIsLearned)
{
    Result<SuggestionMemoryPreferences> defaults = memory->preferences();
    ASSERT_TRUE(defaults.ok());
    EXPECT_EQ(*defaults, SuggestionMemoryPreferences());
    EXPECT_FALSE(defaults->enabled);
    EXPECT_TRUE(defaults->suggestionsEnabled);
    EXPECT_EQ(defaults->retentionDays, 30);

    const SuggestionMemoryRecord record = made(QStringLiteral("home/Downloads/a.pdf"), QStringLiteral("home/Doc/a.pdf"));
    // record and save differ on a choice that is not permitted: record drops it and reports
    // success, while save returns the refusal as an error.
    EXPECT_TRUE(memory->record(record).ok());
    EXPECT_TRUE(recordKeys().isEmpty());
    Status refused = memory->save(record);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text(), refusalText);

    // A record already in the store shows the difference between the two readers: suggestions
    // returns nothing and leaves it there, while records removes it.
    plant(record);
    const FileEntry entry = listedEntry(url(QStringLiteral("home/Downloads/b.pdf")), FileKind::document);
    Result<std::vector<LearnedSuggestion>> none = memory->suggestions(entry);
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());
    EXPECT_EQ(recordKeys().size(), 1); // suggestions did not purge
    Result<std::vector<SuggestionMemoryRecord>> listed = memory->records();
    ASSERT_TRUE(listed.ok());
    EXPECT_TRUE(listed->empty());
    EXPECT_TRUE(recordKeys().isEmpty());
}

TEST_F(SuggestionMemoryTest, ConfigureNormalisesAndPurges)
{
    // Makes docs-link lead to home/Documents, so a root given through the link must be stored
    // under the real folder.
    ASSERT_TRUE(QFile::link(temp.file(QStringLiteral("home/Documents")), temp.file(QStringLiteral("docs-link"))));
    SuggestionMemoryPreferences given;
    given.enabled = true;
    given.suggestionsEnabled = false;
    // The roots cover a trailing slash, a link, a folder that does not exist yet and a repeat of
    // the first.
    given.allowedRoots = {QUrl::fromLocalFile(temp.file(QStringLiteral("home/Downloads/"))),
                          url(QStringLiteral("docs-link/Taxes")), url(QStringLiteral("home/Later/Inbox")),
                          url(QStringLiteral("home/Downloads"))};
    given.excludedRoots = {url(QStringLiteral("home/./Private/../Private"))};
    struct Row {
        int given;
        int stored;
    };
    // Retention is held within 0 to 365 days: -5 becomes 0 and 400 becomes 365. The 30 row comes
    // last because the checks after the loop go on using given.
    for (const Row row : {Row{-5, 0}, Row{400, 365}, Row{30, 30}}) {
        given.retentionDays = row.given;
        ASSERT_TRUE(memory->configure(given).ok());
        Result<SuggestionMemoryPreferences> stored = memory->preferences();
        ASSERT_TRUE(stored.ok());
        EXPECT_EQ(stored->retentionDays, row.stored);
        EXPECT_TRUE(stored->enabled);
        EXPECT_FALSE(stored->suggestionsEnabled);
        // Order is kept and so is the repeat: configure normalises each root but does not merge
        // equal ones.
        EXPECT_EQ(stored->allowedRoots,
                  (std::vector<QUrl>{url(QStringLiteral("home/Downloads")), url(QStringLiteral("home/Documents/Taxes")),
                                     url(QStringLiteral("home/Later/Inbox")), url(QStringLiteral("home/Downloads"))}));
        EXPECT_EQ(stored->excludedRoots, std::vector<QUrl>{url(QStringLiteral("home/Private"))});
    }
    // All five keys are written.
    Result<std::optional<QByteArray>> bytes = store->loadBytes(SuggestionMemoryStore::preferencesKey);
    ASSERT_TRUE(bytes.ok() && bytes->has_value());
    // QJsonObject returns its keys sorted, so the expected list is alphabetical and says nothing
    // about the order of writing.
    EXPECT_EQ(QJsonDocument::fromJson(**bytes).object().keys(),
              (QStringList{QStringLiteral("allowedRoots"), QStringLiteral("enabled"), QStringLiteral("excludedRoots"),
                           QStringLiteral("retentionDays"), QStringLiteral("suggestionsEnabled")}));

    // A record the roots permit stays until learning is turned off.
    const SuggestionMemoryRecord kept =
        made(QStringLiteral("home/Downloads/t.pdf"), QStringLiteral("docs-link/Taxes/t.pdf"));
    ASSERT_TRUE(memory->save(kept).ok());
    // The same settings again must not cost the record its place, even though configure purges on
    // each call. Its destination was given through docs-link but counts as inside
    // home/Documents/Taxes.
    ASSERT_TRUE(memory->configure(given).ok());
    EXPECT_EQ(recordKeys().size(), 1);
    given.enabled = false;
    ASSERT_TRUE(memory->configure(given).ok());
    EXPECT_TRUE(recordKeys().isEmpty());

    // Enabled with no allowed roots permits nothing.
    plant(kept);
    // An empty allowed list means no folder, not every folder, so the planted record is purged as
    // well.
    ASSERT_TRUE(memory->configure(SuggestionMemoryPreferences{true, true, {}, {}, 30}).ok());
    EXPECT_TRUE(recordKeys().isEmpty());
    EXPECT_EQ(memory->save(kept).error().text(), refusalText);
}

TEST_F(SuggestionMemoryTest, PreferencesReadTakeDefaultsAndRefuseWrongTypes)
{
    const auto storeJson = [&](const char* json) {
        ASSERT_TRUE(store->saveBytes(QByteArray(json), SuggestionMemoryStore::preferencesKey).ok());
    };
    // Keys that are absent take their defaults, so a record holding one key can still be read.
    storeJson("{\"enabled\": true}");
    Result<SuggestionMemoryPreferences> partial = memory->preferences();
    ASSERT_TRUE(partial.ok());
    SuggestionMemoryPreferences expected;
    expected.enabled = true;
    EXPECT_EQ(*partial, expected);

    // A present key of the wrong type fails the whole read; the text "30" is neither converted nor
    // replaced by the default.
    storeJson("{\"enabled\": true, \"retentionDays\": \"30\"}");
    EXPECT_FALSE(memory->preferences().ok());
    const SuggestionMemoryRecord record = made(QStringLiteral("home/Downloads/a.pdf"), QStringLiteral("home/Doc/a.pdf"));
    EXPECT_FALSE(memory->record(record).ok()); // the store's error is passed on
    EXPECT_FALSE(memory->records().ok());
}

// Preferences that cannot be read are never saved over by a change: it is refused, naming
// the record, until the record is set aside on request (its bytes kept).
TEST_F(SuggestionMemoryTest, DamagedPreferencesRefuseChangesUntilSetAside)
{
    // Cut short or empty (0 bytes), the record is damaged alike.
    for (const QByteArray& damaged : {QByteArray(R"({"enabled": true, "allowedRoots": ["file:///ho)"), QByteArray()}) {
        SCOPED_TRACE(damaged.toStdString());
        // Overwrites what the pass before left, so each pass starts from damaged bytes. An empty
        // value is not the same as no record: no record would give the defaults.
        ASSERT_TRUE(store->saveBytes(damaged, SuggestionMemoryStore::preferencesKey).ok());
        SuggestionMemoryPreferences wanted;
        wanted.enabled = true;
        // configure has to read the old record before writing, which is why valid new preferences
        // are refused too.
        Status refused = memory->configure(wanted);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().record(), SuggestionMemoryStore::preferencesKey);
        EXPECT_TRUE(refused.error().text().contains(
            QStringLiteral("suggestion preferences (record “suggestions/preferences”) could not be read")))
            << refused.error().text().toStdString();
        EXPECT_EQ(memory->preferences().error().record(), SuggestionMemoryStore::preferencesKey);
        EXPECT_EQ(storedBytes(*store, SuggestionMemoryStore::preferencesKey), damaged);

        Result<std::optional<QString>> aside = memory->removeDamaged(SuggestionMemoryStore::preferencesKey);
        ASSERT_TRUE(aside.ok() && aside->has_value());
        // The returned text is the key under which the old bytes now lie, unchanged.
        EXPECT_EQ(storedBytes(*store, **aside), damaged);
        // With the record moved away the preferences count as never set, so the defaults return
        // and configure works again.
        EXPECT_EQ(*memory->preferences(), SuggestionMemoryPreferences());
        ASSERT_TRUE(memory->configure(wanted).ok());
        EXPECT_TRUE(memory->preferences()->enabled);
        // Readable now: asking again sets nothing aside.
        EXPECT_FALSE(memory->removeDamaged(SuggestionMemoryStore::preferencesKey)->has_value());
    }
}

// Two stores on one file, as two processes are: an edit made on a choice listed before the
// other forgot it saves nothing and never brings it back.
TEST_F(SuggestionMemoryTest, AnEditOfAChoiceForgottenElsewhereSavesNothing)
{
    allowHome();
    auto otherStore = SQLiteStore::open(store->url());
    ASSERT_TRUE(otherStore.ok());
    // Reads the same clock but has its own connection, so what one memory removes the other can
    // learn only from the file.
    SuggestionMemoryStore other(**otherStore, [clock = clock] { return clock->now; });
    // Each way of forgetting leaves the store without records, so the next pass starts empty. The
    // folder case matches the record by its source, since its destination lies in home/Doc.
    const std::vector<std::pair<const char*, std::function<Status(const SuggestionMemoryRecord&)>>> forgettings = {
        {"one choice", [&](const SuggestionMemoryRecord& record) { return other.remove(record.id); }},
        {"a folder", [&](const SuggestionMemoryRecord&) { return other.forget(url(QStringLiteral("home/Downloads"))); }},
        {"every choice", [&](const SuggestionMemoryRecord&) { return other.clear(); }},
    };
    for (const auto& [what, forget] : forgettings) {
        SCOPED_TRACE(what);
        SuggestionMemoryRecord listed = made(QStringLiteral("home/Downloads/a.pdf"), QStringLiteral("home/Doc/a.pdf"));
        ASSERT_TRUE(memory->save(listed).ok());
        ASSERT_TRUE(forget(listed).ok());
        listed.destination = url(QStringLiteral("home/Pictures/Trips/a.pdf"));
        // False means that no record was there to edit. It is not an error, and the edited copy in
        // hand must not be written as a new record.
        Result<bool> edited = memory->saveEdit(listed);
        ASSERT_TRUE(edited.ok());
        EXPECT_FALSE(*edited);
        EXPECT_TRUE(recordKeys().isEmpty());
    }

    // Still stored: the edit lands on the record as stored, keeping what a later version added.
    SuggestionMemoryRecord listed = made(QStringLiteral("home/Downloads/b.pdf"), QStringLiteral("home/Doc/b.pdf"));
    ASSERT_TRUE(memory->save(listed).ok());
    const QString key = SuggestionMemoryStore::recordPrefix + uuidText(listed.id);
    // Adds a field the record type does not know. An edit that wrote only the known fields would
    // lose it, so saveEdit has to change the stored object.
    QJsonObject later = listed.toJson();
    later.insert(QStringLiteral("laterField"), 7);
    ASSERT_TRUE((*otherStore)->saveBytes(QJsonDocument(later).toJson(), key).ok());
    listed.destination = url(QStringLiteral("home/Pictures/Trips/b.pdf"));
    Result<bool> edited = memory->saveEdit(listed);
    ASSERT_TRUE(edited.ok() && *edited);
    const QJsonObject stored = QJsonDocument::fromJson(**store->loadBytes(key)).object();
    EXPECT_EQ(stored.value(QStringLiteral("laterField")).toInt(), 7);
    EXPECT_EQ(other.records()->front().destination, listed.destination);

    // Emptied by the other (0 bytes): refused, naming the record, and kept as it is.
    ASSERT_TRUE((*otherStore)->saveBytes(QByteArray(), key).ok());
    // The key still exists, so this is damage and not a forgotten choice: the result is an error
    // instead of false.
    edited = memory->saveEdit(listed);
    ASSERT_FALSE(edited.ok());
    EXPECT_EQ(edited.error().record(), key);
    EXPECT_EQ(storedBytes(*store, key), QByteArray());
}

TEST_F(SuggestionMemoryTest, RootsMatchWholeComponents)
{
    ASSERT_TRUE(QFile::link(temp.file(QStringLiteral("home/Pictures")), temp.file(QStringLiteral("pics"))));
    struct Row {
        const char* label;
        std::vector<const char*> allowed;
        std::vector<const char*> excluded;
        const char* source;
        const char* destination;
        bool permitted;
    };
    // Source and destination must both lie under an allowed root and outside the excluded ones, so
    // several rows allow home/Downloads just for the source. In the last row y/./../../a.jpg
    // climbs from home/Downloads to home/a.jpg, which is outside, while x/../a.jpg stays inside.
    // "Doc" is a text prefix of "Documents", so comparing characters alone would wrongly admit the
    // third row.
    const std::vector<Row> rows = {
        {"inside", {"home"}, {}, "home/Downloads/a.jpg", "home/Pictures/Trips/a.jpg", true},
        {"outside", {"home"}, {}, "home/Downloads/a.jpg", "other/a.jpg", false},
        {"Doc is not Documents", {"home/Doc", "home/Downloads"}, {}, "home/Downloads/a.pdf",
         "home/Documents/a.pdf", false},
        {"Doc admits itself", {"home/Doc", "home/Downloads"}, {}, "home/Downloads/a.pdf", "home/Doc/a.pdf", true},
        {"excluded inside allowed wins", {"home"}, {"home/Pictures"}, "home/Downloads/a.jpg",
         "home/Pictures/Trips/a.jpg", false},
        {"equal to an excluded root", {"home"}, {"home/Private"}, "home/Downloads/a", "home/Private", false},
        {"through a link", {"pics", "home/Downloads"}, {}, "home/Downloads/a.jpg", "home/Pictures/Trips/a.jpg", true},
        {"path through a link", {"home"}, {}, "home/Downloads/a.jpg", "pics/Trips/a.jpg", true},
        {"not yet existing", {"home/New/Inbox", "home/Downloads"}, {}, "home/Downloads/a.jpg",
         "home/New/Inbox/Sub/a.jpg", true},
        {"missing with dots", {"home/Downloads"}, {}, "home/Downloads/x/../a.jpg", "home/Downloads/y/./../../a.jpg",
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Fresh preferences for each row, so no root carries over from the one before.
        SuggestionMemoryPreferences preferences;
        preferences.enabled = true;
        for (const char* root : row.allowed)
            preferences.allowedRoots.push_back(url(QString::fromLatin1(root)));
        for (const char* root : row.excluded)
            preferences.excludedRoots.push_back(url(QString::fromLatin1(root)));
        ASSERT_TRUE(memory->configure(preferences).ok());
        Status saved = memory->save(made(QString::fromLatin1(row.source), QString::fromLatin1(row.destination)));
        EXPECT_EQ(saved.ok(), row.permitted);
    }
    // "/" admits every path.
    ASSERT_TRUE(memory->configure(SuggestionMemoryPreferences{true, true, {QUrl::fromLocalFile(QStringLiteral("/"))}, {}, 30}).ok());
    // "/" already ends in the separator: looking for the root followed by another slash would mean
    // "//" and match nothing.
    EXPECT_TRUE(memory->save(made(QStringLiteral("other/a"), QStringLiteral("home/a"))).ok());
    EXPECT_EQ(SuggestionMemoryStore::canonicalPath(QUrl::fromLocalFile(QStringLiteral("/"))), QByteArray("/"));
    // pics resolves to home/Pictures, Missing/.. cancels out although no such folder exists, and
    // the closing slash is dropped.
    EXPECT_EQ(SuggestionMemoryStore::canonicalPath(url(QStringLiteral("pics/Missing/../Trips/"))),
              path(QStringLiteral("home/Pictures/Trips")));
}

TEST_F(SuggestionMemoryTest, RetentionInPlainSeconds)
{
    allowHome(30);
    const QString from = QStringLiteral("home/Downloads/a.pdf");
    const QString to = QStringLiteral("home/Doc/a.pdf");
    // 30 days are 30 x 86400 = 2,592,000 seconds. A record of exactly that age is kept, and one
    // second more is too old.
    const SuggestionMemoryRecord edge = made(from, to, 30 * day);
    const SuggestionMemoryRecord older = made(from, to, 30 * day + 1);
    ASSERT_TRUE(memory->record(edge).ok());
    // The older record is dropped without an error, so only the edge record's key is found; save
    // refuses the same record openly.
    ASSERT_TRUE(memory->record(older).ok());
    EXPECT_EQ(recordKeys(), QStringList{SuggestionMemoryStore::recordPrefix + uuidText(edge.id)});
    EXPECT_EQ(memory->save(older).error().text(), refusalText);

    // Time passes: the edge record expires at the next listing.
    clock->now.sinceReference += 1;
    Result<std::vector<SuggestionMemoryRecord>> listed = memory->records();
    ASSERT_TRUE(listed.ok());
    EXPECT_TRUE(listed->empty());

    // Retention 0 keeps any age.
    allowHome(0);
    const SuggestionMemoryRecord ancient = made(from, to, 5000 * day);
    ASSERT_TRUE(memory->save(ancient).ok());
    listed = memory->records();
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(*listed, std::vector<SuggestionMemoryRecord>{ancient});
}

TEST_F(SuggestionMemoryTest, RecordsNewestFirstAndUnreadableRecordsStay)
{
    allowHome(30);
    const QString from = QStringLiteral("home/Downloads/a.pdf");
    const QString to = QStringLiteral("home/Doc/a.pdf");
    // first and tie have the same age, so the id decides: A comes before B although first was
    // saved earlier.
    const SuggestionMemoryRecord first = made(from, to, 50, QUuid(QStringLiteral("{B0000000-0000-0000-0000-000000000000}")));
    const SuggestionMemoryRecord tie = made(from, to, 50, QUuid(QStringLiteral("{A0000000-0000-0000-0000-000000000000}")));
    const SuggestionMemoryRecord newest = made(from, to, 10);
    for (const auto& record : {first, tie, newest})
        ASSERT_TRUE(memory->save(record).ok());
    Result<std::vector<SuggestionMemoryRecord>> listed = memory->records();
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(*listed, (std::vector<SuggestionMemoryRecord>{newest, tie, first}));

    // A missing id is no error; clear keeps the preferences.
    EXPECT_TRUE(memory->remove(QUuid::createUuid()).ok());
    ASSERT_TRUE(memory->remove(newest.id).ok());
    EXPECT_EQ(recordKeys().size(), 2);
    ASSERT_TRUE(memory->clear().ok());
    EXPECT_TRUE(recordKeys().isEmpty());
    EXPECT_TRUE(memory->preferences()->enabled);

    // A (expired), B (unreadable), C (expired), D (kept): the listing skips B and keeps it as
    // it is, A and C go, D is listed; changes elsewhere leave B's bytes alone.
    const QString a = QStringLiteral("10000000-0000-0000-0000-000000000000");
    const QString b = QStringLiteral("20000000-0000-0000-0000-000000000000");
    const QString c = QStringLiteral("30000000-0000-0000-0000-000000000000");
    // Expired records stand on both sides of the unreadable one in key order, so a purge that
    // stopped at B would leave C behind.
    plant(made(from, to, 40 * day, QUuid(a)));
    // Valid JSON with an id, but unreadable as a record because the other required keys are
    // absent.
    ASSERT_TRUE(store->saveBytes("{\"id\": \"" + b.toUtf8() + "\"}", SuggestionMemoryStore::recordPrefix + b).ok());
    plant(made(from, to, 40 * day, QUuid(c)));
    const SuggestionMemoryRecord d = made(from, to, 1 * day, QUuid(QStringLiteral("40000000-0000-0000-0000-000000000000")));
    plant(d);
    Result<std::vector<SuggestionMemoryRecord>> readable = memory->records();
    ASSERT_TRUE(readable.ok());
    ASSERT_EQ(readable->size(), 1u);
    EXPECT_EQ(readable->front().id, d.id);
    EXPECT_EQ(memory->unreadableCount(), 1);
    EXPECT_EQ(recordKeys(), (QStringList{SuggestionMemoryStore::recordPrefix + b, SuggestionMemoryStore::recordPrefix + uuidText(d.id)}));
    // configure purges too, and this pass must leave B as it was.
    EXPECT_TRUE(memory->configure(*memory->preferences()).ok());
    EXPECT_EQ(**store->loadBytes(SuggestionMemoryStore::recordPrefix + b), "{\"id\": \"" + b.toUtf8() + "\"}");
}

TEST_F(SuggestionMemoryTest, SuggestionsGroupRankAndMatchKinds)
{
    allowHome(30);
    const auto save = [&](const char* from, const char* to, double age) {
        ASSERT_TRUE(memory->save(made(QString::fromLatin1(from), QString::fromLatin1(to), age)).ok());
    };
    // Ages are in seconds. The paths name no real files, so a record's kind has to come from its
    // name.
    save("home/Downloads/t1.pdf", "home/Documents/Taxes/t1.pdf", 100);
    save("home/Downloads/t2.pdf", "home/Documents/Taxes/t2.pdf", 300);
    save("home/Downloads/r.pdf", "home/Doc/r.pdf", 50);
    save("home/Downloads/q.txt", "home/Private/q.txt", 10); // a document too, of another type
    save("home/Downloads/beach.jpg", "home/Pictures/Trips/beach.jpg", 5);
    save("home/Downloads/x.CUSTOM", "home/Pictures/x.CUSTOM", 5);
    save("home/Downloads/y.other", "home/Doc/y.other", 1);
    save("home/Downloads/z.pdf", "home/Downloads/z.pdf", 1); // filed where it already lies

    const FileEntry pdf = listedEntry(url(QStringLiteral("home/Downloads/new.pdf")), FileKind::document);
    Result<std::vector<LearnedSuggestion>> forPdf = memory->suggestions(pdf);
    ASSERT_TRUE(forPdf.ok());
    // Three folders remain for the document: Taxes with two choices, then Private and Doc with one
    // each. Downloads is left out because new.pdf already lies there.
    ASSERT_EQ(forPdf->size(), 3u);
    const LearnedSuggestion& taxes = (*forPdf)[0];
    EXPECT_EQ(taxes.destination, url(QStringLiteral("home/Documents/Taxes")));
    EXPECT_EQ(taxes.kind, FileKind::document);
    EXPECT_EQ(taxes.evidenceCount, 2);
    // The newer of the two choices counts: ages 100 and 300 give 100.
    EXPECT_EQ(taxes.lastUsed, Date{clock->now.sinceReference - 100});
    EXPECT_EQ(taxes.reason, QStringLiteral("Based on 2 file organisation choices in this category."));
    EXPECT_EQ(taxes.id(), QStringLiteral("document:") + temp.path() + QStringLiteral("/home/Documents/Taxes"));
    // Equal evidence: the more recent first.
    EXPECT_EQ((*forPdf)[1].destination, url(QStringLiteral("home/Private")));
    // Private was used 10 seconds ago and Doc 50. The younger y.other, also filed in Doc, is not a
    // document: counting it would give Doc two choices and lift it above Private.
    EXPECT_EQ((*forPdf)[2].destination, url(QStringLiteral("home/Doc")));
    EXPECT_EQ((*forPdf)[2].reason, QStringLiteral("Based on 1 file organisation choice in this category."));

    // An image learns only from images.
    Result<std::vector<LearnedSuggestion>> forImage =
        memory->suggestions(listedEntry(url(QStringLiteral("home/Downloads/new.png")), FileKind::image));
    ASSERT_TRUE(forImage.ok());
    ASSERT_EQ(forImage->size(), 1u);
    // A png learns from a jpg, since the kind decides here and not the extension.
    EXPECT_EQ((*forImage)[0].destination, url(QStringLiteral("home/Pictures/Trips")));

    // Other kinds match only by extension, ignoring case.
    Result<std::vector<LearnedSuggestion>> forCustom =
        memory->suggestions(listedEntry(url(QStringLiteral("home/Downloads/w.custom")), FileKind::other));
    ASSERT_TRUE(forCustom.ok());
    ASSERT_EQ(forCustom->size(), 1u);
    // w.custom matches x.CUSTOM, while y.other has another extension and adds nothing.
    EXPECT_EQ((*forCustom)[0].destination, url(QStringLiteral("home/Pictures")));

    // No suggestion names the entry's own folder.
    Result<std::vector<LearnedSuggestion>> inTaxes =
        memory->suggestions(listedEntry(url(QStringLiteral("home/Documents/Taxes/old.pdf")), FileKind::document));
    ASSERT_TRUE(inTaxes.ok());
    for (const LearnedSuggestion& suggestion : *inTaxes)
        EXPECT_NE(suggestion.destination, url(QStringLiteral("home/Documents/Taxes")));
    // Private, Doc and now Downloads, which z.pdf supports and which is no longer the entry's own
    // folder.
    EXPECT_EQ(inTaxes->size(), 3u);

    // Folders, packages and links get none; nor does an entry outside the allowed roots.
    using Adjust = std::function<void(FileEntry&)>;
    // The same path and kind without these flags would get suggestions, so the flags alone explain
    // the empty result.
    for (const Adjust& adjust : std::vector<Adjust>{[](FileEntry& e) { e.isDirectory = true; },
                                                    [](FileEntry& e) { e.isDirectory = e.isPackage = true; },
                                                    [](FileEntry& e) { e.isSymbolicLink = true; }}) {
        Result<std::vector<LearnedSuggestion>> none =
            memory->suggestions(listedEntry(url(QStringLiteral("home/Downloads/thing.pdf")), FileKind::document, adjust));
        ASSERT_TRUE(none.ok());
        EXPECT_TRUE(none->empty());
    }
    Result<std::vector<LearnedSuggestion>> outside =
        memory->suggestions(listedEntry(url(QStringLiteral("other/new.pdf")), FileKind::document));
    ASSERT_TRUE(outside.ok());
    EXPECT_TRUE(outside->empty());
}

TEST_F(SuggestionMemoryTest, SuspendAndForgetFolders)
{
    allowHome(30);
    ASSERT_TRUE(memory->save(made(QStringLiteral("home/Downloads/a.jpg"), QStringLiteral("home/Pictures/Trips/a.jpg"))).ok());
    ASSERT_TRUE(memory->save(made(QStringLiteral("home/Downloads/b.pdf"), QStringLiteral("home/Doc/b.pdf"))).ok());
    ASSERT_TRUE(memory->save(made(QStringLiteral("home/Downloads/c.pdf"), QStringLiteral("home/Private/c.pdf"))).ok());

    // Here the destination matches: a.jpg was filed below home/Pictures, in Trips, and its record
    // goes.
    ASSERT_TRUE(memory->forget(url(QStringLiteral("home/Pictures"))).ok());
    EXPECT_EQ(recordKeys().size(), 2);
    ASSERT_TRUE(memory->suspend(QUrl::fromLocalFile(temp.file(QStringLiteral("home/Private/")))).ok());
    // The same folder again, this time without the closing slash: suspend must see that it is
    // already excluded and keep one root.
    ASSERT_TRUE(memory->suspend(url(QStringLiteral("home/Private"))).ok());
    EXPECT_EQ(memory->preferences()->excludedRoots, std::vector<QUrl>{url(QStringLiteral("home/Private"))});
    Result<std::vector<SuggestionMemoryRecord>> left = memory->records();
    ASSERT_TRUE(left.ok());
    // The choice filed in home/Private is gone now that the folder is excluded, which leaves only
    // b.pdf.
    ASSERT_EQ(left->size(), 1u);
    EXPECT_EQ((*left)[0].destination, url(QStringLiteral("home/Doc/b.pdf")));
}

TEST(SuggestionMemoryRecordJson, EveryKeyIsRequired)
{
    const SuggestionMemoryRecord record{QUuid::createUuid(), QUrl::fromLocalFile(QStringLiteral("/a/b.pdf")),
                                        QUrl::fromLocalFile(QStringLiteral("/c/b.pdf")), Date{12.5}};
    const QJsonObject json = record.toJson();
    EXPECT_EQ(json[QStringLiteral("id")].toString(), uuidText(record.id));
    // The date is stored as a plain number of seconds. 12.5 has an exact binary form, so the
    // comparisons need no tolerance.
    EXPECT_EQ(json[QStringLiteral("createdAt")].toDouble(), 12.5);
    Result<SuggestionMemoryRecord> back = SuggestionMemoryRecord::fromJson(json);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, record);
    for (const char* key : {"id", "source", "destination", "createdAt"}) {
        // Starts again from the full object, so just one key is absent at a time. Unlike
        // preferences, a record has no defaults to fall back on.
        QJsonObject missing = json;
        missing.remove(QString::fromLatin1(key));
        EXPECT_FALSE(SuggestionMemoryRecord::fromJson(missing).ok()) << key;
    }
}

} // namespace
} // namespace dozi::test
