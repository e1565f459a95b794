// The journal text of a receipt, built from the items kept since its last write, is the
// text the record store would make of the whole receipt.
#include "EngineFixture.h"

#include "engine/ReceiptJournalEncoder.h"

namespace dozi::test {
namespace {

TEST(ReceiptJournalEncoderTest, MatchesTheStoreTextThroughEveryChange)
{
    ReceiptJournalEncoder encoder;
    const auto expectSame = [&](const OperationReceipt& receipt) {
        const Result<QByteArray> built = encoder.encode(receipt);
        ASSERT_TRUE(built.ok());
        EXPECT_EQ(*built, *SQLiteStore::writeJson(receipt.toJson()));
        EXPECT_EQ(*decodeRecord<OperationReceipt>(*built), receipt);
    };

    OperationReceipt receipt = receiptWith(OperationStatus::queued, 12.5, 3);
    receipt.message = QStringLiteral("Queued · waiting for “earlier” \"file\" operations.\n");
    receipt.items[1].source = fileUrlFromBytes("/tmp/caf\xc3\xa9 \xff\"name\\");
    expectSame(receipt);
    receipt.status = OperationStatus::running;
    expectSame(receipt);
    receipt.items[0].stagingURL = fileUrl(QStringLiteral("/tmp/.dozi-staging"));
    expectSame(receipt);
    receipt.items[0].stagingURL.reset();
    receipt.items[0].status = OperationItemStatus::succeeded;
    receipt.items[0].after = FileFingerprint{QStringLiteral("1:2"), QStringLiteral("c"), QStringLiteral("s"),
                                             QStringLiteral("m"), 42, QStringLiteral("file")};
    expectSame(receipt);

    // Another receipt written in between, then this one again, shorter and without a message.
    expectSame(receiptWith(OperationStatus::completed, 3, 2));
    receipt.items.pop_back();
    receipt.message.reset();
    receipt.completedAt = Date{99.25};
    expectSame(receipt);
    receipt.items.clear();
    expectSame(receipt);
}

} // namespace
} // namespace dozi::test
