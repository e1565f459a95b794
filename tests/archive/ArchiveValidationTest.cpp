/*
 * Feeds hand-built ZIP bytes to the archive service and checks which ones it refuses, with which
 * error kind and exact text, and which ones it accepts. Small helpers copy a layout, change a
 * field or two and build the bytes; the fixture writes them to a fresh file and lists the entries.
 * Two tables carry most of the cases, one for refusals and one for accepted archives, with limits
 * tested from both sides. The remaining tests go through files on disk: wrong file kinds and
 * sizes, a missing path, a cancelled run and an archive written by bsdtar.
 */
#include "ZipWriter.h"

#include "archive/SafeArchiveService.h"
#include "common/FileUrl.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace dozi;
using namespace dozi::test;

namespace {

// These texts are compared whole with the service's error text, so a change of wording there has
// to be made here as well. Several refusals share one text, which means a matching text alone does
// not tell which check caught the archive.
const QString damagedText = QStringLiteral("The ZIP directory is damaged or inconsistent. Nothing was extracted.");
const QString sizeText =
    QStringLiteral("Choose a regular ZIP archive smaller than 2 GiB. ZIP64 archives are not supported yet.");
const QString multipartText =
    QStringLiteral("Multipart and ZIP64 archives are not supported. The archive was not extracted.");
const QString formatText = QStringLiteral("This ZIP uses encryption or an unsupported entry format.");
const QString legacyText = QStringLiteral(
    "This ZIP uses legacy filename encoding. Extract it with an archive utility that supports that encoding.");
const QString unsafeText = QStringLiteral("This ZIP contains an unsafe or unsupported path. Nothing was extracted.");
const QString linkText =
    QStringLiteral("ZIP archives containing symbolic links or special files cannot be extracted by Dozi.");
const QString centralExtraText =
    QStringLiteral("This ZIP includes unsupported link, ZIP64 or alternate-name metadata.");
const QString collidingText = QStringLiteral("This ZIP contains duplicate or case-colliding filenames.");
const QString limitText =
    QStringLiteral("This ZIP exceeds Dozi's 20 GiB expanded-size or compression-ratio safety limit.");
const QString localExtraText = QStringLiteral("Unsupported ZIP local-header metadata.");
const QString clashText = QStringLiteral("This ZIP uses the same path as a file and a parent folder.");

// Only the entry list is set; the end-record fields keep the layout's defaults until a case
// overrides them through changed().
ZipLayout archiveOf(QList<ZipEntryLayout> entries)
{
    ZipLayout layout;
    layout.entries = std::move(entries);
    return layout;
}

// Takes the layout by value and hands the callback a reference to that copy, so a case can alter
// end-record fields inside a single expression without touching another case's layout.
template <typename Change>
ZipLayout changed(ZipLayout layout, Change change)
{
    change(layout);
    return layout;
}

// Does for one entry what changed() does for a whole layout. Overrides such as declaredSize let
// the headers claim something the data does not bear out, so huge sizes can be tested without huge
// files.
ZipEntryLayout changedEntry(ZipEntryLayout entry, const std::function<void(ZipEntryLayout&)>& change)
{
    change(entry);
    return entry;
}

// Joins the parts with slashes and adds none at the end: components(3) is "d/d/d". The tables use
// 128 parts as the deepest accepted path and 129 as the first refused one.
QByteArray components(int count)
{
    QByteArrayList parts;
    for (int i = 0; i < count; ++i)
        parts.append("d");
    return parts.join('/');
}

// Sets a little-endian 16-bit field in built archive bytes.
QByteArray patched16(QByteArray bytes, qsizetype offset, std::uint16_t value)
{
    // Works on a copy, so the source archive stays usable for other cases. The low byte goes
    // first: 0x0100 is stored as 00 01. At 30 bytes into a central record the field is the
    // extra-data length, so that patch claims 256 bytes the record does not have. At 8 bytes into
    // a local header it is the compression method. The offset is not checked against the size.
    bytes[offset] = static_cast<char>(value & 0xff);
    bytes[offset + 1] = static_cast<char>(value >> 8);
    return bytes;
}

// The offset of the (first) central record in an archive built without a prefix.
qsizetype centralOffset(const QByteArray& zip) { return zip.indexOf(QByteArray("PK\x01\x02", 4)); }

// One row of the refusal table. Both kind and text must match, and the label goes into the failure
// message because the rows run in one loop.
struct Refusal {
    const char* label;
    QByteArray zip;
    Error::FileOperationCase kind;
    QString text;
};

// Gives each test a temporary folder and a way to list the entries of raw ZIP bytes without
// extracting anything.
class ArchiveValidation : public ::testing::Test {
protected:
    // Each call writes to a new name, a-1.zip, a-2.zip and so on, so no case reads or overwrites
    // the file of an earlier one.
    Result<QList<SafeArchiveService::Entry>> check(const QByteArray& zip)
    {
        const QString path = dir.file(QStringLiteral("a-%1.zip").arg(++counter));
        writeFile(path, zip);
        return SafeArchiveService::entries(fileUrl(path));
    }

    // GoogleTest creates a new fixture object for each test, so the folder and the counter are not
    // shared between tests.
    TempDir dir;
    int counter = 0;
};

} // namespace

// Runs through archives that each break a rule about names, modes, extra fields, the end record,
// entry formats, headers, collisions or sizes. Where one change could also trip another check, the
// row sets further fields so that the intended check is the one that answers.
TEST_F(ArchiveValidation, RefusesEveryMalformedShapeWithItsText)
{
    using K = Error::FileOperationCase;
    // Well-formed bases for the cases that damage bytes after building. In twoEntries each local
    // region takes 35 bytes, so "b" starts at 35 and the directory at 70. An "a" that claims 39
    // bytes of data runs from 31 to exactly 70: it covers "b" without reaching into the directory,
    // which leaves the overlap itself as the fault.
    const QByteArray twoEntries = buildZip(archiveOf({file("a", "aaaa"), file("b", "bbbb")}));
    const QByteArray one = buildZip(archiveOf({file("a", "aaaa")}));

    // The overlapping-file shape: "a" declares data running over the whole of "b".
    // "a" header 31 + data 4, then "b" header 31 + data 4.
    const QByteArray overlapping = buildZip(archiveOf(
        {changedEntry(file("a", "aaaa"), [](ZipEntryLayout& e) { e.declaredCompressedSize = 4 + 35; }),
         file("b", "bbbb")}));

    // A ZIP64 end record and its locator between the directory and the end record.
    QByteArray zip64Records = QByteArray("PK\x06\x06", 4) + QByteArray(52, '\0') + QByteArray("PK\x06\x07", 4)
        + QByteArray(16, '\0');

    // The archives are built while this array is initialised, before the first check runs. A new
    // rule needs a row here and, where it has a limit, a row just inside that limit in the
    // accepting test.
    const Refusal cases[] = {
        // Names.
        {"dot-dot", buildZip(archiveOf({file("../x")})), K::invalid, unsafeText},
        {"inner dot-dot", buildZip(archiveOf({file("a/../b")})), K::invalid, unsafeText},
        {"absolute", buildZip(archiveOf({file("/a")})), K::invalid, unsafeText},
        {"backslash", buildZip(archiveOf({file("a\\b")})), K::invalid, unsafeText},
        {"double slash", buildZip(archiveOf({file("a//b")})), K::invalid, unsafeText},
        {"two trailing slashes", buildZip(archiveOf({folder("a/")})), K::invalid, unsafeText},
        {"dot", buildZip(archiveOf({file("./a")})), K::invalid, unsafeText},
        // The archiver strips a drive letter: "C:escaped.txt" would be written as "escaped.txt".
        {"drive prefix", buildZip(archiveOf({file("C:escaped.txt")})), K::invalid, unsafeText},
        {"lower-case drive prefix", buildZip(archiveOf({file("z:/x")})), K::invalid, unsafeText},
        {"nul", buildZip(archiveOf({file(QByteArray("a\0b", 3))})), K::invalid, unsafeText},
        {"root folder", buildZip(archiveOf({folder("")})), K::invalid, unsafeText},
        {"129 components", buildZip(archiveOf({file(components(129))})), K::invalid, unsafeText},
        {"256-byte component", buildZip(archiveOf({file("d/" + QByteArray(256, 'n'))})), K::invalid, unsafeText},
        {"non-UTF-8", buildZip(archiveOf({file("caf\xe9.txt")})), K::unsupported, legacyText},
        // Modes.
        {"symbolic link", buildZip(archiveOf({changedEntry(file("l", "target"), [](ZipEntryLayout& e) {
                                                   // The file type bits of the mode decide here, not
                                                   // the name or the data. A link, a FIFO and a folder
                                                   // mode on a name without a trailing slash all end in
                                                   // the same text.
                                                   e.mode = S_IFLNK | 0777;
                                               })})),
         K::unsupported, linkText},
        {"fifo", buildZip(archiveOf({changedEntry(file("f"), [](ZipEntryLayout& e) { e.mode = S_IFIFO | 0644; })})),
         K::unsupported, linkText},
        {"folder mode without slash",
         buildZip(archiveOf({changedEntry(file("d", ""), [](ZipEntryLayout& e) { e.mode = S_IFDIR | 0755; })})),
         K::unsupported, linkText},
        // Extra fields.
        {"ZIP64 extra", buildZip(archiveOf({changedEntry(file("a"), [](ZipEntryLayout& e) {
                                                 // Identifier 0x0001 marks ZIP64 data, which is
                                                 // refused by its presence, even though the sizes of
                                                 // this entry are ordinary.
                                                 e.centralExtra = extraField(0x0001, QByteArray(8, '\0'));
                                             })})),
         K::unsupported, centralExtraText},
        {"Unix extra", buildZip(archiveOf({changedEntry(file("a"), [](ZipEntryLayout& e) {
                                                // The first field, 0x5455, is one the accepting test
                                                // lets through. The refused one comes second, so a
                                                // scan that stopped after the first field would miss
                                                // it.
                                                e.centralExtra = extraField(0x5455, "12345") + extraField(0x000d);
                                            })})),
         K::unsupported, centralExtraText},
        {"Unicode path extra",
         buildZip(archiveOf({changedEntry(file("a"), [](ZipEntryLayout& e) { e.centralExtra = extraField(0x7075); })})),
         K::unsupported, centralExtraText},
        {"Unix link extra",
         buildZip(archiveOf({changedEntry(file("a"), [](ZipEntryLayout& e) { e.centralExtra = extraField(0x756e); })})),
         K::unsupported, centralExtraText},
        {"local ZIP64 extra",
         buildZip(archiveOf({changedEntry(file("a"), [](ZipEntryLayout& e) { e.localExtra = extraField(0x0001); })})),
         K::unsupported, localExtraText},
        {"central extra overrun",
         buildZip(archiveOf({changedEntry(file("a"), [](ZipEntryLayout& e) { e.centralExtra = "\x55\x54\x09"; })})),
         K::invalid, damagedText},
        {"central extra data overrun", buildZip(archiveOf({changedEntry(file("a"), [](ZipEntryLayout& e) {
                                                               // The field announces five data bytes, but chopping
                                                               // one leaves four, so its length points past the end
                                                               // of the extra data. The case before it is cut even
                                                               // shorter, inside the four-byte identifier and
                                                               // length.
                                                               e.centralExtra = extraField(0x5455, "12345");
                                                               e.centralExtra.chop(1);
                                                           })})),
         K::invalid, damagedText},
        {"local extra overrun", buildZip(archiveOf({changedEntry(file("a"), [](ZipEntryLayout& e) {
                                                        // The same overrun in the local header: two bytes
                                                        // are chopped, so three of the five announced
                                                        // remain. Local extra data is read separately from
                                                        // the central copy and needs its own bounds check.
                                                        e.localExtra = extraField(0x5455, "12345");
                                                        e.localExtra.chop(2);
                                                    })})),
         K::invalid, damagedText},
        // End record.
        {"multi-disk", buildZip(changed(archiveOf({file("a")}), [](ZipLayout& s) { s.thisDisk = 1; })),
         K::unsupported, multipartText},
        {"directory on another disk",
         buildZip(changed(archiveOf({file("a")}), [](ZipLayout& s) { s.directoryDisk = 1; })), K::unsupported,
         multipartText},
        {"records on this disk differ",
         buildZip(changed(archiveOf({file("a")}), [](ZipLayout& s) { s.recordsTotal = 2; })), K::unsupported,
         multipartText},
        {"ZIP64 record count", buildZip(changed(archiveOf({file("a")}), [](ZipLayout& s) {
             // 0xFFFF is the marker that sends a reader to a ZIP64 record for the real count. Both
             // counts carry it, because counts that differ are already refused by the case above
             // with the same text.
             s.recordsHere = 0xFFFF;
             s.recordsTotal = 0xFFFF;
         })),
         K::unsupported, multipartText},
        {"ZIP64 directory size",
         buildZip(changed(archiveOf({file("a")}), [](ZipLayout& s) { s.directorySize = 0xFFFFFFFF; })), K::unsupported,
         multipartText},
        {"ZIP64 directory offset",
         buildZip(changed(archiveOf({file("a")}), [](ZipLayout& s) { s.directoryOffset = 0xFFFFFFFF; })),
         K::unsupported, multipartText},
        {"ZIP64 end records", buildZip(changed(archiveOf({file("a")}), [&](ZipLayout& s) {
             // The ordinary end record holds no marker values here. The two ZIP64 signatures in
             // front of it are what must lead to the refusal.
             s.beforeEndRecord = zip64Records;
         })),
         K::unsupported, multipartText},
        {"prepended data", buildZip(changed(archiveOf({file("a")}), [](ZipLayout& s) { s.prefix = "#!/bin/sh\n"; })),
         K::unsupported, multipartText},
        {"no end record", one.left(one.size() - 1), K::invalid, damagedText},
        {"bytes after the end record", one + "junk", K::invalid, damagedText},
        // Entry formats.
        {"encrypted", buildZip(archiveOf({changedEntry(file("a"), [](ZipEntryLayout& e) { e.flags = 0x0001; })})),
         K::unsupported, formatText},
        {"strong encryption",
         buildZip(archiveOf({changedEntry(file("a"), [](ZipEntryLayout& e) { e.flags = 0x0040; })})), K::unsupported,
         formatText},
        {"masked local header",
         buildZip(archiveOf({changedEntry(file("a"), [](ZipEntryLayout& e) { e.flags = 0x2000; })})), K::unsupported,
         formatText},
        {"method 12", buildZip(archiveOf({changedEntry(file("a"), [](ZipEntryLayout& e) { e.method = 12; })})),
         K::unsupported, formatText},
        {"method 14", buildZip(archiveOf({changedEntry(file("a"), [](ZipEntryLayout& e) { e.method = 14; })})),
         K::unsupported, formatText},
        {"size marker",
         buildZip(archiveOf({changedEntry(file("a"), [](ZipEntryLayout& e) { e.declaredSize = 0xFFFFFFFF; })})),
         K::unsupported, formatText},
        {"compressed size marker", buildZip(archiveOf({changedEntry(file("a"), [](ZipEntryLayout& e) {
                                                           // 0xFFFFFFFF is the ZIP64 marker for a 32-bit field.
                                                           // It has to be recognised before it is used as a
                                                           // length, since otherwise it would be reported as
                                                           // damage and not as an unsupported format.
                                                           e.declaredCompressedSize = 0xFFFFFFFF;
                                                       })})),
         K::unsupported, formatText},
        {"offset marker",
         buildZip(archiveOf({changedEntry(file("a"), [](ZipEntryLayout& e) { e.localOffset = 0xFFFFFFFF; })})),
         K::unsupported, formatText},
        {"empty name", buildZip(archiveOf({file("")})), K::unsupported, formatText},
        {"record beyond the directory", patched16(one, centralOffset(one) + 30, 0x100), K::unsupported, formatText},
        // Directory and local headers.
        {"overlapping local regions", overlapping, K::invalid, damagedText},
        {"local name differs in case",
         buildZip(archiveOf({changedEntry(file("a"), [](ZipEntryLayout& e) { e.localName = "A"; })})), K::invalid,
         damagedText},
        {"local flags differ in bit 3",
         buildZip(archiveOf({changedEntry(file("a"), [](ZipEntryLayout& e) { e.localFlags = 0x0008; })})), K::invalid,
         damagedText},
        {"local method differs", patched16(one, 8, 8), K::invalid, damagedText},
        {"local header out of place",
         buildZip(archiveOf({changedEntry(file("a"), [](ZipEntryLayout& e) { e.localOffset = 3; })})), K::invalid,
         damagedText},
        {"local header inside the directory", buildZip(archiveOf({changedEntry(file("a"), [](ZipEntryLayout& e) {
                                                                      e.localOffset = 35;
                                                                  })})),
         K::invalid, damagedText},
        {"data running into the directory",
         buildZip(archiveOf({changedEntry(file("a", "aaaa"), [](ZipEntryLayout& e) { e.declaredCompressedSize = 5; })})),
         K::invalid, damagedText},
        {"bad central signature",
         [&] {
             // Only the second signature byte of the first central record changes, from 'K' to
             // 'X'. The offset is looked up while the signature is still whole, because the search
             // would not find it afterwards.
             QByteArray z = twoEntries;
             z[centralOffset(z) + 1] = 'X';
             return z;
         }(),
         K::invalid, damagedText},
        {"slack in the directory",
         buildZip(changed(archiveOf({file("a")}), [](ZipLayout& s) { s.afterDirectory = QByteArray(8, '\0'); })),
         K::invalid, damagedText},
        {"fewer records than listed", buildZip(changed(archiveOf({file("a"), file("b")}), [](ZipLayout& s) {
             // The directory holds two records while the end record lists one. Both counts are
             // lowered together, because unequal counts would be refused earlier as a multipart
             // archive and the leftover record would go untested.
             s.recordsHere = 1;
             s.recordsTotal = 1;
         })),
         K::invalid, damagedText},
        // Names that collide.
        {"case-colliding", buildZip(archiveOf({file("Readme.txt"), file("README.TXT")})), K::invalid, collidingText},
        {"NFC and NFD", buildZip(archiveOf({file("caf\xc3\xa9"), file("cafe\xcc\x81")})), K::invalid, collidingText},
        {"same name twice", buildZip(archiveOf({folder("d"), folder("d")})), K::invalid, collidingText},
        {"file and folder on one path", buildZip(archiveOf({file("a"), file("a/b")})), K::invalid, clashText},
        {"file as a deeper ancestor", buildZip(archiveOf({file("x/b/c/d"), file("X/B")})), K::invalid, clashText},
        // Sizes.
        {"ratio rule", buildZip(archiveOf({changedEntry(file("a"), [](ZipEntryLayout& e) {
                                               // One byte above 100 MiB (104857600) for a tiny
                                               // entry. The accepting test uses exactly 100 MiB
                                               // with the same data, so the pair pins the boundary.
                                               e.declaredSize = 104857601;
                                           })})),
         K::unsupported, limitText},
        {"past 20 GiB",
         [] {
             // Each entry declares exactly 100 MiB, which the ratio rule still allows. Together
             // 205 of them make 20500 MiB, above the 20480 MiB in 20 GiB, so only the running
             // total can refuse this archive.
             QList<ZipEntryLayout> entries;
             for (int i = 0; i < 205; ++i)
                 entries.append(changedEntry(file("f" + QByteArray::number(i)),
                                             [](ZipEntryLayout& e) { e.declaredSize = 104857600; }));
             return buildZip(archiveOf(entries));
         }(),
         K::unsupported, limitText},
    };

    // A wrongly accepted archive is recorded and skipped, since it has no error to read. The loop
    // goes on, so one run shows every failing row.
    for (const Refusal& c : cases) {
        const auto result = check(c.zip);
        if (result.ok()) {
            ADD_FAILURE() << c.label << " was accepted";
            continue;
        }
        EXPECT_TRUE(result.error().isFileOperation(c.kind)) << c.label;
        EXPECT_EQ(result.error().text(), c.text) << c.label;
    }
}

// The counterpart of the refusal table: unusual but valid archives, many of them sitting right at
// a limit or close to a refused shape. It guards against checks that become too strict.
TEST_F(ArchiveValidation, AcceptsPlainArchivesAndReportsTheirEntries)
{
    struct Accepted {
        const char* label;
        QByteArray zip;
        // Names are expected in directory order and without the trailing slash of folders. The 20
        // GiB case leaves the list empty because it is compared by count.
        QList<QByteArray> names;
    };
    // A comment holding an end-record signature whose comment length does not reach the end.
    const QByteArray decoy = QByteArray("PK\x05\x06", 4) + QByteArray(16, '\0') + QByteArray("\x05\x00", 2) + "tail";

    // 204 entries of 100 MiB make 20400 MiB, and the last one adds 80 MiB (83886080 bytes) to
    // reach exactly 20480 MiB. The total limit is therefore inclusive.
    QList<ZipEntryLayout> exactlyTwentyGiB;
    for (int i = 0; i < 204; ++i)
        exactlyTwentyGiB.append(changedEntry(file("f" + QByteArray::number(i)),
                                             [](ZipEntryLayout& e) { e.declaredSize = 104857600; }));
    exactlyTwentyGiB.append(changedEntry(file("last"), [](ZipEntryLayout& e) { e.declaredSize = 83886080; }));

    const Accepted cases[] = {
        {"empty", buildZip(ZipLayout{}), {}},
        {"data descriptors",
         buildZip(archiveOf({changedEntry(file("a", "hello"), [](ZipEntryLayout& e) { e.dataDescriptor = true; }),
                             changedEntry(file("b", "world world world"), [](ZipEntryLayout& e) {
                                 // One entry is stored and one deflated, so a trailing data
                                 // descriptor has to be accepted after both kinds of data.
                                 e.dataDescriptor = true;
                                 e.deflate = true;
                             })})),
         {"a", "b"}},
        {"signature in the comment",
         buildZip(changed(archiveOf({file("a")}), [&](ZipLayout& s) { s.comment = decoy; })), {"a"}},
        {"__MACOSX folder",
         buildZip(archiveOf({file("doc.txt"), folder("__MACOSX"), file("__MACOSX/._doc.txt")})),
         {"doc.txt", "__MACOSX", "__MACOSX/._doc.txt"}},
        {"folder beside its file", buildZip(archiveOf({folder("dir"), file("dir/file")})), {"dir", "dir/file"}},
        {"file without its folder's record", buildZip(archiveOf({file("a/b")})), {"a/b"}},
        {"255-byte component and 128 components",
         buildZip(archiveOf({file(QByteArray(255, 'n')), file(components(128))})),
         {QByteArray(255, 'n'), components(128)}},
        {"slash name with a file mode", buildZip(archiveOf({changedEntry(folder("d"), [](ZipEntryLayout& e) {
                                                                // The trailing slash makes this a folder although
                                                                // the mode says regular file. The reverse, a folder
                                                                // mode on a name without a slash, is refused in the
                                                                // other table.
                                                                e.mode = S_IFREG | 0644;
                                                            })})),
         {"d"}},
        {"no mode, UTF-8 flag, harmless extras", buildZip(archiveOf({changedEntry(file("Déjà vu"), [](ZipEntryLayout& e) {
                                                                         // A mode of 0 carries no file type and must not be
                                                                         // taken for a special file. Flag 0x0800 declares the
                                                                         // name as UTF-8, and both extra fields are of kinds
                                                                         // that may stay.
                                                                         e.mode = 0;
                                                                         e.flags = 0x0800;
                                                                         e.centralExtra = extraField(0x5455, "12345");
                                                                         e.localExtra = extraField(0x7875, "123");
                                                                     })})),
         {"Déjà vu"}},
        {"ratio rule boundary", buildZip(archiveOf({changedEntry(file("a"), [](ZipEntryLayout& e) {
                                                        e.declaredSize = 104857600;
                                                    })})),
         {"a"}},
        {"exactly 20 GiB", buildZip(archiveOf(exactlyTwentyGiB)), {}},
    };
    for (const Accepted& c : cases) {
        const auto result = check(c.zip);
        if (!result.ok()) {
            ADD_FAILURE() << c.label << ": " << result.error().text().toStdString();
            continue;
        }
        // Picked out by its label, so renaming that row would send it to the name comparison,
        // where its empty list fails. The count is 204 equal entries plus the last one.
        if (QByteArray(c.label) == "exactly 20 GiB") {
            EXPECT_EQ(result->size(), 205);
            continue;
        }
        QList<QByteArray> names;
        for (const auto& entry : *result)
            names.append(entry.name);
        EXPECT_EQ(names, c.names) << c.label;
    }

    // The table compares names only, so the folder flag and the size are checked here: "12345"
    // must be reported as 5 bytes. The assertion has to stop the test on failure, because the
    // lines after it read the result's value.
    const auto described = check(buildZip(archiveOf({folder("dir"), file("dir/file", "12345")})));
    ASSERT_TRUE(described.ok());
    EXPECT_TRUE(described->at(0).isDirectory);
    EXPECT_EQ(described->at(1).size, 5u);
    EXPECT_FALSE(described->at(1).isDirectory);
}

TEST_F(ArchiveValidation, RefusesWhatIsNotARegularArchiveOfTheRightSize)
{
    // Validating this file first shows that its content is acceptable. The link created below
    // points to it, so the refusal of the link can only come from its being a link.
    const QString valid = dir.file(QStringLiteral("valid.zip"));
    writeFile(valid, buildZip(archiveOf({file("a")})));
    ASSERT_TRUE(SafeArchiveService().validate(fileUrl(valid)).ok());

    const QString small = dir.file(QStringLiteral("small.zip"));
    // A ZIP end record takes at least 22 bytes, so 21 is the largest size that cannot hold one.
    writeFile(small, QByteArray(21, 'x'));
    const QString link = dir.file(QStringLiteral("link.zip"));
    ASSERT_EQ(symlink(valid.toUtf8().constData(), link.toUtf8().constData()), 0);
    const QString folderPath = dir.file(QStringLiteral("folder.zip"));
    makeDir(folderPath);
    // Sparse files: the size is what is checked, nothing of them is read but the tail.
    const auto sparse = [&](const QString& name, off_t size) {
        // GoogleTest's ASSERT macros return without a value and cannot be used in a lambda that
        // returns the path, hence EXPECT here. ftruncate sets the length without writing data, so
        // the files take up almost no disk space.
        const QString path = dir.file(name);
        const int fd = ::open(path.toUtf8().constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(ftruncate(fd, size), 0);
        ::close(fd);
        return path;
    };
    // 2 GiB is 2147483648 bytes. This file is one byte over and the next is exactly at the limit,
    // so they fall on either side of the size check.
    const QString large = sparse(QStringLiteral("large.zip"), 2147483649LL);
    const QString limit = sparse(QStringLiteral("limit.zip"), 2147483648LL);

    // Too small, a link, a folder and too large share one error kind and one text, so the path in
    // the message is what identifies a failing case.
    for (const QString& path : {small, link, folderPath, large}) {
        const Status status = SafeArchiveService().validate(fileUrl(path));
        ASSERT_FALSE(status.ok()) << path.toStdString();
        EXPECT_TRUE(status.error().isFileOperation(Error::FileOperationCase::unsupported));
        EXPECT_EQ(status.error().text(), sizeText) << path.toStdString();
    }
    // Exactly 2 GiB passes the size check and fails later: no end record in its zeros.
    EXPECT_EQ(SafeArchiveService().validate(fileUrl(limit)).error().text(), damagedText);

    // A path that does not exist is reported as the system error ENOENT together with the path,
    // and not with the size text used for files of the wrong kind.
    const Status missing = SafeArchiveService().validate(fileUrl(dir.file(QStringLiteral("missing.zip"))));
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().isPosix(ENOENT));
    EXPECT_EQ(missing.error().path(), dir.file(QStringLiteral("missing.zip")));
}

// The archive is valid and the flag is set before the call, so cancellation is the only reason for
// validation to fail. It must also be reported as cancelled, not as damage.
TEST_F(ArchiveValidation, StopsWhenCancelled)
{
    const QString path = dir.file(QStringLiteral("a.zip"));
    writeFile(path, buildZip(archiveOf({file("a")})));
    CancellationFlag flag;
    flag.cancel();
    const Status status = SafeArchiveService().validate(fileUrl(path), flag);
    ASSERT_FALSE(status.ok());
    EXPECT_TRUE(status.error().isCancelled());
}

TEST_F(ArchiveValidation, ArchivesWrittenByTheArchiverPass)
{
    // What the archiver itself writes (time and owner extras, data descriptors) is plain.
    makeDir(dir.file(QStringLiteral("src/inner")));
    writeFile(dir.file(QStringLiteral("src/inner/one.txt")), QByteArray(10000, 'a'));
    writeFile(dir.file(QStringLiteral("src/two")), "2");
    // Changing into the folder first keeps the entry names relative, as "src/..."; an absolute
    // name would be refused. The output lies beside src, so the archive does not include itself.
    // The test needs bsdtar at this path.
    const QByteArray command = "cd '" + dir.path().toUtf8() + "' && /usr/bin/bsdtar -c --format zip -f out.zip src";
    // The shell returns 0 only if both the folder change and bsdtar succeed, so a missing archiver
    // stops the test here and is not mistaken for a validation error.
    ASSERT_EQ(system(command.constData()), 0);
    const auto result = SafeArchiveService::entries(fileUrl(dir.file(QStringLiteral("out.zip"))));
    ASSERT_TRUE(result.ok()) << result.error().text().toStdString();
    // Folders count as entries too: src, src/inner, src/inner/one.txt and src/two.
    EXPECT_EQ(result->size(), 4);
}
