/*
 * Pins the byte stream behind a content digest by computing it in three ways: sha256sum over a
 * hand-built stream, DuplicateScanner over a file on disk, and ContentIdentityStream fed in
 * blocks. The stream class is called in a fixed order: start() with the data length, data(),
 * startFork() with the fork length, fork() if there is one, finish(). A digest comes out only if
 * the bytes fed match both lengths.
 */
#include "space/ContentIdentityStream.h"
#include "space/DuplicateScanner.h"

#include "SpaceTestSupport.h"
#include "listing/DirectoryService.h"

#include <QProcess>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace dozi;
using dozi::test::TempDir;

namespace {

// Fills from the last byte backwards, so 3 becomes seven zero bytes followed by a 3.
QByteArray bigEndian(quint64 value)
{
    QByteArray bytes(8, '\0');
    for (int i = 7; i >= 0; --i, value >>= 8)
        bytes[i] = char(value & 0xff);
    return bytes;
}

// The digest's documented byte stream for data without a resource fork, hashed by sha256sum.
QString documentedDigest(const TempDir& dir, const QByteArray& data)
{
    // The lengths 33 and 14 are given because the literals contain zero bytes, at which a plain
    // conversion would stop.
    const QByteArray stream = QByteArray("Dozi.ContentIdentity.v1\0DataFork\0", 33) + bigEndian(quint64(data.size())) +
                              data + QByteArray("\0ResourceFork\0", 14) + bigEndian(0);
    test::writeFile(dir.file("stream.bin"), stream);
    QProcess process;
    process.start(QStringLiteral("sha256sum"), {dir.file("stream.bin")});
    EXPECT_TRUE(process.waitForFinished());
    // sha256sum prints 64 hex digits and then the file name.
    return QString::fromLatin1(process.readAllStandardOutput().left(64));
}

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(generator.bounded(256));
    return bytes;
}

QString streamDigest(const QByteArray& data, qsizetype block)
{
    ContentIdentityStream stream;
    stream.start(quint64(data.size()));
    // The last block may be shorter: 2621440 bytes in blocks of 1048576 give two full ones and one
    // of 524288.
    for (qsizetype at = 0; at < data.size(); at += block)
        stream.data(QByteArrayView(data).sliced(at, std::min(block, data.size() - at)));
    stream.startFork(0);
    // A refused stream becomes an empty string, which cannot equal a digest of 64 digits.
    return stream.finish().value_or(QString());
}

} // namespace

TEST(ContentIdentity, ScannerDigestIsTheDocumentedStream)
{
    TempDir dir;
    for (const qsizetype size : {qsizetype(0), qsizetype(3), qsizetype(2621440)}) {
        SCOPED_TRACE(size);
        const QByteArray data = randomBytes(size, quint32(size) + 1);
        test::writeFile(dir.file("file"), data);
        const QString expected = documentedDigest(dir, data);
        // Stops here if sha256sum gave no digest, before the scanner is blamed for a mismatch.
        ASSERT_EQ(expected.size(), 64);
        const Result<FileEntry> entry = DirectoryService::entry(dir.url("file"));
        ASSERT_TRUE(entry.ok());
        const Result<bool> verified = DuplicateScanner().verify(*entry, expected);
        ASSERT_TRUE(verified.ok()) << verified.error().text().toStdString();
        EXPECT_TRUE(*verified);
        EXPECT_EQ(streamDigest(data, 1048576), expected);
    }
}

TEST(ContentIdentity, AnyBlockSizeGivesTheSameDigest)
{
    const QByteArray data = randomBytes(2621440, 7);
    const QString whole = streamDigest(data, data.size());
    for (const qsizetype block : {qsizetype(1), qsizetype(65536), qsizetype(1048576)})
        EXPECT_EQ(streamDigest(data, block), whole) << block;
}

TEST(ContentIdentity, BytesThatDifferFromADeclaredLengthAreRefused)
{
    // One byte too few and one too many around the declared 10, first in the data and then in the
    // fork.
    for (const qsizetype fed : {qsizetype(9), qsizetype(11)}) {
        ContentIdentityStream data;
        data.start(10);
        data.data(QByteArray(fed, 'x'));
        data.startFork(0);
        EXPECT_FALSE(data.finish().has_value()) << "data " << fed;

        ContentIdentityStream fork;
        fork.start(0);
        fork.startFork(10);
        fork.fork(QByteArray(fed, 'x'));
        EXPECT_FALSE(fork.finish().has_value()) << "fork " << fed;
    }
    ContentIdentityStream exact;
    exact.start(10);
    exact.data(QByteArray(10, 'x'));
    exact.startFork(10);
    exact.fork(QByteArray(10, 'y'));
    EXPECT_TRUE(exact.finish().has_value());
}
