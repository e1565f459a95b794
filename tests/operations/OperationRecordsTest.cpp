/*
 * Checks the stored form of operation records and the small rules built on them. Most record tests
 * go through two helpers: one encodes a value, compares the exact JSON text and decodes it back to
 * an equal value; the other feeds in malformed text and expects an error in the json domain. The
 * nested fingerprint text is shared, so the sample fingerprint and its literal have to change
 * together. The remaining tests build plans, receipts and fingerprints in memory and check what is
 * derived from them: storage keys, undo eligibility, skipped items, comparisons and error wording.
 */
#include "operations/FileFingerprint.h"
#include "operations/FileOperationPlan.h"
#include "operations/OperationEnums.h"
#include "operations/OperationReceipt.h"
#include "operations/OperationTrashProvider.h"
#include "operations/SystemOperationReceipt.h"

#include <gtest/gtest.h>

using namespace dozi;

namespace {

// Fixed ids let the expected JSON be written out as literals. They are given here in lower case
// while the expected texts hold them in upper case without braces, so the comparisons also pin the
// written form of an id.
const QUuid planId = QUuid::fromString(QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));
const QUuid itemA = QUuid::fromString(QStringLiteral("0a1b2c3d-0000-4000-8000-00000000000a"));
const QUuid itemB = QUuid::fromString(QStringLiteral("0a1b2c3d-0000-4000-8000-00000000000b"));

// Each text field gets its own value, so two digests swapped while encoding or decoding would show
// up. Any edit here must be repeated in the JSON literal below, which several tests splice into
// larger records.
FileFingerprint sampleFingerprint()
{
    FileFingerprint f;
    f.identity = QStringLiteral("2049:1234567");
    f.contentDigest = QStringLiteral("aa");
    f.stateDigest = QStringLiteral("bb");
    f.metadataDigest = QStringLiteral("cc");
    // Larger than 32 bits can hold: cut to 32 bits it would come back as 705032704, so the round
    // trip proves the full width survives.
    f.byteCount = 5000000000;
    f.kind = QStringLiteral("file");
    return f;
}

// The written keys come out sorted; the texts below are what a reader must see.
const char* fingerprintText =
    R"({"byteCount":5000000000,"contentDigest":"aa","identity":"2049:1234567","kind":"file","metadataDigest":"cc","stateDigest":"bb"})";

// Compares the text before decoding, because a round trip alone would still pass if encoder and
// decoder both changed a key in the same way. A changed key or value format would leave already
// stored records unreadable, so a failure here concerns the format as well as the code.
template <typename R>
void expectRoundTrip(const R& value, const QByteArray& expectedText)
{
    const QByteArray text = encodeRecord(value);
    EXPECT_EQ(text.toStdString(), expectedText.toStdString());
    Result<R> back = decodeRecord<R>(text);
    // Stops before the result is dereferenced without a value. The assertion returns from this
    // helper alone; the calling test carries on with its next check.
    ASSERT_TRUE(back.ok()) << back.error().text().toStdString();
    EXPECT_TRUE(*back == value);
}

// Being refused is not enough: the error must also come from the json domain, so a failure of
// another kind does not pass as a rejection. The offending text is printed because many calls
// share this helper.
template <typename R>
void expectRejected(const QByteArray& text)
{
    Result<R> result = decodeRecord<R>(text);
    ASSERT_FALSE(result.ok()) << text.toStdString();
    EXPECT_EQ(result.error().domain(), Error::Domain::json) << text.toStdString();
}

} // namespace

// The case names are what the records store, as in "kind":"compressZIP", so renaming one changes
// the format.
TEST(OperationEnums, CaseNamesAndOrder)
{
    const std::vector<OperationKind> kinds = allOperationKinds();
    QStringList names;
    for (OperationKind kind : kinds)
        names << caseName(kind);
    // Joining the names checks spelling, order and number in one comparison; a case added, dropped
    // or moved fails here.
    EXPECT_EQ(names.join(','), QStringLiteral("copy,move,rename,duplicate,trash,newFolder,alias,tags,compressZIP,extractZIP"));
    QStringList policies;
    for (CollisionPolicy policy : allCollisionPolicies())
        policies << caseName(policy);
    EXPECT_EQ(policies.join(','), QStringLiteral("keepBoth,skip,fail"));
    EXPECT_EQ(caseName(OperationStatus::interrupted), QStringLiteral("interrupted"));
    EXPECT_EQ(caseName(OperationItemStatus::copiedOriginalRetained), QStringLiteral("copiedOriginalRetained"));
    EXPECT_EQ(caseName(SystemOperationStatus::requiresReview), QStringLiteral("requiresReview"));
    // Three entries with one duplicate must leave two, which needs hashing and equality of the
    // enum to agree.
    QSet<OperationKind> set{OperationKind::tags, OperationKind::tags, OperationKind::alias};
    EXPECT_EQ(set.size(), 2);
}

TEST(OperationRecords, FingerprintRoundTripAndRejections)
{
    expectRoundTrip(sampleFingerprint(), fingerprintText);
    // A required field is refused when it is missing, and likewise below when the byte count is
    // fractional or a string, or when the identity is null. Null is tolerated for optional fields
    // alone, as the item test shows.
    expectRejected<FileFingerprint>(R"({"contentDigest":"aa","identity":"1:2","kind":"file","metadataDigest":"cc","stateDigest":"bb"})");
    expectRejected<FileFingerprint>(R"({"byteCount":1.5,"contentDigest":"aa","identity":"1:2","kind":"file","metadataDigest":"cc","stateDigest":"bb"})");
    expectRejected<FileFingerprint>(R"({"byteCount":"1","contentDigest":"aa","identity":"1:2","kind":"file","metadataDigest":"cc","stateDigest":"bb"})");
    expectRejected<FileFingerprint>(R"({"byteCount":1,"contentDigest":"aa","identity":null,"kind":"file","metadataDigest":"cc","stateDigest":"bb"})");
}

TEST(OperationRecords, ItemAndPlanRoundTrips)
{
    // With just the id set, the expected text has a single key: unset optional fields leave no
    // trace in the record.
    FileOperationItem bare;
    bare.id = itemA;
    expectRoundTrip(bare, R"({"id":"0A1B2C3D-0000-4000-8000-00000000000A"})");

    FileOperationItem full;
    full.id = itemB;
    full.source = fileUrl(QStringLiteral("/home/u/Ünï code/a b.txt"));
    // The byte 0xFF is never valid in UTF-8, so this name is passed as raw bytes instead of as a
    // QString. It must be written as %FF and survive decoding, or a file with such a name could no
    // longer be found from its record.
    full.destination = fileUrlFromBytes(QByteArray("/home/u/bad\xff.txt"));
    full.fingerprint = sampleFingerprint();
    full.destinationParentIdentity = QStringLiteral("2049:99");
    full.skipReason = QStringLiteral("Already there.");
    full.originalTags = QStringList{QStringLiteral("Red"), QStringLiteral("Work")};
    const QByteArray fullText =
        QByteArray(R"({"destination":"file:///home/u/bad%FF.txt","destinationParentIdentity":"2049:99","fingerprint":)") +
        fingerprintText +
        R"(,"id":"0A1B2C3D-0000-4000-8000-00000000000B","originalTags":["Red","Work"],"skipReason":"Already there.","source":"file:///home/u/%C3%9Cn%C3%AF%20code/a%20b.txt"})";
    expectRoundTrip(full, fullText);

    FileOperationPlan plan;
    plan.id = planId;
    plan.kind = OperationKind::compressZIP;
    plan.items = {bare};
    // A quarter is exact in binary floating point, so the date prints as 700000000.25 with no
    // rounding digits and compares equal after decoding.
    plan.createdAt = Date{700000000.25};
    plan.warnings = {QStringLiteral("Careful.")};
    plan.collision = CollisionPolicy::fail;
    // The empty tag list is still written as [], unlike an unset optional field. The reader relies
    // on that: a plan without the tags key is refused further down.
    expectRoundTrip(plan, R"({"collision":"fail","createdAt":700000000.25,"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","items":[{"id":"0A1B2C3D-0000-4000-8000-00000000000A"}],"kind":"compressZIP","tags":[],"warnings":["Careful."]})");

    // Null optional keys read as absent; unknown keys are ignored.
    Result<FileOperationItem> nulls = decodeRecord<FileOperationItem>(
        R"({"id":"0A1B2C3D-0000-4000-8000-00000000000A","source":null,"fingerprint":null,"originalTags":null,"future":1})");
    ASSERT_TRUE(nulls.ok());
    EXPECT_TRUE(*nulls == bare);

    // One defect per text: a truncated id, a URL without a scheme, a number among the tags, and a
    // fingerprint lacking most of its fields. The last shows that an optional object may be
    // absent, but once present has to be complete.
    expectRejected<FileOperationItem>(R"({"id":"0a1b2c3d-0000-4000-8000"})");
    expectRejected<FileOperationItem>(R"({"id":"0A1B2C3D-0000-4000-8000-00000000000A","source":"relative/path"})");
    expectRejected<FileOperationItem>(R"({"id":"0A1B2C3D-0000-4000-8000-00000000000A","originalTags":["a",1]})");
    expectRejected<FileOperationItem>(R"({"id":"0A1B2C3D-0000-4000-8000-00000000000A","fingerprint":{"kind":"file"}})");
    // The plan rows refuse an unknown collision name, a missing tags key and an item without an
    // id. One bad item rejects the whole plan instead of being dropped from it.
    expectRejected<FileOperationPlan>(R"({"collision":"replace","createdAt":1,"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","items":[],"kind":"copy","tags":[],"warnings":[]})");
    expectRejected<FileOperationPlan>(R"({"collision":"skip","createdAt":1,"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","items":[],"kind":"copy","warnings":[]})");
    expectRejected<FileOperationPlan>(R"({"collision":"skip","createdAt":1,"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","items":[{}],"kind":"copy","tags":[],"warnings":[]})");
}

TEST(OperationRecords, ReceiptRoundTripsAndRejections)
{
    OperationReceipt receipt;
    receipt.id = planId;
    receipt.kind = OperationKind::move;
    receipt.status = OperationStatus::queued;
    // Negative on purpose: a date before the zero point must keep its sign and fraction.
    receipt.startedAt = Date{-12.5};
    // Absent completedAt and message: their keys are not written.
    expectRoundTrip(receipt, R"({"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","items":[],"kind":"move","startedAt":-12.5,"status":"queued"})");

    OperationItemResult item;
    item.id = itemA;
    item.source = fileUrl(QStringLiteral("/a"));
    item.destination = fileUrl(QStringLiteral("/b/c"));
    item.status = OperationItemStatus::copiedOriginalRetained;
    item.error = QStringLiteral("Kept “a”’s original.");
    item.before = sampleFingerprint();
    item.recoveryURL = fileUrl(QStringLiteral("/t/files/a"));
    item.stagingURL = fileUrl(QStringLiteral("/b/.dozi-x"));
    receipt.items = {item};
    receipt.status = OperationStatus::partial;
    receipt.completedAt = Date{786297600.125};
    receipt.message = QStringLiteral("1 of 1");
    const QByteArray text =
        QByteArray(R"({"completedAt":786297600.125,"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","items":[{"before":)") +
        fingerprintText +
        R"(,"destination":"file:///b/c","error":"Kept “a”’s original.","id":"0A1B2C3D-0000-4000-8000-00000000000A","recoveryURL":"file:///t/files/a","source":"file:///a","stagingURL":"file:///b/.dozi-x","status":"copiedOriginalRetained"}],"kind":"move","message":"1 of 1","startedAt":-12.5,"status":"partial"})";
    // Non-ASCII text takes two forms in these records: the curly quotes in the error are written
    // as they are, while URLs carry percent escapes, as in the item test.
    expectRoundTrip(receipt, text);

    const QByteArray item0 = R"({"id":"0A1B2C3D-0000-4000-8000-00000000000A","status":"succeeded","after":null})";
    Result<OperationReceipt> withExtra = decodeRecord<OperationReceipt>(
        R"({"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","items":[)" + item0 +
        R"(],"kind":"copy","startedAt":3,"status":"completed","somethingNew":{"x":1}})");
    ASSERT_TRUE(withExtra.ok()) << withExtra.error().text().toStdString();
    ASSERT_EQ(withExtra->items.size(), 1u);
    EXPECT_FALSE(withExtra->items[0].after.has_value());

    // Optional does not mean unchecked: completedAt may be missing, yet a string in its place is
    // refused. Names are matched with case, so "Copy" is not "copy", and an item result needs a
    // status as well as an id.
    const char* bad[] = {
        R"({"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","items":[],"kind":"copy","startedAt":3,"status":"paused"})",
        R"({"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","items":[],"kind":"copy","status":"queued"})",
        R"({"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","items":[{"id":"0A1B2C3D-0000-4000-8000-00000000000A"}],"kind":"copy","startedAt":3,"status":"queued"})",
        R"({"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","items":[],"kind":"Copy","startedAt":3,"status":"queued"})",
        R"({"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","items":[],"kind":"copy","startedAt":"3","status":"queued"})",
        R"({"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","items":[],"kind":"copy","startedAt":3,"status":"queued","completedAt":"x"})",
        R"({"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","items":{},"kind":"copy","startedAt":3,"status":"queued"})",
    };
    // A row that fails does not hide the later ones, since the assertion inside the helper leaves
    // the helper and not this loop.
    for (const char* b : bad)
        expectRejected<OperationReceipt>(b);
}

TEST(OperationRecords, SystemReceiptRoundTripAndKeys)
{
    SystemOperationReceipt pending(planId, QStringLiteral("emptyTrash"), QStringLiteral("Empty Trash"),
                                   SystemOperationStatus::pending, Date{1.5}, std::nullopt, std::nullopt);
    expectRoundTrip(pending, R"({"createdAt":1.5,"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","kind":"emptyTrash","label":"Empty Trash","status":"pending"})");
    SystemOperationReceipt done = pending;
    done.status = SystemOperationStatus::outcomeRecorded;
    done.finishedAt = Date{2.0};
    done.outcome = QStringLiteral("emptied");
    // A whole number of seconds is written without a fraction, so 2.0 becomes 2, and must still
    // decode to an equal date.
    expectRoundTrip(done, R"({"createdAt":1.5,"finishedAt":2,"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","kind":"emptyTrash","label":"Empty Trash","outcome":"emptied","status":"outcomeRecorded"})");
    expectRejected<SystemOperationReceipt>(R"({"createdAt":1.5,"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","kind":"emptyTrash","status":"pending"})");
    expectRejected<SystemOperationReceipt>(R"({"createdAt":1.5,"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","kind":"emptyTrash","label":"L","status":"done"})");

    EXPECT_EQ(OperationReceipt::key(planId), QStringLiteral("operations/3F2504E0-4F89-11D3-9A0C-0305E82C3301"));
    // The prefix "operations/" has 11 characters and the id 36, which makes 47. The system key
    // below has a 17 character prefix, which makes 53.
    EXPECT_EQ(OperationReceipt::key(planId).size(), 47);
    EXPECT_EQ(SystemOperationReceipt::key(planId), QStringLiteral("systemOperations/3F2504E0-4F89-11D3-9A0C-0305E82C3301"));
    EXPECT_EQ(SystemOperationReceipt::key(planId).size(), 53);
}

// Two separate causes give true: any warning, whatever the kind and even with no items, or a
// rename of more than one item. Number alone does not count for a copy, so 50 items without
// warnings give false.
TEST(OperationRecords, RequiresReview)
{
    struct Case { OperationKind kind; int items; int warnings; bool expected; };
    const Case cases[] = {
        {OperationKind::rename, 1, 0, false},
        {OperationKind::rename, 2, 0, true},
        {OperationKind::rename, 0, 0, false},
        {OperationKind::copy, 50, 0, false},
        {OperationKind::copy, 1, 1, true},
        {OperationKind::trash, 0, 2, true},
    };
    for (const Case& c : cases) {
        FileOperationPlan plan;
        plan.kind = c.kind;
        for (int i = 0; i < c.items; ++i)
            plan.items.push_back(FileOperationItem{QUuid::createUuid(), {}, {}, {}, {}, {}, {}});
        for (int i = 0; i < c.warnings; ++i)
            plan.warnings << QStringLiteral("w");
        EXPECT_EQ(plan.requiresReview(), c.expected) << caseName(c.kind).toStdString() << " " << c.items;
    }
}

// Skipping marks an item and keeps it in the plan, so positions and size stay the same. An empty
// set or an unknown id changes nothing.
TEST(OperationRecords, SkippingMarksOnlyTheNamedItems)
{
    FileOperationPlan plan;
    plan.id = planId;
    plan.kind = OperationKind::copy;
    plan.createdAt = Date{5};
    plan.warnings = {QStringLiteral("w")};
    plan.tags = {QStringLiteral("t")};
    plan.collision = CollisionPolicy::skip;
    FileOperationItem a{itemA, fileUrl(QStringLiteral("/a")), fileUrl(QStringLiteral("/d/a")), sampleFingerprint(),
                        QStringLiteral("1:2"), QStringLiteral("An item with that name already exists."), {}};
    FileOperationItem b{itemB, fileUrl(QStringLiteral("/b")), fileUrl(QStringLiteral("/d/b")), {}, {}, {}, {}};
    plan.items = {a, b};

    EXPECT_TRUE(plan.skipping({}) == plan);
    EXPECT_TRUE(plan.skipping({QUuid::createUuid()}) == plan);

    // Mixes a known id with an unknown one: the first item is marked and the stray id is ignored
    // without disturbing the rest.
    const FileOperationPlan skipped = plan.skipping({itemA, QUuid::createUuid()});
    ASSERT_EQ(skipped.items.size(), 2u);
    EXPECT_EQ(skipped.items[0].skipReason, QStringLiteral("Skipped in review."));  // planning's reason replaced
    EXPECT_FALSE(skipped.items[1].skipReason.has_value());
    FileOperationItem expectedA = a;
    expectedA.skipReason = QStringLiteral("Skipped in review.");
    EXPECT_TRUE(skipped.items[0] == expectedA);
    EXPECT_TRUE(skipped.items[1] == b);
    // Putting the original items back must give the original plan again, which shows that the id,
    // kind, date, warnings, tags and collision choice came through unchanged.
    FileOperationPlan sameRest = skipped;
    sameRest.items = plan.items;
    EXPECT_TRUE(sameRest == plan);
}

// Undo depends on both the receipt's status and its items. Queued, running, interrupted and undone
// receipts refuse it even with succeeded items, and a completed one refuses it when no item left
// anything to reverse.
TEST(OperationRecords, CanUndoAndSucceededCount)
{
    using S = OperationItemStatus;
    auto receipt = [](OperationStatus status, std::initializer_list<S> statuses) {
        OperationReceipt r;
        r.status = status;
        for (S s : statuses) {
            OperationItemResult item;
            item.id = QUuid::createUuid();
            item.status = s;
            r.items.push_back(item);
        }
        return r;
    };
    struct Case { OperationReceipt r; bool canUndo; int succeeded; };
    // A copy whose original was retained makes a receipt undoable but is not counted as succeeded:
    // the cancelled row expects true with 0, and the partial row expects 2 from three items.
    const Case cases[] = {
        {receipt(OperationStatus::completed, {S::failed}), false, 0},
        {receipt(OperationStatus::cancelled, {S::copiedOriginalRetained}), true, 0},
        {receipt(OperationStatus::interrupted, {S::succeeded, S::succeeded}), false, 2},
        {receipt(OperationStatus::failed, {S::failed, S::succeeded}), true, 1},
        {receipt(OperationStatus::completed, {}), false, 0},
        {receipt(OperationStatus::undone, {S::succeeded}), false, 1},
        {receipt(OperationStatus::running, {S::succeeded}), false, 1},
        {receipt(OperationStatus::queued, {S::succeeded}), false, 1},
        {receipt(OperationStatus::partial, {S::succeeded, S::succeeded, S::copiedOriginalRetained}), true, 2},
        {receipt(OperationStatus::completed, {S::skipped, S::undone, S::pending, S::cancelled}), false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.r.canUndo(), c.canUndo) << caseName(c.r.status).toStdString();
        EXPECT_EQ(c.r.succeededCount(), c.succeeded) << caseName(c.r.status).toStdString();
    }
}

// The planned fingerprint becomes the result's "before" state. The skip reason and parent identity
// are set on the item but missing from the expected result, so copying either into the result, for
// example as its error, would fail the comparison.
TEST(OperationRecords, PendingResultCarriesThePlannedItem)
{
    FileOperationItem item{itemA, fileUrl(QStringLiteral("/a")), fileUrl(QStringLiteral("/d/a")), sampleFingerprint(),
                           QStringLiteral("1:2"), QStringLiteral("why"), QStringList{QStringLiteral("Red")}};
    const OperationItemResult result = OperationItemResult::pendingFor(item);
    OperationItemResult expected;
    expected.id = itemA;
    expected.source = item.source;
    expected.destination = item.destination;
    expected.before = item.fingerprint;
    expected.originalTags = item.originalTags;
    EXPECT_TRUE(result == expected);
}

// Two comparisons with different strictness: same content looks at kind, byte count and content
// digest, while equality also notices a different identity, state or metadata. Swapping one for
// the other would treat a mere metadata change as new content, or overlook it.
TEST(OperationRecords, FingerprintComparisons)
{
    const FileFingerprint base = sampleFingerprint();
    FileFingerprint other = base;
    other.identity = QStringLiteral("1:1");
    other.metadataDigest = QStringLiteral("dd");
    other.stateDigest = QStringLiteral("ee");
    EXPECT_TRUE(base.hasSameContent(other));
    EXPECT_FALSE(base == other);
    FileFingerprint longer = base;
    // The digest is left equal here, so the length has to be compared in its own right.
    longer.byteCount += 1;
    EXPECT_FALSE(base.hasSameContent(longer));
    FileFingerprint folder = base;
    folder.kind = QStringLiteral("directory");
    EXPECT_FALSE(base.hasSameContent(folder));
    FileFingerprint changed = base;
    changed.contentDigest = QStringLiteral("ab");
    EXPECT_FALSE(base.hasSameContent(changed));
    EXPECT_TRUE(base == sampleFingerprint());
}

TEST(OperationRecords, ErrorTexts)
{
    EXPECT_EQ(Error::busy().text(), QStringLiteral("Another file operation is still running."));
    const Error changed = Error::changed(QStringLiteral("The destination folder changed since the preview."));
    EXPECT_EQ(changed.text(), QStringLiteral("The destination folder changed since the preview."));
    // The case is checked apart from the wording, because this error's text is supplied by the
    // caller and cannot identify it.
    EXPECT_TRUE(changed.isFileOperation(Error::FileOperationCase::changed));
    EXPECT_EQ(Error::missingReceipt().text(), QStringLiteral("This operation's recovery receipt is unavailable."));
}
