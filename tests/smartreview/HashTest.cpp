/*
 * Runs the content hashing of the review service against real files in a temporary root and checks
 * digests, byte counts and refusal messages. A file is first walked into a record, and that record
 * is then hashed against a budget that carries the running byte count and the deadline. Observers
 * called after a block let a test move the clock or truncate the file in the middle of a read. The
 * budget has to be made before the clock moves, because its deadline counts from its creation.
 */
#include "ReviewTestSupport.h"

#include "space/DuplicateScanner.h"
#include "space/ScanObserver.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace dozi;
using namespace dozi::test;

namespace {

class Hashing : public ReviewHome {
protected:
    void SetUp() override
    {
        ReviewHome::SetUp();
        root = at("root");
        makeDir(root);
    }
    // The walked record of one file of the root.
    ExposedReview::Tracked item(const ExposedReview& review, const QString& name) const
    {
        // The walk gets a budget of its own, so it still succeeds when the caller's hashing budget
        // is already past its deadline.
        ExposedReview::Budget budget = review.makeBudget(100000, 60);
        const auto walked = review.walk(fileUrl(root), reviewOptions(), budget, {});
        for (const auto& tracked : walked.value().entries) {
            if (tracked.path == name)
                return tracked;
        }
        // ADD_FAILURE is used because the ASSERT macros return without a value and do not compile
        // in a function that returns one.
        ADD_FAILURE() << name.toStdString();
        return walked.value().entries.front();
    }
    // Walks the root again on each call, so the record matches the file as it is now. The budget
    // is passed by reference to let tests read and preset its count; the default limits of 1 TiB
    // stay out of the way.
    Result<ExposedReview::Hash> hash(const QString& name, ExposedReview::Budget& budget, qint64 maxHashBytes = 1LL << 40,
                                     qint64 maxFileBytes = 1LL << 40) const
    {
        const ExposedReview review = service();
        return review.hash(item(review, name), budget, reviewOptions({}, maxHashBytes, maxFileBytes), {});
    }

    QString root;
};

class BlockObserver : public ScanObserver {
public:
    void blockHashed(const QUrl& file, qint64 total) override
    {
        // Calling an empty std::function throws, so an observer without a callback has to be
        // skipped here.
        if (onBlock)
            onBlock(file, total);
    }
    std::function<void(const QUrl&, qint64)> onBlock;
};

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // Seeding with the size makes the contents repeatable: the same size yields the same bytes in
    // every run.
    QRandomGenerator generator{quint32(size)};
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(generator.bounded(256));
    return bytes;
}

const QString omitted = QStringLiteral("Content hash omitted by time/file-size limit.");
const QString overBudget = QStringLiteral("Content hash omitted by byte budget.");

} // namespace

TEST_F(Hashing, DigestIsTheDuplicateScannersOwn)
{
    // The sizes sit around the 65536-byte block: empty, one byte, exactly one block, one block
    // plus a byte, and 3145728 bytes, which is 48 full blocks.
    for (const qsizetype size : {qsizetype(0), qsizetype(1), qsizetype(65536), qsizetype(65537), qsizetype(3 << 20)}) {
        SCOPED_TRACE(size);
        put(root + "/file", randomBytes(size));
        ExposedReview::Budget budget = service().makeBudget(1000, 60);
        const auto hashed = hash(QStringLiteral("file"), budget);
        ASSERT_TRUE(hashed.ok()) << hashed.error().text().toStdString();
        EXPECT_EQ(hashed->bytes, size);
        EXPECT_EQ(budget.hashed, size);
        const Result<bool> verified =
            DuplicateScanner().verify(DirectoryService::entry(fileUrl(root + "/file")).value(), hashed->digest);
        ASSERT_TRUE(verified.ok());
        EXPECT_TRUE(*verified);
    }
}

TEST_F(Hashing, FileAndRunLimits)
{
    put(root + "/hundred", QByteArray(100, 'h'));
    ExposedReview::Budget budget = service().makeBudget(1000, 60);
    // The file limit is inclusive: 100 bytes pass with a limit of 100 and are refused with 99.
    EXPECT_TRUE(hash(QStringLiteral("hundred"), budget, 1000, 100).ok());
    const auto over = hash(QStringLiteral("hundred"), budget, 1000, 99);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().text(), omitted);

    put(root + "/fifty", QByteArray(50, 'f'));
    put(root + "/forty", QByteArray(40, 'f'));
    ExposedReview::Budget run = service().makeBudget(1000, 60);
    // With 60 of 100 bytes spent, 50 more would make 110 and are refused without being counted.
    // The 40 that follow land exactly on 100 and pass.
    run.hashed = 60;
    const auto fifty = hash(QStringLiteral("fifty"), run, 100);
    ASSERT_FALSE(fifty.ok());
    EXPECT_EQ(fifty.error().text(), overBudget);
    EXPECT_TRUE(hash(QStringLiteral("forty"), run, 100).ok());
    EXPECT_EQ(run.hashed, 100);
}

TEST_F(Hashing, DeadlineBeforeAndDuringReading)
{
    put(root + "/big", QByteArray(3 * 65536, 'b'));
    ExposedReview::Budget late = service().makeBudget(1000, 10);
    // Reaching the deadline exactly, 10 of 10 seconds, already counts as late.
    clock->advance(10);
    EXPECT_EQ(hash(QStringLiteral("big"), late).error().text(), omitted);

    ExposedReview::Budget budget = service().makeBudget(1000, 10);
    BlockObserver observer;
    observer.onBlock = [&](const QUrl&, qint64 total) {
        // The total is 65536 after the first of three blocks, so the time runs out with two blocks
        // still to read.
        if (total == 65536)
            clock->advance(11);
    };
    const ScanObserver::Scoped scoped(observer);
    const auto during = hash(QStringLiteral("big"), budget);
    ASSERT_FALSE(during.ok());
    EXPECT_EQ(during.error().text(), QStringLiteral("Content hashing reached the time limit."));
    // The bytes read stay counted.
    EXPECT_EQ(budget.hashed, 65536);
}

TEST_F(Hashing, ChangesBeforeAndWhileReading)
{
    put(root + "/file", QByteArray(4 * 65536, 'x'));
    const ExposedReview review = service();
    const auto walked = item(review, QStringLiteral("file"));

    // Truncated while read: a short read; the first block stays counted.
    ExposedReview::Budget budget = review.makeBudget(1000, 60);
    BlockObserver observer;
    observer.onBlock = [&](const QUrl&, qint64 total) {
        // After the first block 34464 bytes remain, less than the next block needs, while the
        // record still says 262144.
        if (total == 65536)
            ::truncate(encoded(root + "/file").constData(), 100000);
    };
    {
        const ScanObserver::Scoped scoped(observer);
        const auto shortRead = review.hash(walked, budget, reviewOptions(), {});
        ASSERT_FALSE(shortRead.ok());
        EXPECT_EQ(shortRead.error().text(), QStringLiteral("The file changed during hashing."));
        EXPECT_EQ(budget.hashed, 65536);
    }

    // Changed since the walk.
    const auto grown = review.hash(walked, budget, reviewOptions(), {});
    ASSERT_FALSE(grown.ok());
    EXPECT_EQ(grown.error().text(), QStringLiteral("The file changed or became non-local before hashing."));

    // An entry without a modification date is never hashed.
    put(root + "/undated", "u");
    auto undated = item(review, QStringLiteral("undated"));
    // The file itself is untouched, so the missing date alone causes the refusal.
    undated.entry.modifiedAt.reset();
    EXPECT_EQ(review.hash(undated, budget, reviewOptions(), {}).error().text(),
              QStringLiteral("The file changed or became non-local before hashing."));
}
