// Permission errors while an operation runs: CI runs these again as an ordinary user.
#include "OperationFixture.h"

#include "execution/OperationPerformer.h"
#include "support/TempDir.h"

namespace dozi::test {
namespace {

class RunningPermissionTest : public OperationTest {};

// The destination folder loses its search permission right after the staging copy was
// made: the copy cannot be inspected, and whether anything is at the staging name cannot
// be told either, so the staging location stays on record.
TEST_F(RunningPermissionTest, AStagingLocationThatCannotBeInspectedStaysRecorded)
{
    DOZI_SKIP_IF_ROOT();
    makeDir(path("dest"));
    writeFile(path("a.txt"), "contents of a.txt");
    const FileOperationPlan plan = planned(OperationKind::copy, {"a.txt"}, QStringLiteral("dest"));
    const QByteArray folder = QFile::encodeName(path("dest"));
    engine->setItemWork(OperationPerformer::work([&](const QUrl&) { ASSERT_EQ(::chmod(folder.constData(), 0600), 0); }));
    const OperationReceipt done = executed(plan);
    ASSERT_EQ(::chmod(folder.constData(), 0700), 0);

    ASSERT_EQ(done.items.size(), 1u);
    EXPECT_EQ(done.items[0].status, OperationItemStatus::failed);
    ASSERT_TRUE(done.items[0].stagingURL);
    EXPECT_EQ(readFile(urlPath(*done.items[0].stagingURL)), QByteArray("contents of a.txt"));
    EXPECT_EQ(stored(plan.id)->items[0].stagingURL, done.items[0].stagingURL);
}

} // namespace
} // namespace dozi::test
