// Folder appearances: the standard tables, the keys and the store on a real record store in
// the temporary data folder, reopened to read what was saved.
#include "PresentationTestSupport.h"
#include "support/StoredBytes.h"
#include "support/TempDir.h"

#include "common/FileUrl.h"
#include "presentation/FolderAppearanceStore.h"
#include "storage/SQLiteStore.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace dozi {
namespace {

using test::spinUntil;
using test::storedBytes;

// Colour and symbol are matched separately: "docs" gets the symbol of "Documents" but keeps teal,
// the colour that names in no table get too. Case does not matter, yet a name has to match as a
// whole, so "My Documents" gets neither.
TEST(FolderAppearance, StandardTables)
{
    struct Row {
        const char* path;
        const char* color;
        const char* symbol;  // nullptr: none
    };
    const Row rows[] = {
        {"/Users/a/Documents", "sapphire", "doc.text"},
        {"/Users/a/DOCUMENTS", "sapphire", "doc.text"},
        {"/Users/a/docs", "teal", "doc.text"},
        {"/Users/a/My Documents", "teal", nullptr},
        {"/Users/a/Downloads", "teal", "arrow.down.circle"},
        {"/Users/a/Screen Shots", "teal", "camera.viewfinder"},
        {"/Users/a/Library", "graphite", "books.vertical"},
        {"/Applications", "graphite", "app"},
        {"/Users/a/Music", "coral", "music.note"},
        {"/Users/a/Audio", "teal", "music.note"},
        {"/Users/a/Photos", "saffron", "photo"},
        {"/Users/a/Archive", "plum", "archivebox"},
        {"/Users/a/\u00c9COLE", "teal", nullptr},
        {"/", "teal", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const FolderAppearance standard = FolderAppearance::standard(fileUrl(QString::fromUtf8(row.path)));
        EXPECT_EQ(standard.color, QString::fromLatin1(row.color));
        // The table's symbol arrives as defaultSymbol and leaves symbol empty, so a symbol set for
        // one folder stays distinct from the one its name suggests.
        EXPECT_FALSE(standard.symbol.has_value());
        EXPECT_EQ(standard.defaultSymbol,
                  row.symbol ? std::optional<QString>(QString::fromLatin1(row.symbol)) : std::nullopt);
    }
}

TEST(FolderAppearance, JsonCarriesOnlyWhatIsPresent)
{
    FolderAppearance coral{QStringLiteral("coral"), QStringLiteral("globe"), std::nullopt};
    // The absent defaultSymbol must leave no key behind: an extra key holding null would make the
    // two objects unequal.
    EXPECT_EQ(coral.toJson(), (QJsonObject{{QStringLiteral("color"), QStringLiteral("coral")},
                                           {QStringLiteral("symbol"), QStringLiteral("globe")}}));
    // An explicit null for the symbol reads the same as a missing key. Only the colour is
    // required, so the object further down that has a symbol alone is refused.
    Result<FolderAppearance> nulls = FolderAppearance::fromJson(QJsonObject{
        {QStringLiteral("color"), QStringLiteral("plum")}, {QStringLiteral("symbol"), QJsonValue::Null}});
    ASSERT_TRUE(nulls.ok());
    EXPECT_EQ(*nulls, (FolderAppearance{QStringLiteral("plum"), std::nullopt, std::nullopt}));
    EXPECT_FALSE(FolderAppearance::fromJson(QJsonObject{{QStringLiteral("symbol"), QStringLiteral("x")}}).ok());
}

TEST(FolderAppearance, SpellingsOfOneFolderShareAKey)
{
    const QString key = FolderAppearanceStore::folderKey(QUrl::fromLocalFile(QStringLiteral("/a/b")));
    EXPECT_EQ(key, QStringLiteral("/a/b"));
    EXPECT_EQ(FolderAppearanceStore::folderKey(QUrl::fromLocalFile(QStringLiteral("/a/b/"))), key);
    EXPECT_EQ(FolderAppearanceStore::folderKey(QUrl::fromLocalFile(QStringLiteral("/a/x/../b"))), key);
    EXPECT_EQ(FolderAppearanceStore::folderKey(QUrl::fromLocalFile(QStringLiteral("/a/./b/."))), key);
    EXPECT_EQ(FolderAppearanceStore::folderKey(QUrl::fromLocalFile(QStringLiteral("/a//b"))), key);
    // "..b" is an ordinary name that begins with two dots, not a step to the parent, so it has to
    // survive the clean-up that turns "/a/x/../b" into "/a/b".
    EXPECT_EQ(FolderAppearanceStore::folderKey(QUrl::fromLocalFile(QStringLiteral("/a/..b"))), QStringLiteral("/a/..b"));
    // Case is kept in keys, unlike in the standard tables, because "/a/b" and "/a/B" can be two
    // folders.
    EXPECT_NE(FolderAppearanceStore::folderKey(QUrl::fromLocalFile(QStringLiteral("/a/B"))), key);

    // A name with the byte 0xFF and one literally named "dir%FF" are two folders.
    const QString stray = FolderAppearanceStore::folderKey(fileUrlFromBytes("/a/dir\xff/"));
    const QString literal = FolderAppearanceStore::folderKey(fileUrl(QStringLiteral("/a/dir%FF")));
    EXPECT_EQ(literal, QStringLiteral("/a/dir%FF"));
    EXPECT_NE(stray, literal);
    // Resolving ".." and dropping the trailing slash must work on a name that is not valid UTF-8
    // as well, without changing its stray byte.
    EXPECT_EQ(FolderAppearanceStore::folderKey(fileUrlFromBytes("/a/x/../dir\xff")), stray);
}

// Each test gets a temporary folder of its own with real SQLite files in it. Records are planted
// and read back through plain stores, beside the appearance store under test, so the checks see
// what reached the file and not just what is held in memory.
class FolderAppearanceStoreTest : public ::testing::Test {
protected:
    // Calling this again with the same name opens a further store on the same file, which is how
    // tests reread a record or play a second process. The result is shared because the appearance
    // store holds on to it as well.
    std::shared_ptr<SQLiteStore> open(const QString& name = QStringLiteral("records.sqlite"))
    {
        Result<std::unique_ptr<SQLiteStore>> store = SQLiteStore::open(dir_.url(name));
        EXPECT_TRUE(store.ok());
        return store.ok() ? std::shared_ptr<SQLiteStore>(std::move(store).value()) : nullptr;
    }

    // Writes the bytes as they are, without going through the appearance store, so a test can
    // plant a damaged or empty record. A failed assertion here leaves only this helper; the test
    // itself goes on.
    void storeRecord(SQLiteStore& store, const QByteArray& json)
    {
        ASSERT_TRUE(store.saveBytes(json, FolderAppearanceStore::recordKey).ok());
    }

    // The record as a reopened store reads it.
    QJsonObject savedRecord(const QString& name = QStringLiteral("records.sqlite"))
    {
        auto reopened = open(name);
        Result<std::optional<QByteArray>> bytes = reopened->loadBytes(FolderAppearanceStore::recordKey);
        // An empty object is returned both for a missing record and for one saved as "{}", so this
        // check is what tells the two apart for a test that expects an empty map.
        EXPECT_TRUE(bytes.ok() && bytes->has_value());
        return bytes.ok() && bytes->has_value() ? QJsonDocument::fromJson(**bytes).object() : QJsonObject();
    }

    // Every queued store call has run and its result has come back.
    static void settle(FolderAppearanceStore& appearances)
    {
        // Results are delivered by the event loop and may lead to further store calls. The short
        // spin lets them arrive, and the second round waits for whatever was queued meanwhile.
        for (int i = 0; i < 2; ++i) {
            QFuture<void> idle = appearances.idle();
            ASSERT_TRUE(spinUntil([&] { return idle.isFinished(); }));
            test::spinFor(10);
        }
    }

    // Makes only the URL. The appearance tests never create these folders, since a key is worked
    // out from the path.
    QUrl folder(const QString& name) { return dir_.url(name); }

    // Belongs to the fixture and so outlives the stores, which are locals of the test bodies: they
    // are closed before the folder goes away.
    test::TempDir dir_;
};

TEST_F(FolderAppearanceStoreTest, AStoredEntryKeepsTheStandardDefaultSymbol)
{
    auto records = open();
    const QString downloads = FolderAppearanceStore::folderKey(folder(QStringLiteral("Downloads")));
    // The stored defaultSymbol differs on purpose from the standard one for "Downloads". It must
    // be ignored on load, so that the name decides and "arrow.down.circle" comes out, while the
    // stored colour and symbol are kept.
    const QJsonObject entry{{QStringLiteral("color"), QStringLiteral("plum")},
                            {QStringLiteral("symbol"), QStringLiteral("globe")},
                            {QStringLiteral("defaultSymbol"), QStringLiteral("star.fill")}};
    storeRecord(*records, QJsonDocument(QJsonObject{{downloads, entry}}).toJson());
    FolderAppearanceStore appearances;
    appearances.configure(records);
    // Loading a record that has entries counts as one revision, which makes this a sign that the
    // load has been applied.
    ASSERT_TRUE(spinUntil([&] { return appearances.revision() == 1; }));
    // Asked with a trailing slash although the entry was stored without one: the lookup goes
    // through the same key.
    const FolderAppearance shown = appearances.appearance(folder(QStringLiteral("Downloads/")));
    EXPECT_EQ(shown, (FolderAppearance{QStringLiteral("plum"), QStringLiteral("globe"),
                                       QStringLiteral("arrow.down.circle")}));
    EXPECT_EQ(appearances.appearance(folder(QStringLiteral("Documents"))).color, QStringLiteral("sapphire"));
}

TEST_F(FolderAppearanceStoreTest, RemovingAMissingEntryStillCountsAndSaves)
{
    auto records = open();
    FolderAppearanceStore appearances;
    appearances.configure(records);
    settle(appearances);
    EXPECT_EQ(appearances.revision(), 0);  // no record: nothing loaded
    int signalled = 0;
    QObject::connect(&appearances, &FolderAppearanceStore::revisionChanged, [&] { ++signalled; });
    appearances.set(std::nullopt, folder(QStringLiteral("Nowhere")));
    // The revision and its signal come from within set(), before the save has run, and a removal
    // that finds nothing to remove still counts as a change.
    EXPECT_EQ(appearances.revision(), 1);
    EXPECT_EQ(signalled, 1);
    settle(appearances);
    // The removal must also have written a record, an empty map, where there was none before.
    EXPECT_EQ(savedRecord(), QJsonObject());
}

TEST_F(FolderAppearanceStoreTest, TheFirstConfigurationWins)
{
    auto first = open(QStringLiteral("first.sqlite"));
    auto second = open(QStringLiteral("second.sqlite"));
    // Only the second file has a record. Had the second configure() taken effect, its load would
    // have raised the revision to 1 and put "/x" in the map.
    storeRecord(*second, R"({"/x": {"color": "coral"}})");
    FolderAppearanceStore appearances;
    appearances.configure(first);
    appearances.configure(second);
    settle(appearances);
    EXPECT_EQ(appearances.store(), first);
    EXPECT_EQ(appearances.revision(), 0);
    EXPECT_TRUE(appearances.appearances().isEmpty());
}

// An entry without "color" (damaged, or written by a newer version) is left aside: the others
// show, the user is told, and no later save drops or rewrites it.
TEST_F(FolderAppearanceStoreTest, AnUnreadableEntryIsKeptAsItIsWhileTheOthersShowAndSave)
{
    auto records = open();
    // The uneven blanks around the colons matter. Parsing this entry and writing it out again
    // would lose them, so finding these exact bytes after the saves proves that the entry was
    // carried over untouched.
    const QByteArray damaged = R"("/x" : {"symbol": "globe", "version" : 9})";
    storeRecord(*records, "{" + damaged + R"(, "/y": {"color": "coral"}})");
    FolderAppearanceStore appearances;
    appearances.configure(records);
    settle(appearances);
    EXPECT_EQ(appearances.revision(), 1);
    // Only "/y" is in the map; the entry set aside is reported through readProblem() and does not
    // stop the load.
    EXPECT_EQ(appearances.appearances().size(), 1);
    EXPECT_EQ(appearances.appearances().value(QStringLiteral("/y")).color, QStringLiteral("coral"));
    EXPECT_EQ(appearances.readProblem(), FolderAppearanceStore::readProblemText());
    // Several saves in a row, because the entry must survive not just the first save after the
    // load but also those that build on an earlier save.
    for (const char* colour : {"plum", "teal", "saffron"})
        appearances.set(FolderAppearance{QString::fromLatin1(colour), std::nullopt, std::nullopt},
                        folder(QStringLiteral("New")));
    // Removing the only other loaded entry shows that a removal leaves the unreadable one alone
    // too.
    appearances.set(std::nullopt, QUrl::fromLocalFile(QStringLiteral("/y")));
    settle(appearances);
    Result<std::optional<QByteArray>> bytes = open()->loadBytes(FolderAppearanceStore::recordKey);
    ASSERT_TRUE(bytes.ok() && bytes->has_value());
    EXPECT_TRUE((*bytes)->contains(damaged)) << (*bytes)->toStdString();
    const QJsonObject saved = QJsonDocument::fromJson(**bytes).object();
    // keys() comes sorted, so the key in the temporary folder is expected ahead of "/x". "/y" is
    // gone, and "New" appears once although it was set three times.
    EXPECT_EQ(saved.keys(), (QStringList{FolderAppearanceStore::folderKey(folder(QStringLiteral("New"))), "/x"}));
}

// Two stores on one data folder (as two Dozi processes have) each change one folder: both
// changes are kept, and each store shows the other's once it refreshes.
TEST_F(FolderAppearanceStoreTest, TwoStoresOnOneFileKeepEachOthersChanges)
{
    FolderAppearanceStore first;
    FolderAppearanceStore second;
    // Each open() gives a separate store on the same file, so the two appearance stores share
    // nothing in memory.
    first.configure(open());
    second.configure(open());
    settle(first);
    settle(second);
    first.set(FolderAppearance{QStringLiteral("coral"), std::nullopt, std::nullopt}, folder(QStringLiteral("A")));
    settle(first);
    // The second store may not have seen "A" yet. Its save has to add "B" to what the file holds
    // now; writing out its own map alone would lose the first store's change.
    second.set(FolderAppearance{QStringLiteral("plum"), std::nullopt, std::nullopt}, folder(QStringLiteral("B")));
    settle(second);
    const QJsonObject saved = savedRecord();
    EXPECT_EQ(saved.size(), 2);
    // Saving has already brought "A" into the second store's map, whereas the first store learns
    // of "B" only at a later refresh, hence the wait of up to four intervals.
    EXPECT_EQ(second.appearances().size(), 2);
    ASSERT_TRUE(spinUntil([&] { return first.appearances().size() == 2; }, 4 * FolderAppearanceStore::refreshInterval));
    EXPECT_EQ(first.appearance(folder(QStringLiteral("B"))).color, QStringLiteral("plum"));
}

TEST_F(FolderAppearanceStoreTest, AChangeBeforeTheLoadEndsKeepsBoth)
{
    auto records = open();
    const QString stored = FolderAppearanceStore::folderKey(folder(QStringLiteral("Stored")));
    const QString early = FolderAppearanceStore::folderKey(folder(QStringLiteral("Early")));
    const QJsonObject coral{{QStringLiteral("color"), QStringLiteral("coral")}};
    storeRecord(*records, QJsonDocument(QJsonObject{{stored, coral}}).toJson());
    FolderAppearanceStore appearances;
    // Made before there is any store to save to, so the change has to be held until the record has
    // been loaded.
    appearances.set(FolderAppearance{QStringLiteral("plum"), std::nullopt, std::nullopt},
                    folder(QStringLiteral("Early")));
    appearances.configure(records);  // the load's answer comes through the event loop, later
    appearances.set(FolderAppearance{QStringLiteral("saffron"), QStringLiteral("star"), std::nullopt},
                    folder(QStringLiteral("Early")));
    settle(appearances);
    // Two changes and one load make three revisions.
    EXPECT_EQ(appearances.revision(), 3);
    // The load is merged under the changes made so far: "Stored" comes from the record, while
    // "Early" keeps its latest value, saffron, which replaced plum before the load arrived.
    EXPECT_EQ(appearances.appearances().value(stored).color, QStringLiteral("coral"));
    EXPECT_EQ(appearances.appearances().value(early).color, QStringLiteral("saffron"));
    const QJsonObject saved = savedRecord();
    EXPECT_EQ(saved.value(stored).toObject().value(QStringLiteral("color")).toString(), QStringLiteral("coral"));
    EXPECT_EQ(saved.value(early).toObject().value(QStringLiteral("symbol")).toString(), QStringLiteral("star"));
}

// While the record cannot be read as a whole, a change is refused and said (before the
// load, once the load finds the damage; after it, at once), nothing is shown changed, as a
// restart would show, and the record stays byte for byte.
TEST_F(FolderAppearanceStoreTest, ChangesNeverSaveOverARecordThatCannotBeRead)
{
    auto records = open();
    // Cut short or empty (0 bytes), the record is damaged alike.
    for (const QByteArray& unreadable : {QByteArray(R"({"/x": {"color": "plum"}, "/y": {"color": "co)"), QByteArray()}) {
        SCOPED_TRACE(unreadable.toStdString());
        // Each round overwrites the record first, so the mended one left by the round before has
        // no effect on the next.
        storeRecord(*records, unreadable);
        FolderAppearanceStore appearances;
        QFuture<Status> early = appearances.set(FolderAppearance{QStringLiteral("plum"), std::nullopt, std::nullopt},
                                                folder(QStringLiteral("Early")));
        // Until the load ends nobody knows that the record is damaged, so the change shows at once
        // and its future stays open.
        EXPECT_EQ(appearances.appearance(folder(QStringLiteral("Early"))).color, QStringLiteral("plum"));
        appearances.configure(records);
        settle(appearances);
        // Finding the damage settles the waiting change with an error; it must not be left
        // pending.
        ASSERT_TRUE(early.isFinished());
        ASSERT_FALSE(early.result().ok());
        EXPECT_EQ(early.result().error().text(), FolderAppearanceStore::damagedRecordText());
        EXPECT_TRUE(appearances.recordDamaged());

        const qint64 revision = appearances.revision();
        QFuture<Status> late = appearances.set(FolderAppearance{QStringLiteral("teal"), std::nullopt, std::nullopt},
                                               folder(QStringLiteral("Late")));
        // No event loop runs between set() and this check: once the damage is known, the refusal
        // is immediate.
        ASSERT_TRUE(late.isFinished());
        ASSERT_FALSE(late.result().ok());
        EXPECT_EQ(late.result().error().text(), FolderAppearanceStore::damagedRecordText());
        settle(appearances);
        // A refused change must not count as a revision, since nothing that is shown has changed.
        EXPECT_EQ(appearances.revision(), revision);
        // Neither "Early" nor "Late" is in the standard tables, so both should show the default
        // colour. For "Early" this means that the plum shown before the load has been taken back.
        const FolderAppearance standard;
        EXPECT_EQ(appearances.appearance(folder(QStringLiteral("Early"))).color, standard.color);
        EXPECT_EQ(appearances.appearance(folder(QStringLiteral("Late"))).color, standard.color);
        EXPECT_TRUE(appearances.appearances().isEmpty());
        EXPECT_EQ(appearances.readProblem(), FolderAppearanceStore::readProblemText());
        // Read through a freshly opened store and compared as bytes, which also covers the empty
        // record, where there is no JSON to compare.
        EXPECT_EQ(storedBytes(*open(), FolderAppearanceStore::recordKey), unreadable);

        // Once the record reads again (another process mended it), changes are saved again.
        storeRecord(*open(), R"({"/x":{"color":"plum"}})");
        // The record was mended through another store, so only the periodic refresh can notice it;
        // nothing in this test tells the appearance store to look.
        ASSERT_TRUE(spinUntil([&] { return !appearances.recordDamaged(); }, 4 * FolderAppearanceStore::refreshInterval));
        QFuture<Status> mended = appearances.set(FolderAppearance{QStringLiteral("teal"), std::nullopt, std::nullopt},
                                                 folder(QStringLiteral("Late")));
        settle(appearances);
        ASSERT_TRUE(mended.isFinished());
        EXPECT_TRUE(mended.result().ok());
        // The two entries are "/x" from the mended record and "Late" set just now. "Early" was
        // refused, and must not be saved later on.
        EXPECT_EQ(savedRecord().size(), 2);
    }
}

TEST_F(FolderAppearanceStoreTest, QuickChangesSaveTheLastMap)
{
    auto records = open();
    FolderAppearanceStore appearances;
    appearances.configure(records);
    settle(appearances);
    const char* colours[] = {"teal", "saffron", "sapphire", "coral", "plum", "graphite"};
    // Ten changes to four folders with no event loop in between, so they come faster than saves
    // can be answered. The last one for each folder counts: F1 ends coral (i = 9), F2 teal (i = 6)
    // and F3 saffron (i = 7).
    for (int i = 0; i < 10; ++i) {
        appearances.set(FolderAppearance{QString::fromLatin1(colours[i % 6]), std::nullopt, std::nullopt},
                        folder(QStringLiteral("F%1").arg(i % 4)));
    }
    appearances.set(std::nullopt, folder(QStringLiteral("F0")));
    settle(appearances);
    // Ten changes and one removal; with no record in the file, the load added nothing.
    EXPECT_EQ(appearances.revision(), 11);
    QJsonObject expected;
    for (auto entry = appearances.appearances().begin(); entry != appearances.appearances().end(); ++entry)
        expected.insert(entry.key(), entry.value().toJson());
    // Guards the comparison that follows: two empty maps would be equal as well. F0 was removed,
    // which leaves F1 to F3.
    EXPECT_EQ(expected.size(), 3);
    EXPECT_EQ(savedRecord(), expected);
}

} // namespace
} // namespace dozi
