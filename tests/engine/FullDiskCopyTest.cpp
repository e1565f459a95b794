// A copy of many items into a folder on a file system that fills up half way (a small tmpfs of
// its own; mounting needs root, elsewhere the test is skipped and says why).
#include "OperationFixture.h"

#include "engine/OperationReceiptStream.h"
#include "operations/OperationProgress.h"

#include <QDir>
#include <QFileInfo>

namespace dozi::test {
namespace {

using FullDiskCopyTest = OperationTest;

// Every item that fits is copied and every later one fails on its own, its record naming it
// and the full disk; nothing is left under a failed item's name, the originals stay as they
// were, and the progress the stream carried to the end counts what the journal holds.
TEST_F(FullDiskCopyTest, EachItemPastAFullDiskFailsOnItsOwnAndIsNamed)
{
    ScratchMount small{"1m"};
    DOZI_REQUIRE_SCRATCH_MOUNT(small);
    constexpr int count = 60;
    makeDir(path("src"));
    QStringList names;
    for (int i = 0; i < count; ++i) {
        names << QStringLiteral("src/f%1.bin").arg(i, 2, 10, QChar('0'));
        writeFile(path(names.back()), QByteArray(32 * 1024, char('a' + i % 26)));
    }
    const std::unique_ptr<OperationReceiptStream> stream = engine->updates();
    const OperationReceipt done = executed(planned(OperationKind::copy, names, small.path()));

    EXPECT_EQ(done.status, OperationStatus::partial);
    int succeeded = 0, failed = 0;
    for (const OperationItemResult& item : done.items) {
        const QString name = QFileInfo(urlPath(*item.source)).fileName();
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(readFile(urlPath(*item.source)).size(), 32 * 1024);
        if (item.status == OperationItemStatus::succeeded) {
            ++succeeded;
            EXPECT_EQ(readFile(urlPath(*item.destination)), readFile(urlPath(*item.source)));
            continue;
        }
        ++failed;
        ASSERT_EQ(item.status, OperationItemStatus::failed);
        ASSERT_TRUE(item.error.has_value());
        EXPECT_TRUE(item.error->contains(name)) << item.error->toStdString();
        EXPECT_FALSE(QFileInfo::exists(small.file(name)));
    }
    EXPECT_GT(succeeded, 0);
    EXPECT_GT(failed, 0);
    EXPECT_EQ(succeeded + failed, count);
    EXPECT_TRUE(done.message && done.message->contains(QStringLiteral("Failed: %1.").arg(failed)))
        << done.message.value_or(QString()).toStdString();

    std::optional<ReceiptUpdate> last;
    while (std::optional<ReceiptUpdate> update = stream->nextUpdate(std::chrono::milliseconds(0)))
        if (update->receipt->id == done.id)
            last = std::move(update);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->receipt->status, OperationStatus::partial);
    EXPECT_EQ(last->progress, OperationProgress::of(done));
    EXPECT_EQ(last->progress.count(OperationItemStatus::failed), size_t(failed));
}

} // namespace
} // namespace dozi::test
