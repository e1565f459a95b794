/*
 * Checks two permission cases of archive extraction that matter only when the process is bound by
 * permission bits, which is why both tests skip under root. The first puts a shell script in the
 * archiver's place and leaves a closed folder in staging. The second runs a real compress and
 * extract over read-only items. Each works in its own temporary folder and judges the returned
 * status, and the second also looks at the extracted items on disk.
 */
#include "ArchiveTestSupport.h"
#include "ZipWriter.h"

#include "archive/SafeArchiveService.h"
#include "common/FileUrl.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>

using namespace dozi;
using namespace dozi::test;

// A folder in the extracted tree that cannot be read hides what is in it: the extraction fails
// instead of passing what it could not see.
TEST(ArchiveExtractionUnprivileged, UnreadableExtractedFolderFails)
{
    DOZI_SKIP_IF_ROOT();
    TempDir dir;
    ZipLayout layout;
    ZipEntryLayout entry;
    entry.name = "a";
    entry.data = "x";
    layout.entries = {entry};
    const QString zip = dir.file(QStringLiteral("a.zip"));
    writeFile(zip, buildZip(layout));
    // The script writes the listed entry "a" with its one byte, so the closed folder is what sets
    // this tree apart. Mode 0 has to come last, because the link could not be created in the
    // folder afterwards.
    const QString script = fakeArchiver(dir, QStringLiteral("hider"),
                                        "printf x > \"$last/a\"; mkdir \"$last/closed\"; "
                                        "ln -s /etc/passwd \"$last/closed/link\"; chmod 0 \"$last/closed\"");
    const QString staging = dir.file(QStringLiteral("staging"));
    const Status status = SafeArchiveService(script.toUtf8()).extract(fileUrl(zip), fileUrl(staging));
    ASSERT_FALSE(status.ok());
    EXPECT_TRUE(status.error().isFileOperation(Error::FileOperationCase::unavailable));
    EXPECT_EQ(status.error().text(), QStringLiteral("The extracted folder could not be inspected."));
}

// Extracted items without write permission still get the archive's attribute, and keep their mode.
TEST(ArchiveExtractionUnprivileged, ReadOnlyItemsAreMarkedAndKeepTheirMode)
{
    DOZI_SKIP_IF_ROOT();
    TempDir dir;
    const QString tree = dir.file(QStringLiteral("tree"));
    makeDir(tree + QStringLiteral("/locked"));
    // Written while the folder is still writable; under mode 0555 the file could not be created.
    writeFile(tree + QStringLiteral("/locked/ro"), "read only");
    chmod((tree + QStringLiteral("/locked/ro")).toUtf8().constData(), 0444);
    chmod((tree + QStringLiteral("/locked")).toUtf8().constData(), 0555);
    const SafeArchiveService service;
    const QString zip = dir.file(QStringLiteral("t.zip"));
    ASSERT_TRUE(service.compress(fileUrl(tree), fileUrl(zip)).ok());
    const QByteArray value = "https://example.org/t.zip";
    ASSERT_EQ(lsetxattr(zip.toUtf8().constData(), "user.xdg.origin.url", value.constData(), value.size(), 0), 0);
    const QString staging = dir.file(QStringLiteral("staging"));
    const Status status = service.extract(fileUrl(zip), fileUrl(staging));
    ASSERT_TRUE(status.ok()) << status.error().text().toStdString();
    for (const char* item : {"/tree/locked", "/tree/locked/ro"}) {
        const QByteArray path = (staging + QLatin1String(item)).toUtf8();
        char buffer[256];
        // A failed read gives -1. The clamp turns that into an empty array and so a plain
        // mismatch, where a negative length would make QByteArray search the unfilled buffer for a
        // terminator.
        const ssize_t got = lgetxattr(path.constData(), "user.xdg.origin.url", buffer, sizeof buffer);
        EXPECT_EQ(QByteArray(buffer, std::max<ssize_t>(got, 0)), value) << item;
        struct stat st {};
        ASSERT_EQ(lstat(path.constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0222, 0u) << item;
    }
}
