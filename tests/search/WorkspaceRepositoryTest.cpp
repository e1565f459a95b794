/*
 * Exercises WorkspaceRepository over a real SQLite file: listing order, damaged records, name and
 * reference handling, removal and competing updates. Each fixture test gets a new temporary
 * directory with its own store. The tests write through the repository and then often read the
 * store directly, to see what was kept and under which key. Two of them make writers compete, once
 * between processes and once between threads, and count the surviving edits. The last test needs
 * no store and covers the equality, hashing and JSON form of Workspace itself.
 */
#include "common/JsonRecord.h"
#include "search/WorkspaceRepository.h"
#include "storage/DamagedRecord.h"
#include "storage/SQLiteStore.h"
#include "support/TempDir.h"

#include <QSet>

#include <gtest/gtest.h>

#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using namespace dozi;

namespace {

// A fatal failure in SetUp keeps the test body from running, so the tests can use store without
// checking it.
class WorkspaceRepositoryTest : public testing::Test {
protected:
    void SetUp() override
    {
        auto opened = SQLiteStore::open(dir.url(QStringLiteral("Dozi.sqlite")));
        ASSERT_TRUE(opened.ok()) << opened.error().text().toStdString();
        store = std::move(opened).value();
    }

    QUuid uuid(const char* text) { return QUuid::fromString(QLatin1String(text)); }

    // Declared before store, because members are destroyed in reverse order: the store goes first,
    // then the directory its file lies in.
    test::TempDir dir;
    std::unique_ptr<SQLiteStore> store;
};

// Keeps the order of the input, so comparing the result checks the sorting as well as the
// contents.
QStringList names(const std::vector<Workspace>& workspaces)
{
    QStringList result;
    for (const Workspace& workspace : workspaces)
        result << workspace.name;
    return result;
}

} // namespace

TEST_F(WorkspaceRepositoryTest, ListsByCreationDateThenIdAndReadsOnlyItsOwnRecords)
{
    WorkspaceRepository repository(*store);
    auto empty = repository.list();
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());

    // Ordering by id alone would put Late first and Early last, and the save order differs too, so
    // only sorting by date gives the expected list. The two workspaces at date 100 are saved B
    // before A, which leaves their order to the id. The negative date must sort before the
    // positive ones.
    const Workspace late(uuid("00000000-0000-0000-0000-00000000000A"), "Late", {}, "teal", Date{300});
    const Workspace tieB(uuid("BBBBBBBB-0000-0000-0000-000000000000"), "Tie B", {}, "red", Date{100});
    const Workspace tieA(uuid("AAAAAAAA-0000-0000-0000-000000000000"), "Tie A", {}, "red", Date{100});
    const Workspace early(uuid("FFFFFFFF-0000-0000-0000-000000000000"), "Early", {}, "blue", Date{-5});
    for (const Workspace* workspace : {&late, &tieB, &tieA, &early})
        ASSERT_TRUE(repository.save(*workspace).ok());
    // Other owners' records, even ones that would not read as a workspace, are left alone.
    ASSERT_TRUE(store->saveBytes("{}", QStringLiteral("workspaces/x")).ok());
    // The keys are near misses of "workspace/", one by an extra letter and one by case. SQLite's
    // LIKE ignores ASCII case by default, so a prefix scan relying on it would pick this one up.
    ASSERT_TRUE(store->saveBytes("{}", QStringLiteral("Workspace/x")).ok());

    auto listed = repository.list();
    ASSERT_TRUE(listed.ok()) << listed.error().text().toStdString();
    EXPECT_EQ(names(*listed), (QStringList{"Early", "Tie A", "Tie B", "Late"}));
    EXPECT_EQ(listed->front(), early);
}

// Damaged records (a field missing, cut short, a text where a list belongs) hide no other
// workspace, including one made afterwards; they stay as stored until removed on purpose.
TEST_F(WorkspaceRepositoryTest, UnreadableRecordsAreNamedAndKeptWhileTheOthersList)
{
    WorkspaceRepository repository(*store);
    auto sound = repository.create("Sound", {}, "teal");
    ASSERT_TRUE(sound.ok());
    QJsonObject noColour = Workspace(QUuid::createUuid(), "No colour", {}, "teal", Date{1}).toJson();
    noColour.remove(QStringLiteral("color"));
    QJsonObject newer = Workspace(QUuid::createUuid(), "Newer", {}, "teal", Date{1}).toJson();
    newer.insert(QStringLiteral("references"), QStringLiteral("kept elsewhere"));
    // The middle text breaks off inside a string and is not JSON at all; the other two parse but
    // do not make a workspace.
    const std::vector<QByteArray> damaged = {encodeDocument(noColour), R"({"id":"AAAAAAAA-0000-)", encodeDocument(newer)};
    QStringList damagedKeys;
    for (const QByteArray& text : damaged) {
        damagedKeys << WorkspaceRepository::recordKey(QUuid::createUuid());
        ASSERT_TRUE(store->saveBytes(text, damagedKeys.back()).ok());
    }
    // The listing is expected to report damaged keys in sorted order, while these were made from
    // random ids. After the sort, damagedKeys[i] no longer belongs to damaged[i].
    damagedKeys.sort();
    ASSERT_TRUE(repository.create("Later", {}, "plum").ok());
    // Updating a readable workspace must work with damaged records beside it.
    ASSERT_TRUE(repository.update(sound->id(), [](Workspace& w) { w.name = "Renamed"; }).ok());

    auto listed = repository.listing();
    ASSERT_TRUE(listed.ok()) << listed.error().text().toStdString();
    EXPECT_EQ(names(listed->workspaces), (QStringList{"Renamed", "Later"}));
    EXPECT_EQ(listed->damagedKeys, damagedKeys);
    for (size_t i = 0; i < damaged.size(); ++i)
        EXPECT_TRUE(store->loadBytes(damagedKeys[qsizetype(i)]).ok());

    // Changing a damaged record fails and leaves it; removing it on purpose works, and a
    // readable workspace is never removed that way.
    const QUuid damagedId = *parseUuid(damagedKeys[0].mid(QStringLiteral("workspace/").size()));
    // Read from the store and not taken from damaged[0], since sorting the keys broke that
    // pairing. The first star opens the Result, the second the optional record.
    const QByteArray before = **store->loadBytes(damagedKeys[0]);
    EXPECT_FALSE(repository.update(damagedId, [](Workspace& w) { w.name = "x"; }).ok());
    EXPECT_EQ(**store->loadBytes(damagedKeys[0]), before);
    // Asking to remove a readable record reports success but leaves it alone: "Renamed" is still
    // listed below.
    ASSERT_TRUE(repository.removeDamaged(WorkspaceRepository::recordKey(sound->id())).ok());
    for (const QString& key : damagedKeys)
        ASSERT_TRUE(repository.removeDamaged(key).ok());
    listed = repository.listing();
    EXPECT_EQ(names(listed->workspaces), (QStringList{"Renamed", "Later"}));
    EXPECT_TRUE(listed->damagedKeys.isEmpty());
    // Their bytes are kept aside, out of the workspaces' listing.
    Result<std::vector<StoreRecord>> aside = store->loadRange(DamagedRecord::prefix);
    ASSERT_TRUE(aside.ok());
    // Only the bytes are compared, in no particular order, so the test does not depend on the keys
    // they are kept under.
    QList<QByteArray> keptBytes;
    for (const StoreRecord& record : *aside)
        keptBytes.append(record.value);
    for (const QByteArray& text : damaged)
        EXPECT_TRUE(keptBytes.contains(text)) << text.toStdString();
}

// Two processes, each with its own store on one file, edit one workspace: every edit stays.
TEST_F(WorkspaceRepositoryTest, UpdatesFromTwoProcessesBothSurvive)
{
    WorkspaceRepository repository(*store);
    auto created = repository.create("Shared", {}, "teal");
    ASSERT_TRUE(created.ok());
    const QUuid id = created->id();
    constexpr int perProcess = 30;
    const QUrl file = dir.url(QStringLiteral("Dozi.sqlite"));
    // Reports by return value because it also runs in the child, where a recorded test failure
    // would be lost with that process. It opens its own store after the fork, as an SQLite
    // connection must not be carried across one.
    auto edit = [&](const QString& folder) {
        auto opened = SQLiteStore::open(file);
        if (!opened.ok())
            return false;
        WorkspaceRepository own(**opened);
        for (int i = 0; i < perProcess; ++i) {
            auto done = own.update(id, [&](Workspace& w) { w.references.push_back(QUrl::fromLocalFile(folder + QString::number(i))); });
            // An update can succeed and still hold no value, which means the record was not found;
            // here that counts as a failure too.
            if (!done.ok() || !done->has_value())
                return false;
        }
        return true;
    };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit skips destructors and exit handlers. The child therefore neither closes the store it
    // inherited nor runs the clean-up of the fixture, which the parent still needs.
    if (child == 0)
        ::_exit(edit("/child/") ? 0 : 1);
    // The parent edits before it waits, so that the two runs can overlap.
    EXPECT_TRUE(edit("/parent/"));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    auto stored = store->load<Workspace>(WorkspaceRepository::recordKey(id));
    ASSERT_TRUE(stored.ok() && stored->has_value());
    // 2 * 30 = 60 references. If one process wrote back a list it had read before the other's
    // edit, that edit would be missing here.
    EXPECT_EQ((*stored)->references.size(), size_t(2 * perProcess));
}

TEST_F(WorkspaceRepositoryTest, CreateTrimsTheNameAndStandardisesReferences)
{
    WorkspaceRepository repository(*store);
    // In the path "." is dropped and "b/.." cancels out, leaving /a/c. The same reference is given
    // twice and both copies are expected back: create does not remove duplicates.
    auto created = repository.create(" \n Project \n", {QUrl("file:///a/./b/../c"), QUrl("file:///a/./b/../c")},
                                     "teal");
    ASSERT_TRUE(created.ok());
    EXPECT_EQ(created->name, "Project");
    EXPECT_EQ(created->references, (std::vector<QUrl>{QUrl("file:///a/c"), QUrl("file:///a/c")}));
    EXPECT_EQ(created->color, "teal");

    // Read back from the store, to show that the object returned by create is what was saved.
    auto stored = store->load<Workspace>(WorkspaceRepository::recordKey(created->id()));
    ASSERT_TRUE(stored.ok() && stored->has_value());
    EXPECT_EQ(**stored, *created);

    // save stores what it is given, references and untrimmed name included.
    Workspace edited = *created;
    edited.name = "  Spaced  ";
    edited.references = {QUrl("file:///x/./y")};
    ASSERT_TRUE(repository.save(edited).ok());
    stored = store->load<Workspace>(WorkspaceRepository::recordKey(created->id()));
    ASSERT_TRUE(stored.ok() && stored->has_value());
    EXPECT_EQ((*stored)->name, "  Spaced  ");
    EXPECT_EQ((*stored)->references, (std::vector<QUrl>{QUrl("file:///x/./y")}));
    EXPECT_EQ((*stored)->createdAt, created->createdAt);
}

TEST_F(WorkspaceRepositoryTest, ABlankNameIsRefusedAndStoresNothing)
{
    WorkspaceRepository repository(*store);
    // The last name includes U+2003, an em space, so blank covers Unicode white space and not just
    // ASCII.
    for (const QString& blank : {QString(), QStringLiteral("   "), QStringLiteral(" \n\t\u2003")}) {
        auto created = repository.create(blank, {}, "teal");
        ASSERT_FALSE(created.ok());
        EXPECT_EQ(created.error().domain(), Error::Domain::persistence);
        EXPECT_EQ(created.error().text(), "Give this workspace a name.");
    }
    // None of the refused calls may leave a record behind.
    EXPECT_TRUE(store->keys(QStringLiteral("workspace/"))->isEmpty());

    auto kept = repository.create("Kept", {}, "teal");
    ASSERT_TRUE(kept.ok());
    Workspace blanked = *kept;
    // save keeps spaces around a name but still refuses one made of nothing else.
    blanked.name = "\n ";
    const Status saved = repository.save(blanked);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().text(), "Give this workspace a name.");
    // The change is made to the workspace handed to the function, then refused as a whole; the
    // list below still shows the stored name.
    auto updated = repository.update(kept->id(), [](Workspace& w) { w.name = " "; });
    ASSERT_FALSE(updated.ok());
    EXPECT_EQ(updated.error().text(), "Give this workspace a name.");
    EXPECT_EQ(names(*repository.list()), QStringList{"Kept"});
}

TEST_F(WorkspaceRepositoryTest, RemoveDeletesTheKeyMadeFromTheId)
{
    WorkspaceRepository repository(*store);
    // Removing an id that was never stored succeeds.
    EXPECT_TRUE(repository.remove(QUuid::createUuid()).ok());

    // A record under a key whose UUID is not its own id is listed with its own id ...
    const Workspace own(QUuid::createUuid(), "Stray", {}, "teal", Date{1});
    // The key is built from a second random id, so the record's key and its content disagree.
    const QString strayKey = WorkspaceRepository::recordKey(QUuid::createUuid());
    ASSERT_TRUE(store->save(own, strayKey).ok());
    auto listed = repository.list();
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().id(), own.id());
    // ... and removing that id does not reach the record's actual key.
    ASSERT_TRUE(repository.remove(own.id()).ok());
    EXPECT_EQ(*store->keys(QStringLiteral("workspace/")), QStringList{strayKey});

    auto created = repository.create("Gone", {}, "teal");
    ASSERT_TRUE(created.ok());
    ASSERT_TRUE(repository.remove(created->id()).ok());
    EXPECT_EQ(*store->keys(QStringLiteral("workspace/")), QStringList{strayKey});
    // Updating a removed workspace is not an error: the call succeeds with no value, and the key
    // check below shows that it did not create the record again.
    auto missing = repository.update(created->id(), [](Workspace& w) { w.name = "Back"; });
    ASSERT_TRUE(missing.ok());
    EXPECT_FALSE(missing->has_value());
    EXPECT_EQ(*store->keys(QStringLiteral("workspace/")), QStringList{strayKey});
}

TEST_F(WorkspaceRepositoryTest, ConcurrentUpdatesFromTwoRepositoriesBothSurvive)
{
    WorkspaceRepository first(*store);
    WorkspaceRepository second(*store);
    auto created = first.create("Shared", {}, "teal");
    ASSERT_TRUE(created.ok());
    const QUuid id = created->id();

    constexpr int perThread = 40;
    // id is captured by value, and perThread needs no capture because it is a compile-time
    // constant. The repository is a parameter, so each thread works through its own while both
    // share one store.
    auto edit = [id](WorkspaceRepository& repository, const QString& folder) {
        for (int i = 0; i < perThread; ++i) {
            auto done = repository.update(id, [&](Workspace& w) {
                w.references.push_back(QUrl::fromLocalFile(folder + QString::number(i)));
            });
            EXPECT_TRUE(done.ok() && done->has_value());
        }
    };
    std::thread a([&] { edit(first, "/a/"); });
    std::thread b([&] { edit(second, "/b/"); });
    // Both threads must finish before the record is read, or the count could miss edits still to
    // come.
    a.join();
    b.join();

    auto stored = store->load<Workspace>(WorkspaceRepository::recordKey(id));
    ASSERT_TRUE(stored.ok() && stored->has_value());
    EXPECT_EQ((*stored)->references.size(), size_t(2 * perThread));
    // The total of 80 alone would also be reached if one edit were lost and another stored twice.
    // The folders /a/ and /b/ keep the paths distinct, so 80 different paths prove that each edit
    // arrived once.
    QSet<QString> seen;
    for (const QUrl& url : (*stored)->references)
        seen.insert(url.path());
    EXPECT_EQ(seen.size(), 2 * perThread);
}

TEST(Workspace, ComparesTextsUnderCanonicalEquivalence)
{
    const QUuid id = QUuid::createUuid();
    // The same visible name in two forms: one code point U+00E9, or "e" followed by the combining
    // accent U+0301. A plain QString comparison would call them different.
    const Workspace composed(id, QStringLiteral("Caf\u00e9"), {QUrl("file:///a")}, "teal", Date{1});
    const Workspace decomposed(id, QStringLiteral("Cafe\u0301"), {QUrl("file:///a")}, "teal", Date{1});
    EXPECT_EQ(composed, decomposed);
    // Equal values must hash alike, or a QSet or QHash could hold the same workspace twice.
    EXPECT_EQ(qHash(composed), qHash(decomposed));

    Workspace other = composed;
    // Dates are compared without tolerance, so even a difference of 0.0000001 makes two workspaces
    // unequal.
    other.createdAt = Date{1.0000001};
    EXPECT_NE(other, composed);
    other = composed;
    // Repeated references count: [a, a] is not equal to [a].
    other.references.push_back(QUrl("file:///a"));
    EXPECT_NE(other, composed);

    auto decoded = Workspace::fromJson(composed.toJson());
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(*decoded, composed);
    EXPECT_EQ(composed.toJson().value("id").toString(), uuidText(id));
    // Every field is required when reading; leaving out any one of the five gives an error and not
    // a default.
    for (const char* key : {"id", "name", "references", "color", "createdAt"}) {
        QJsonObject missing = composed.toJson();
        missing.remove(QLatin1String(key));
        EXPECT_FALSE(Workspace::fromJson(missing).ok()) << key;
    }
}
