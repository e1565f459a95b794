/*
 * Runs a real engine over a SQLite store in a temporary folder, with a trash that belongs to the
 * one test. A test has the engine plan and execute, then compares the receipt it gets back with
 * the stored one, the file system and the trash folder. The trash location must be set before the
 * engine is opened. Helpers that meet a failed result record the failure and return an empty
 * value, so the calling test runs on.
 */
#pragma once

#include "EngineFixture.h"
#include "execution/Fixtures.h"

#include "common/FileUrl.h"
#include "operations/OperationFiles.h"
#include "platform/SystemTrashProvider.h"
#include "platform/TrashLocations.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <ostream>
#include <sys/stat.h>

namespace dozi::test {

// An engine over a real store with the desktop Trash (under the test's own data folder) and
// the real per-item work.
class OperationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A Trash of this test's own, so each test sees only what it put there.
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.file(QStringLiteral("data"))));
        openEngine();
    }

    void TearDown() override
    {
        probe.reset();
        engine.reset();
    }

    // Can be called again in mid-test to go on over the same database with an engine that
    // remembers nothing. If the store does not open, the assertion leaves this function with
    // engine and probe still null.
    void openEngine()
    {
        probe.reset();
        engine.reset();
        auto opened = SQLiteStore::open(dir.url(QStringLiteral("Dozi.sqlite")));
        ASSERT_TRUE(opened.ok()) << opened.error().text().toStdString();
        store = std::shared_ptr<SQLiteStore>(std::move(opened).value());
        engine = std::make_unique<FileOperationEngine>(store, std::make_shared<SystemTrashProvider>(),
                                                       OperationPerformer::execution());
        probe = std::make_unique<FileOperationEngineProbe>(*engine);
    }

    QString databasePath() const { return dir.file(QStringLiteral("Dozi.sqlite")); }
    QString path(const QString& relative) const { return dir.file(relative); }
    // An absolute path is taken as it stands, which lets a test name a mounted file system outside
    // the temporary folder.
    QUrl url(const QString& relative) const
    {
        return fileUrl(relative.startsWith(QLatin1Char('/')) ? relative : dir.file(relative));
    }

    // Fails the test when planning is refused, so a test that expects a refusal calls engine->plan
    // itself.
    FileOperationPlan planned(OperationKind kind, const QStringList& sources,
                              const std::optional<QString>& destination = std::nullopt,
                              const std::optional<QString>& newName = std::nullopt, const QStringList& tags = {})
    {
        QList<QUrl> urls;
        for (const QString& source : sources)
            urls.append(url(source));
        std::optional<QUrl> folder;
        if (destination)
            folder = url(*destination);
        Result<FileOperationPlan> plan =
            engine->plan(kind, urls, folder, newName, CollisionPolicy::keepBoth, tags);
        EXPECT_TRUE(plan.ok()) << (plan.ok() ? "" : plan.error().text().toStdString());
        return plan.ok() ? *plan : FileOperationPlan();
    }

    OperationReceipt executed(const FileOperationPlan& plan)
    {
        Result<OperationReceipt> done = engine->execute(plan);
        EXPECT_TRUE(done.ok()) << (done.ok() ? "" : done.error().text().toStdString());
        return done.ok() ? *done : OperationReceipt();
    }

    // Reads through a journal made for this call, so the receipt comes from the store and not from
    // what the engine's journal remembers.
    std::optional<OperationReceipt> stored(const QUuid& id)
    {
        Result<std::optional<OperationReceipt>> loaded = ReceiptJournal(store).read(OperationReceipt::key(id), id);
        EXPECT_TRUE(loaded.ok());
        return loaded.ok() ? *loaded : std::nullopt;
    }

    // With a wait of zero it takes what is already queued and stops at the first empty answer.
    static std::vector<OperationReceipt> drain(OperationReceiptStream& stream)
    {
        std::vector<OperationReceipt> writes;
        while (auto next = stream.next(std::chrono::milliseconds(0)))
            writes.push_back(*next);
        return writes;
    }

    // Every record of the store reads as JSON text.
    void expectEveryRecordJsonText()
    {
        const Result<std::vector<StoreRecord>> records = store->loadRange(QString());
        ASSERT_TRUE(records.ok());
        for (const StoreRecord& record : *records) {
            QJsonParseError error;
            QJsonDocument::fromJson(record.value, &error);
            EXPECT_EQ(error.error, QJsonParseError::NoError) << record.key.toStdString();
        }
    }

    // lstat does not follow links, so a symbolic link counts as existing even when its target is
    // gone.
    static bool exists(const QString& path)
    {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
    }

    static bool exists(const QUrl& url) { return exists(urlPath(url)); }

    // Entries of the home trash's files/ (or info/) folder.
    static QStringList trashEntries(const QString& sub = QStringLiteral("files"))
    {
        return QDir(QString::fromLocal8Bit(TrashLocations::homeTrashPath()) + QLatin1Char('/') + sub)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    static QString infoFileFor(const QUrl& trashed)
    {
        // Dropping the five letters of "files" keeps the slash before them: /t/Trash/files/a.txt
        // gives /t/Trash/info/a.txt.trashinfo. The URL must lie directly in files/.
        const QString files = urlPath(parentUrl(trashed));
        return files.left(files.size() - 5) + QStringLiteral("info/") + urlName(trashed) + QStringLiteral(".trashinfo");
    }

    // Members are destroyed from last to first, so the folder outlives the store, engine and probe
    // that work in it.
    TempDir dir;
    std::shared_ptr<SQLiteStore> store;
    std::unique_ptr<FileOperationEngine> engine;
    std::unique_ptr<FileOperationEngineProbe> probe;
};

} // namespace dozi::test
