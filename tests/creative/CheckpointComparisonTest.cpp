/*
 * Checks how FolderCheckpointService::compare turns two folder scans into a list of changes and a
 * count of files proven unchanged. Small builders make entries and omissions in memory, scan()
 * wraps them into a checkpoint, and the earlier scan is passed first, the current one second;
 * swapping them would turn "added" into "removed". The tests go from the decision table for a
 * single path to the reach of omissions, the order of the result, names that differ in their bytes
 * alone, and whole scans.
 */
#include "creative/FolderCheckpointService.h"

#include "CreativeTestSupport.h"
#include "common/ScalarOrder.h"

#include <vector>

using namespace dozi;
using namespace dozi::test;

namespace {

using Kind = CheckpointChangeKind;

CheckpointEntry folder(const QString& path) { return {path, true, 0, std::nullopt, std::nullopt, {}}; }

// Without a digest argument the file counts as unhashed. Passing std::nullopt as the date leaves
// the entry without a modification date, which the rules tell apart from a date that is present.
CheckpointEntry file(const QString& path, qint64 size, std::optional<double> date = 100.0,
                     std::optional<QString> digest = std::nullopt)
{
    std::optional<Date> modified;
    if (date)
        modified = Date{*date};
    return {path, false, size, modified, digest, {}};
}

// Each call draws a new id, so two scans of the same entries still differ in id; tests that expect
// no changes also show that the id plays no part in the comparison. Entries are kept in the order
// given, neither sorted nor checked, which lets tests pass shuffled or repeated paths.
FolderCheckpoint scan(std::vector<CheckpointEntry> entries, std::vector<CheckpointOmission> omissions = {})
{
    FolderCheckpoint checkpoint;
    checkpoint.id = QUuid::createUuid();
    checkpoint.root = fileUrl(QStringLiteral("/srv/work"));
    checkpoint.entries = std::move(entries);
    checkpoint.omissions = std::move(omissions);
    return checkpoint;
}

CheckpointOmission omitted(const QString& path) { return {path, QStringLiteral("Excluded.")}; }

const QString digestA = QStringLiteral("a").repeated(64);
const QString digestB = QStringLiteral("b").repeated(64);

} // namespace

TEST(CheckpointComparison, EachRowOfTheRules)
{
    struct Row {
        const char* what;
        std::vector<CheckpointEntry> earlier;
        std::vector<CheckpointOmission> earlierOmissions;
        std::vector<CheckpointEntry> current;
        std::vector<CheckpointOmission> currentOmissions;
        // Empty means that no change is expected; the detail is then not looked at, while the
        // count still is.
        std::optional<Kind> kind;
        QString detail;
        // Expected verifiedUnchangedCount. It is 1 where both sides carry the same digest; a
        // folder present in both scans gives 0.
        qint64 count;
    };
    const QString p = QStringLiteral("p");
    // Digests decide first when both sides have one: in "equal digests" the size goes from 1 to 2
    // and the date from 100 to 200, yet nothing is reported and the count is 1. With a digest
    // missing, size and date are compared: 100.0 against 100.5 is a modification, while equal
    // metadata gives unverified, since it cannot prove equal contents. An omission in the scan
    // that lacks the path turns added or removed into unverified.
    const std::vector<Row> rows = {
        {"added", {}, {}, {file(p, 1)}, {}, Kind::added, CheckpointChange::addedText(), 0},
        {"added where the earlier scan did not look", {}, {omitted(p)}, {file(p, 1)}, {}, Kind::unverified,
         CheckpointChange::outsideEarlierCoverageText(), 0},
        {"removed", {file(p, 1)}, {}, {}, {}, Kind::removed, CheckpointChange::removedText(), 0},
        {"removed where the current scan did not look", {file(p, 1)}, {}, {}, {omitted(p)}, Kind::unverified,
         CheckpointChange::notCheckedNowText(), 0},
        {"file became folder", {file(p, 1, 100.0, digestA)}, {}, {folder(p)}, {}, Kind::modified,
         CheckpointChange::fileFolderText(), 0},
        {"folder became file", {folder(p)}, {}, {file(p, 1)}, {}, Kind::modified, CheckpointChange::fileFolderText(), 0},
        {"folder in both", {folder(p)}, {}, {folder(p)}, {omitted(p)}, std::nullopt, {}, 0},
        {"equal digests", {file(p, 1, 100.0, digestA)}, {}, {file(p, 2, 200.0, digestA)}, {}, std::nullopt, {}, 1},
        {"different digests", {file(p, 1, 100.0, digestA)}, {}, {file(p, 1, 100.0, digestB)}, {}, Kind::modified,
         CheckpointChange::digestDiffersText(), 0},
        {"one digest missing, sizes differ", {file(p, 1, 100.0, digestA)}, {}, {file(p, 2, 100.0)}, {},
         Kind::modified, CheckpointChange::metadataChangedText(), 0},
        {"no digests, equal sizes, no dates", {file(p, 1, std::nullopt)}, {}, {file(p, 1, std::nullopt)}, {},
         Kind::unverified, CheckpointChange::notFullyHashedText(), 0},
        {"no digest now, equal sizes and dates", {file(p, 1, 100.0, digestA)}, {}, {file(p, 1, 100.0)}, {omitted(p)},
         Kind::unverified, CheckpointChange::notFullyHashedText(), 0},
        {"equal sizes, different dates", {file(p, 1, 100.0)}, {}, {file(p, 1, 100.5)}, {}, Kind::modified,
         CheckpointChange::metadataChangedText(), 0},
        {"equal sizes, a date on one side only", {file(p, 1, std::nullopt)}, {}, {file(p, 1, 100.0)}, {},
         Kind::modified, CheckpointChange::metadataChangedText(), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const CheckpointComparison result = FolderCheckpointService::compare(
            scan(row.earlier, row.earlierOmissions), scan(row.current, row.currentOmissions));
        EXPECT_EQ(result.verifiedUnchangedCount, row.count);
        if (!row.kind) {
            EXPECT_TRUE(result.changes.empty());
            continue;
        }
        // This check is fatal because the lines below index changes[0]. A failure ends the whole
        // test, so later rows are not run.
        ASSERT_EQ(result.changes.size(), 1u);
        EXPECT_EQ(result.changes[0].path, p);
        EXPECT_EQ(result.changes[0].kind, *row.kind);
        EXPECT_EQ(result.changes[0].detail, row.detail);
    }
    // The text uses the typographic apostrophe U+2019, not the ASCII one.
    EXPECT_TRUE(CheckpointChange::outsideEarlierCoverageText().contains(QChar(0x2019)));
}

TEST(CheckpointComparison, OmissionsCoverThemselvesAndWhatLiesBelow)
{
    // "ab" starts with the omitted "a" but does not lie below it. A bare prefix test would also
    // cover "ab" and "ab/c"; coverage has to stop at the path itself or at a slash.
    const std::vector<CheckpointEntry> found = {file(QStringLiteral("a"), 1), file(QStringLiteral("a/b"), 1),
                                                file(QStringLiteral("ab"), 1), file(QStringLiteral("ab/c"), 1)};
    const CheckpointComparison underA = FolderCheckpointService::compare(scan({}, {omitted(QStringLiteral("a"))}), scan(found));
    ASSERT_EQ(underA.changes.size(), 4u);
    EXPECT_EQ(underA.changes[0].kind, Kind::unverified);  // a
    EXPECT_EQ(underA.changes[1].kind, Kind::unverified);  // a/b
    EXPECT_EQ(underA.changes[2].kind, Kind::added);       // ab
    EXPECT_EQ(underA.changes[3].kind, Kind::added);       // ab/c

    // The budget omission "." covers everything: nothing new is "added", nothing missing "removed".
    const CheckpointOmission budget{QStringLiteral("."), FolderCheckpointService::budgetReachedText()};
    // The loop ranges over a member of a returned temporary. Binding that member to the loop's
    // reference keeps the whole result alive until the loop ends.
    for (const CheckpointChange& change : FolderCheckpointService::compare(scan({}, {budget}), scan(found)).changes)
        EXPECT_EQ(change.detail, CheckpointChange::outsideEarlierCoverageText()) << change.path.toStdString();
    for (const CheckpointChange& change : FolderCheckpointService::compare(scan(found), scan({}, {budget})).changes)
        EXPECT_EQ(change.detail, CheckpointChange::notCheckedNowText()) << change.path.toStdString();
}

TEST(CheckpointComparison, PathsInScalarOrder)
{
    // In UTF-16 this is the surrogate pair D83D DE00, whose units sort before FFFD. By scalar
    // value 0x1F600 lies above 0xFFFD, so this pair of names tells scalar order from a comparison
    // of UTF-16 units.
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    const QString replacement = QString(QChar(0xFFFD));
    const CheckpointComparison result = FolderCheckpointService::compare(
        scan({}),
        scan({file(emoji, 1), file(QStringLiteral("alpha"), 1), file(QStringLiteral("a/b"), 1), file(replacement, 1),
              file(QStringLiteral("Zeta"), 1), file(QStringLiteral("a-b"), 1)}));
    QStringList order;
    for (const CheckpointChange& change : result.changes)
        order << change.path;
    // The ASCII names follow their code values: "Z" is 0x5A and "a" is 0x61, then the second
    // characters are "-" 0x2D, "/" 0x2F and "l" 0x6C. Case is not folded and the slash gets no
    // special rank.
    EXPECT_EQ(order, (QStringList{QStringLiteral("Zeta"), QStringLiteral("a-b"), QStringLiteral("a/b"),
                                  QStringLiteral("alpha"), replacement, emoji}));

    // A name spelt decomposed earlier and composed now is another file: one folder may hold
    // both. The composed form orders them side by side, their bytes between them.
    const QString composed = QStringLiteral("caf\u00e9");
    const QString decomposed = QStringLiteral("cafe\u0301");
    // Size, date and digest agree on both sides, so the spelling is the one difference. Equal
    // contents do not join two paths into a rename.
    const CheckpointComparison spelt = FolderCheckpointService::compare(scan({file(decomposed, 3, 1.0, digestA)}),
                                                                        scan({file(composed, 3, 1.0, digestA)}));
    ASSERT_EQ(spelt.changes.size(), 2u);
    EXPECT_EQ(spelt.verifiedUnchangedCount, 0);
    // The decomposed name comes first: after "caf" it goes on with "e", 0x65, the composed one
    // with U+00E9.
    EXPECT_EQ(spelt.changes[0].path, decomposed);
    EXPECT_EQ(spelt.changes[0].kind, Kind::removed);
    EXPECT_EQ(spelt.changes[1].path, composed);
    EXPECT_EQ(spelt.changes[1].kind, Kind::added);

    std::vector<QString> sorted = {emoji, replacement, QStringLiteral("b"), decomposed};
    // The lambda picks the sort key. Its explicit return type hands back a reference, where a
    // deduced one would copy the string.
    ScalarOrder::sort(sorted, [](const QString& s) -> const QString& { return s; });
    EXPECT_EQ(sorted, (std::vector<QString>{QStringLiteral("b"), decomposed, replacement, emoji}));
}

namespace {

// The entry starts with an empty path and gets its name through setPath, which takes raw bytes and
// so also accepts a name that is not valid UTF-8. Size and date are fixed, which leaves name and
// digest as the differences.
CheckpointEntry rawFile(const QByteArray& bytes, const QString& digest)
{
    CheckpointEntry entry = file(QString(), 3, 1.0, digest);
    entry.setPath(bytes);
    return entry;
}

} // namespace

// Twins that compose alike, and names whose stray bytes show alike, are each their own item:
// a change to any one of them is reported, and none counts as verified for another.
TEST(CheckpointComparison, TwinsAreComparedByTheirBytes)
{
    const QByteArray composed = "caf\xc3\xa9";
    const QByteArray decomposed = "cafe\xcc\x81";
    // A lone 0xE9 is not valid UTF-8, so this name is shown escaped, as "caf%E9". The literal name
    // below consists of just those six ASCII characters: both show the same text and differ in
    // bytes.
    const QByteArray stray = "caf\xe9";
    const QByteArray literal = "caf%E9";
    const std::vector<QByteArray> names = {composed, decomposed, stray, literal};
    // Builds a scan of the four names, giving the one at index changed another digest and leaving
    // out the one at index missing. No index equals -1, so all(-1, -1) is the complete, unaltered
    // scan.
    const auto all = [&](int changed, int missing) {
        std::vector<CheckpointEntry> entries;
        for (int i = 0; i < int(names.size()); ++i)
            if (i != missing)
                entries.push_back(rawFile(names[size_t(i)], i == changed ? digestB : digestA));
        return scan(entries);
    };
    const CheckpointComparison same = FolderCheckpointService::compare(all(-1, -1), all(-1, -1));
    EXPECT_TRUE(same.changes.empty());
    EXPECT_EQ(same.verifiedUnchangedCount, 4);
    for (int i = 0; i < int(names.size()); ++i) {
        // Percent encoding keeps the trace unambiguous: stray appears as caf%E9, literal as
        // caf%25E9.
        SCOPED_TRACE(names[size_t(i)].toPercentEncoding().toStdString());
        const CheckpointComparison rewritten = FolderCheckpointService::compare(all(-1, -1), all(i, -1));
        ASSERT_EQ(rewritten.changes.size(), 1u);
        EXPECT_EQ(rewritten.changes[0].kind, Kind::modified);
        EXPECT_EQ(rewritten.changes[0].path, displayPath(names[size_t(i)]));
        // The three untouched names must each still match their own earlier entry.
        EXPECT_EQ(rewritten.verifiedUnchangedCount, 3);
        // Dropping one twin leaves its look-alike in the current scan. Matching by display text
        // would find "caf%E9" there and miss that stray is gone.
        const CheckpointComparison removed = FolderCheckpointService::compare(all(-1, -1), all(-1, i));
        ASSERT_EQ(removed.changes.size(), 1u);
        EXPECT_EQ(removed.changes[0].kind, Kind::removed);
        EXPECT_EQ(removed.changes[0].path, displayPath(names[size_t(i)]));
    }

    // The stray bytes survive the record, which refuses bytes that do not match the path.
    CheckpointEntry entry = rawFile(stray, digestA);
    EXPECT_EQ(entry.path, QStringLiteral("caf%E9"));
    Result<CheckpointEntry> read = CheckpointEntry::fromJson(entry.toJson());
    ASSERT_TRUE(read.ok()) << read.error().text().toStdString();
    EXPECT_EQ(read->pathBytes(), stray);
    QJsonObject forged = entry.toJson();
    // Byte 0xE8 would show as "caf%E8" while the path still says "caf%E9", so the two disagree and
    // the record is refused.
    forged.insert(QStringLiteral("pathBytes"), QStringLiteral("caf%E8"));
    EXPECT_FALSE(CheckpointEntry::fromJson(forged).ok());
    // For a name that is valid text, building from bytes or from a string gives the same record.
    EXPECT_EQ(rawFile(literal, digestA).toJson(), file(QStringLiteral("caf%E9"), 3, 1.0, digestA).toJson());
}

TEST(CheckpointComparison, WholeScans)
{
    const CheckpointComparison empty = FolderCheckpointService::compare(scan({}), scan({}));
    EXPECT_TRUE(empty.changes.empty());
    EXPECT_EQ(empty.verifiedUnchangedCount, 0);

    const std::vector<CheckpointEntry> hashed = {folder(QStringLiteral("d")),
                                                 file(QStringLiteral("d/x"), 3, 10.0, digestA),
                                                 file(QStringLiteral("y"), 4, 11.0, digestB)};
    const CheckpointComparison same = FolderCheckpointService::compare(scan(hashed), scan(hashed));
    EXPECT_TRUE(same.changes.empty());
    // Two, not three: the folder "d" is present in both scans but adds nothing to the count.
    EXPECT_EQ(same.verifiedUnchangedCount, 2);

    // Hashed earlier, not now: equal metadata stays unverified, another size is a modification.
    const CheckpointComparison unhashedNow = FolderCheckpointService::compare(
        scan({file(QStringLiteral("f"), 9, 5.0, digestA), file(QStringLiteral("g"), 9, 5.0, digestA)}),
        scan({file(QStringLiteral("f"), 9, 5.0), file(QStringLiteral("g"), 10, 5.0)}));
    ASSERT_EQ(unhashedNow.changes.size(), 2u);
    // "f" has size 9 and date 5.0 on both sides, so nothing speaks for or against a change. "g"
    // goes from 9 to 10, which shows a change without any digest.
    EXPECT_EQ(unhashedNow.changes[0].kind, Kind::unverified);
    EXPECT_EQ(unhashedNow.changes[1].kind, Kind::modified);
    EXPECT_EQ(unhashedNow.changes[1].detail, CheckpointChange::metadataChangedText());

    // A damaged value with one path twice: the first entry counts and nothing fails.
    const CheckpointComparison repeated = FolderCheckpointService::compare(
        scan({file(QStringLiteral("r"), 1, 1.0, digestA), file(QStringLiteral("r"), 1, 1.0, digestB)}),
        scan({file(QStringLiteral("r"), 1, 1.0, digestA)}));
    // The first "r" carries digestA like the current scan; using the second, with digestB, would
    // report a modification. FolderCheckpoint::fromJson refuses a repeated path, so this shape is
    // built by hand.
    EXPECT_TRUE(repeated.changes.empty());
    EXPECT_EQ(repeated.verifiedUnchangedCount, 1);
}
