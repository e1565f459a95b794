#include "ArchiveTestSupport.h"
#include "ZipWriter.h"

#include "archive/SafeArchiveService.h"
#include "common/FileUrl.h"
#include "platform/ExtendedAttributes.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSet>

#include <map>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace dozi;
using namespace dozi::test;

namespace {

const char* const origin = "user.xdg.origin.url";
const QByteArray originValue = "https://example.org/downloads/archive.zip";

QByteArray bytes(const QString& path) { return path.toUtf8(); }

QByteArray attributeOf(const QString& path)
{
    char buffer[4096];
    const ssize_t got = lgetxattr(bytes(path).constData(), origin, buffer, sizeof buffer);
    return got < 0 ? QByteArray() : QByteArray(buffer, got);
}

struct stat statusOf(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(lstat(bytes(path).constData(), &st), 0) << path.toStdString();
    return st;
}

// Every path below `root` (relative), found by a plain recursive listing.
QStringList treeOf(const QString& root)
{
    QStringList found;
    QDir dir(root);
    for (const QString& name :
         dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        found.append(name);
        const QString path = root + QLatin1Char('/') + name;
        if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink()) {
            for (const QString& inner : treeOf(path))
                found.append(name + QLatin1Char('/') + inner);
        }
    }
    return found;
}

QString writeZip(const TempDir& dir, const QString& name, QList<ZipEntryLayout> entries)
{
    ZipLayout layout;
    layout.entries = std::move(entries);
    const QString path = dir.file(name);
    writeFile(path, buildZip(layout));
    return path;
}

QStringList runFolderLeftovers()
{
    return QDir(QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR")))
        .entryList({QStringLiteral("dozi-archive-*")}, QDir::AllEntries | QDir::Hidden);
}

} // namespace

TEST(ArchiveRoundTrip, KeepsAwkwardNamesModesAndQuarantine)
{
    TempDir dir;
    const QString tree = dir.file(QStringLiteral("tree"));
    makeDir(tree + QStringLiteral("/-C"));
    makeDir(tree + QStringLiteral("/empty"));
    makeDir(tree + QStringLiteral("/sub/deep"));
    const QList<std::pair<QString, QByteArray>> files{
        {QStringLiteral("-C/etc"), "not the system's"},
        {QStringLiteral("-Cname"), "dash"},
        {QStringLiteral("@x.zip"), "at"},
        {QStringLiteral("a b"), "space"},
        {QStringLiteral("--use-compress-program=x"), "option"},
        {QStringLiteral("ro.txt"), "read only"},
        {QStringLiteral("sub/deep/file"), QByteArray(300000, 'z')},
    };
    for (const auto& [name, contents] : files)
        writeFile(tree + QLatin1Char('/') + name, contents);
    ASSERT_EQ(chmod(bytes(tree + QStringLiteral("/ro.txt")).constData(), 0444), 0);

    const SafeArchiveService service;
    const QString zip = dir.file(QStringLiteral("out.zip"));
    const Status packed = service.compress(fileUrl(tree), fileUrl(zip));
    ASSERT_TRUE(packed.ok()) << packed.error().text().toStdString();
    const auto listed = SafeArchiveService::entries(fileUrl(zip));
    ASSERT_TRUE(listed.ok()) << listed.error().text().toStdString();
    QSet<QByteArray> names;
    for (const auto& entry : *listed)
        names.insert(entry.name);
    for (const char* expected : {"tree", "tree/-C", "tree/-C/etc", "tree/-Cname", "tree/@x.zip", "tree/a b",
                                 "tree/--use-compress-program=x", "tree/ro.txt", "tree/empty", "tree/sub/deep/file"})
        EXPECT_TRUE(names.contains(expected)) << expected;

    ASSERT_EQ(lsetxattr(bytes(zip).constData(), origin, originValue.constData(), originValue.size(), 0), 0);
    const QString staging = dir.file(QStringLiteral(".dozi-staging"));
    const Status extracted = service.extract(fileUrl(zip), fileUrl(staging));
    ASSERT_TRUE(extracted.ok()) << extracted.error().text().toStdString();

    for (const auto& [name, contents] : files)
        EXPECT_EQ(readFile(staging + QStringLiteral("/tree/") + name), contents) << name.toStdString();
    EXPECT_TRUE(S_ISDIR(statusOf(staging + QStringLiteral("/tree/empty")).st_mode));
    EXPECT_EQ(statusOf(staging + QStringLiteral("/tree/ro.txt")).st_mode & 0222, 0u);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(statusOf(staging).st_mode & 07777, 0777u & ~mask) << "the top folder gets a new folder's mode";
    EXPECT_EQ(attributeOf(staging), originValue);
    const QStringList produced = treeOf(staging);
    EXPECT_EQ(produced.size(), 12);
    for (const QString& item : produced)
        EXPECT_EQ(attributeOf(staging + QLatin1Char('/') + item), originValue) << item.toStdString();

    // A single file is packed under its own name.
    const QString single = dir.file(QStringLiteral("single.zip"));
    ASSERT_TRUE(service.compress(fileUrl(tree + QStringLiteral("/@x.zip")), fileUrl(single)).ok());
    const auto singleEntries = SafeArchiveService::entries(fileUrl(single));
    ASSERT_TRUE(singleEntries.ok());
    ASSERT_EQ(singleEntries->size(), 1);
    EXPECT_EQ(singleEntries->at(0).name, QByteArray("@x.zip"));

    EXPECT_TRUE(runFolderLeftovers().isEmpty()) << runFolderLeftovers().join(QLatin1Char(' ')).toStdString();
}

TEST(ArchiveRoundTrip, EmptyArchiveAndMacMetadataFolders)
{
    TempDir dir;
    const SafeArchiveService service;
    const QString empty = dir.file(QStringLiteral("empty.zip"));
    writeFile(empty, buildZip(ZipLayout{}));
    ASSERT_TRUE(service.extract(fileUrl(empty), dir.url(QStringLiteral("s1"))).ok());
    EXPECT_TRUE(treeOf(dir.file(QStringLiteral("s1"))).isEmpty());
    // No attribute on the archive: nothing is applied.
    EXPECT_TRUE(attributeOf(dir.file(QStringLiteral("s1"))).isEmpty());

    // Only the top-level "__MACOSX" is left out; one deeper in the tree is an ordinary folder.
    const QString mac = writeZip(dir, QStringLiteral("mac.zip"),
                                 {file("doc.txt", "doc"), folder("__MACOSX"), file("__MACOSX/._doc.txt", "rsrc"),
                                  folder("a"), folder("a/__MACOSX"), file("a/__MACOSX/kept", "kept")});
    const Status status = service.extract(fileUrl(mac), dir.url(QStringLiteral("s2")));
    ASSERT_TRUE(status.ok()) << status.error().text().toStdString();
    EXPECT_EQ(treeOf(dir.file(QStringLiteral("s2"))),
              (QStringList{QStringLiteral("a"), QStringLiteral("a/__MACOSX"), QStringLiteral("a/__MACOSX/kept"),
                           QStringLiteral("doc.txt")}));
}

TEST(ArchiveRoundTrip, OccupiedDestinationsAreRefused)
{
    TempDir dir;
    const SafeArchiveService service;
    writeFile(dir.file(QStringLiteral("src")), "x");
    ASSERT_EQ(symlink("/nonexistent", bytes(dir.file(QStringLiteral("dangling"))).constData()), 0);
    const Status packed = service.compress(dir.url(QStringLiteral("src")), dir.url(QStringLiteral("dangling")));
    ASSERT_FALSE(packed.ok());
    EXPECT_TRUE(packed.error().isFileOperation(Error::FileOperationCase::collision));
    EXPECT_EQ(packed.error().text(), QStringLiteral("The ZIP staging path is occupied."));

    const QString zip = writeZip(dir, QStringLiteral("a.zip"), {file("a")});
    makeDir(dir.file(QStringLiteral("staging")));
    const Status extracted = service.extract(fileUrl(zip), dir.url(QStringLiteral("staging")));
    ASSERT_FALSE(extracted.ok());
    EXPECT_TRUE(extracted.error().isFileOperation(Error::FileOperationCase::collision));
    EXPECT_EQ(extracted.error().text(), QStringLiteral("The extraction staging folder is occupied."));
    EXPECT_TRUE(treeOf(dir.file(QStringLiteral("staging"))).isEmpty());

    // A source that is gone: its lstat error, with its path.
    const Status missing = service.compress(dir.url(QStringLiteral("gone")), dir.url(QStringLiteral("b.zip")));
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().isPosix(ENOENT));
    EXPECT_EQ(missing.error().path(), dir.file(QStringLiteral("gone")));
}

TEST(ArchiveRoundTrip, ArchiverGetsFixedArgumentsAndEnvironment)
{
    TempDir dir;
    const QString out = dir.file(QStringLiteral("seen"));
    makeDir(out);
    // Records what it was given; when extracting, leaves the one verified entry behind.
    const QString script = fakeArchiver(
        dir, QStringLiteral("recorder"),
        "printf '%s\\n' \"$@\" > '" + bytes(out) + "/args'\"$1\"\n"
        "env > '" + bytes(out) + "/env'\n"
        "if [ \"$1\" = -c ]; then cp \"$9\" '" + bytes(out) + "/list'; : > \"$5\"; else head -c 4096 /dev/zero > \"$last/a\"; fi\n"
        "exit 0");
    const SafeArchiveService service(bytes(script));
    writeFile(dir.file(QStringLiteral("-C")), "x");
    ASSERT_TRUE(service.compress(dir.url(QStringLiteral("-C")), dir.url(QStringLiteral("p.zip"))).ok());
    const QList<QByteArray> compressArgs = readFile(out + QStringLiteral("/args-c")).split('\n');
    ASSERT_GE(compressArgs.size(), 10);
    EXPECT_EQ(compressArgs.mid(0, 8), (QList<QByteArray>{"-c", "--format", "zip", "-f",
                                                         bytes(dir.file(QStringLiteral("p.zip"))), "-C",
                                                         bytes(dir.path()), "-T"}));
    EXPECT_TRUE(compressArgs[8].startsWith(qgetenv("XDG_RUNTIME_DIR") + "/dozi-archive-"));
    EXPECT_EQ(compressArgs[9], QByteArray("--null"));
    EXPECT_EQ(readFile(out + QStringLiteral("/list")), QByteArray("-C\0", 3));

    QList<QByteArray> environment = readFile(out + QStringLiteral("/env")).split('\n');
    environment.removeAll(QByteArray());
    environment.removeIf([](const QByteArray& line) { return line.startsWith("PWD=") || line.startsWith("SHLVL=")
                                                             || line.startsWith("_="); });
    std::sort(environment.begin(), environment.end());
    EXPECT_EQ(environment, (QList<QByteArray>{"LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin"}));

    // The child may write no file past the largest entry: its records stay below that.
    const QString zip = writeZip(dir, QStringLiteral("a.zip"), {file("a", QByteArray(4096, '\0'))});
    const QString staging = dir.file(QStringLiteral("staging"));
    const Status extracted = service.extract(fileUrl(zip), fileUrl(staging));
    ASSERT_TRUE(extracted.ok()) << extracted.error().text().toStdString();
    QList<QByteArray> extractArgs = readFile(out + QStringLiteral("/args-x")).split('\n');
    extractArgs.removeAll(QByteArray());
    EXPECT_EQ(extractArgs, (QList<QByteArray>{"-x", "--no-same-owner", "--no-same-permissions", "--no-acls",
                                              "--no-xattrs", "--no-fflags", "-k", "--exclude", "^__MACOSX", "-f",
                                              bytes(zip), "-C", bytes(staging)}));
    EXPECT_TRUE(runFolderLeftovers().isEmpty());
}

namespace {

std::uint16_t le16At(const QByteArray& data, qsizetype at)
{
    return std::uint16_t(uchar(data[at]) | (uchar(data[at + 1]) << 8));
}

std::uint32_t le32At(const QByteArray& data, qsizetype at) { return le16At(data, at) | (std::uint32_t(le16At(data, at + 2)) << 16); }

// Each entry's name with its central and local flags, from an archive with no comment whose
// end record holds the directory's real place.
std::map<QByteArray, std::pair<std::uint16_t, std::uint16_t>> flagsOf(const QByteArray& zip)
{
    std::map<QByteArray, std::pair<std::uint16_t, std::uint16_t>> flags;
    const qsizetype end = zip.size() - 22;
    qsizetype at = le32At(zip, end + 16);
    for (int index = 0; index < le16At(zip, end + 10); ++index) {
        const std::uint16_t nameLength = le16At(zip, at + 28);
        const QByteArray name = zip.mid(at + 46, nameLength);
        flags[name] = {le16At(zip, at + 8), le16At(zip, le32At(zip, at + 42) + 6)};
        at += 46 + nameLength + le16At(zip, at + 30) + le16At(zip, at + 32);
    }
    return flags;
}

QByteArray le64Bytes(std::uint64_t value)
{
    QByteArray out;
    for (int i = 0; i < 8; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
    return out;
}

constexpr std::uint16_t utf8Flag = 0x0800;

// Files by their bytes: names that are not UTF-8 have no QString form that opens them.
void putAt(const QByteArray& path, const QByteArray& contents)
{
    const int fd = ::open(path.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << displayPath(path).toStdString();
    EXPECT_EQ(::write(fd, contents.constData(), size_t(contents.size())), ssize_t(contents.size()));
    ::close(fd);
}

QByteArray contentsAt(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "<missing>";
    QByteArray all(4096, '\0');
    const ssize_t got = ::read(fd, all.data(), size_t(all.size()));
    ::close(fd);
    all.resize(got < 0 ? 0 : got);
    return all;
}

} // namespace

// A name that is not UTF-8 is stored with its bytes as they are and without the UTF-8 mark,
// which the real archiver reads back exactly; every other name keeps its mark. Dozi's own
// extraction still refuses such an archive.
TEST(ArchiveRoundTrip, NamesThatAreNotUtf8KeepTheirBytes)
{
    TempDir dir;
    const QByteArray tree = bytes(dir.file(QStringLiteral("tree")));
    for (const QByteArray& folder : {tree, tree + "/caf\xe9-\xff", tree + "/caf\xc3\xa9"})
        ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    const QList<std::pair<QByteArray, QByteArray>> files{
        {"caf\xe9-\xff/n\xe9.txt", "stray"}, {"caf\xc3\xa9/x.txt", "composed"}, {"plain.txt", "plain"}};
    for (const auto& [name, contents] : files)
        putAt(tree + '/' + name, contents);
    const QString zip = dir.file(QStringLiteral("out.zip"));
    const Status packed = SafeArchiveService().compress(fileUrlFromBytes(tree), fileUrl(zip));
    ASSERT_TRUE(packed.ok()) << packed.error().text().toStdString();

    const auto flags = flagsOf(readFile(zip));
    const std::map<QByteArray, bool> marked{{"tree/", false},
                                            {"tree/caf\xe9-\xff/", false},
                                            {"tree/caf\xe9-\xff/n\xe9.txt", false},
                                            {"tree/caf\xc3\xa9/", true},
                                            {"tree/caf\xc3\xa9/x.txt", true},
                                            {"tree/plain.txt", false}};
    ASSERT_EQ(flags.size(), marked.size());
    for (const auto& [name, utf8] : marked) {
        SCOPED_TRACE(displayPath(name).toStdString());
        ASSERT_TRUE(flags.contains(name));
        EXPECT_EQ((flags.at(name).first & utf8Flag) != 0, utf8);
        EXPECT_EQ(flags.at(name).first, flags.at(name).second) << "the entry's own header agrees";
    }

    const QString out = dir.file(QStringLiteral("out"));
    makeDir(out);
    QProcess bsdtar;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    bsdtar.setProcessEnvironment(environment);
    bsdtar.start(QStringLiteral("/usr/bin/bsdtar"), {QStringLiteral("-x"), QStringLiteral("-f"), zip, QStringLiteral("-C"), out});
    ASSERT_TRUE(bsdtar.waitForFinished());
    EXPECT_EQ(bsdtar.exitCode(), 0) << bsdtar.readAllStandardError().toStdString();
    for (const auto& [name, contents] : files)
        EXPECT_EQ(contentsAt(bytes(out) + "/tree/" + name), contents) << displayPath(name).toStdString();

    const Status extracted = SafeArchiveService().extract(fileUrl(zip), dir.url(QStringLiteral("staging")));
    ASSERT_FALSE(extracted.ok());
    EXPECT_TRUE(extracted.error().text().startsWith(QStringLiteral("This ZIP uses legacy filename encoding.")));
}

// The same for an archive whose directory is found through ZIP64 records and whose entry
// offsets live in ZIP64 extra fields, as the archiver writes past 4 GiB.
TEST(ArchiveRoundTrip, NamesThatAreNotUtf8InAZip64Directory)
{
    TempDir dir;
    QList<ZipEntryLayout> entries{file("caf\xe9.txt", "stray"), file("caf\xc3\xa9.txt", "composed")};
    for (ZipEntryLayout& entry : entries)
        entry.flags = utf8Flag;
    ZipLayout layout;
    layout.entries = entries;
    const QByteArray plain = buildZip(layout);
    const qsizetype end = plain.size() - 22;
    const std::uint32_t directorySize = le32At(plain, end + 12);
    const std::uint32_t directoryOffset = le32At(plain, end + 16);

    // Offsets moved into ZIP64 extra fields; each central record grows by 12 bytes.
    std::uint64_t localOffset = 0;
    for (ZipEntryLayout& entry : layout.entries) {
        entry.localOffset = 0xFFFFFFFFu;
        entry.centralExtra = extraField(0x0001, le64Bytes(localOffset));
        localOffset += 30 + entry.name.size() + entry.data.size();
    }
    const std::uint64_t zip64Size = directorySize + 2 * 12;
    QByteArray zip64End = QByteArray("PK\x06\x06", 4) + le64Bytes(44) + QByteArray("\x2d\0\x2d\0", 4)
        + QByteArray(8, '\0') + le64Bytes(2) + le64Bytes(2) + le64Bytes(zip64Size) + le64Bytes(directoryOffset);
    const QByteArray locator = QByteArray("PK\x06\x07", 4) + QByteArray(4, '\0')
        + le64Bytes(directoryOffset + zip64Size) + QByteArray("\x01\0\0\0", 4);
    layout.beforeEndRecord = zip64End + locator;
    layout.recordsHere = layout.recordsTotal = 0xFFFF;
    layout.directorySize = layout.directoryOffset = 0xFFFFFFFFu;
    const QString prepared = dir.file(QStringLiteral("prepared.zip"));
    writeFile(prepared, buildZip(layout));

    const QString archiver = fakeArchiver(dir, QStringLiteral("archiver"), "cp '" + bytes(prepared) + "' \"$5\"");
    writeFile(dir.file(QStringLiteral("source")), "x");
    const QString zip = dir.file(QStringLiteral("out.zip"));
    const Status packed = SafeArchiveService(bytes(archiver)).compress(dir.url(QStringLiteral("source")), fileUrl(zip));
    ASSERT_TRUE(packed.ok()) << packed.error().text().toStdString();
    const QByteArray written = readFile(zip);
    ASSERT_EQ(written.size(), readFile(prepared).size());
    // The records sit where they sat in the plain layout, 12 bytes further per earlier record.
    qsizetype central = directoryOffset;
    std::uint64_t local = 0;
    for (const ZipEntryLayout& entry : entries) {
        const bool utf8 = isValidUtf8(entry.name);
        SCOPED_TRACE(displayPath(entry.name).toStdString());
        EXPECT_EQ((le16At(written, central + 8) & utf8Flag) != 0, utf8);
        EXPECT_EQ((le16At(written, qsizetype(local) + 6) & utf8Flag) != 0, utf8);
        central += 46 + entry.name.size() + 12;
        local += 30 + entry.name.size() + entry.data.size();
    }
}

TEST(ArchiveExtraction, LyingSizesStopAtTheLimitInsideStaging)
{
    TempDir dir;
    // Declares 10 bytes; inflates to 10 MB.
    ZipEntryLayout big = file("big", QByteArray(10 * 1000 * 1000, '\0'));
    big.deflate = true;
    big.declaredSize = 10;
    const QString zip = writeZip(dir, QStringLiteral("lie.zip"), {file("small", "0123456789"), big});
    ASSERT_TRUE(SafeArchiveService().validate(fileUrl(zip)).ok());

    const QString staging = dir.file(QStringLiteral("staging"));
    const Status status = SafeArchiveService().extract(fileUrl(zip), fileUrl(staging));
    ASSERT_FALSE(status.ok());
    EXPECT_TRUE(status.error().isFileOperation(Error::FileOperationCase::unavailable)
                || status.error().isFileOperation(Error::FileOperationCase::unsupported))
        << status.error().text().toStdString();
    EXPECT_LE(statusOf(staging + QStringLiteral("/big")).st_size, 10);
    EXPECT_EQ(treeOf(dir.path()), (QStringList{QStringLiteral("lie.zip"), QStringLiteral("staging"),
                                               QStringLiteral("staging/big"), QStringLiteral("staging/small")}));

    // An archiver that ignores the declared sizes is stopped by the file-size limit.
    const QString writer = fakeArchiver(dir, QStringLiteral("inflater"),
                                        "exec head -c 5000000 /dev/zero > \"$last/big\"");
    const QString staging2 = dir.file(QStringLiteral("staging2"));
    const Status limited = SafeArchiveService(bytes(writer)).extract(fileUrl(zip), fileUrl(staging2));
    ASSERT_FALSE(limited.ok());
    EXPECT_TRUE(limited.error().isFileOperation(Error::FileOperationCase::unsupported));
    EXPECT_EQ(limited.error().text(), QStringLiteral("The extracted archive exceeded Dozi's safety limits."));
    EXPECT_LE(statusOf(staging2 + QStringLiteral("/big")).st_size, 10);
}

TEST(ArchiveExtraction, ArchiverIsEndedPastTheExpandedSizeLimit)
{
    TempDir dir;
    // One entry declares 4,000,000,000 bytes (1000 times its stored size, within the ratio
    // rule), so each file may grow to that; together six such files pass 20 GiB. Sparse files
    // stand for what a lying archive would write.
    ZipEntryLayout large = file("large", QByteArray(4000000, 'a'));
    large.declaredSize = 4000000000U;
    const QString zip = writeZip(dir, QStringLiteral("a.zip"), {large});
    const QString script = fakeArchiver(
        dir, QStringLiteral("sparse"),
        "for i in 1 2 3 4 5 6; do truncate -s 4000000000 \"$last/f$i\"; done\n"
        "sleep 30\n"
        "touch \"$last/finished\"");
    const QString staging = dir.file(QStringLiteral("staging"));
    const Status status = SafeArchiveService(bytes(script)).extract(fileUrl(zip), fileUrl(staging));
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().text(), QStringLiteral("The extracted archive exceeded Dozi's safety limits."));
    // Ended while it ran, not found afterwards.
    EXPECT_FALSE(QFileInfo::exists(staging + QStringLiteral("/finished")));
}

TEST(ArchiveExtraction, WalkRefusesLinksAndSpecialFiles)
{
    TempDir dir;
    const QString zip = writeZip(dir, QStringLiteral("a.zip"), {file("a")});
    const struct {
        const char* label;
        QByteArray body;
    } cases[] = {
        {"symbolic link", "printf x > \"$last/a\"; ln -s /etc/passwd \"$last/link\""},
        {"link to a folder", "printf x > \"$last/a\"; mkdir \"$last/d\"; ln -s / \"$last/d/root\""},
        {"hard link", "printf x > \"$last/a\"; printf y > \"$last/f\"; ln \"$last/f\" \"$last/g\""},
        {"hard link to a verified entry", "printf x > \"$last/a\"; ln \"$last/a\" \"$last/other\""},
        {"fifo", "printf x > \"$last/a\"; mkfifo \"$last/p\""},
    };
    int index = 0;
    for (const auto& c : cases) {
        const QString script = fakeArchiver(dir, QStringLiteral("planter%1").arg(index), c.body);
        const QString staging = dir.file(QStringLiteral("staging%1").arg(index++));
        const Status status = SafeArchiveService(bytes(script)).extract(fileUrl(zip), fileUrl(staging));
        ASSERT_FALSE(status.ok()) << c.label;
        EXPECT_TRUE(status.error().isFileOperation(Error::FileOperationCase::unsupported)) << c.label;
        EXPECT_EQ(status.error().text(),
                  QStringLiteral("The archive extracted a link or special file. Its staging folder was retained for "
                                 "inspection."))
            << c.label;
        // Nothing is removed: the folder stays for inspection.
        EXPECT_TRUE(QFileInfo::exists(staging + QStringLiteral("/a"))) << c.label;
    }
}

TEST(ArchiveExtraction, ResultMustMatchTheVerifiedDirectory)
{
    TempDir dir;
    const QString zip = writeZip(dir, QStringLiteral("a.zip"), {folder("d"), file("d/f", "12345"), file("g", "1")});
    const struct {
        const char* label;
        QByteArray body;
        std::optional<int> posix;
    } cases[] = {
        {"missing entry", "mkdir \"$last/d\"; printf 1 > \"$last/g\"", ENOENT},
        {"wrong size", "mkdir \"$last/d\"; printf 1234 > \"$last/d/f\"; printf 1 > \"$last/g\"", std::nullopt},
        {"folder for a file", "mkdir -p \"$last/d/f\"; printf 1 > \"$last/g\"", std::nullopt},
        {"file for a folder", "printf 1 > \"$last/d\"; printf 1 > \"$last/g\"", std::nullopt},
    };
    int index = 0;
    for (const auto& c : cases) {
        const QString script = fakeArchiver(dir, QStringLiteral("partial%1").arg(index), c.body);
        const QString staging = dir.file(QStringLiteral("staging%1").arg(index++));
        const Status status = SafeArchiveService(bytes(script)).extract(fileUrl(zip), fileUrl(staging));
        ASSERT_FALSE(status.ok()) << c.label;
        if (c.posix) {
            EXPECT_TRUE(status.error().isPosix(*c.posix)) << c.label << " " << status.error().text().toStdString();
            EXPECT_TRUE(status.error().path().startsWith(staging + QStringLiteral("/d"))) << c.label;
        } else {
            EXPECT_TRUE(status.error().isFileOperation(Error::FileOperationCase::changed)) << c.label;
            EXPECT_EQ(status.error().text(), QStringLiteral("Extracted files did not match the archive's verified "
                                                            "directory."))
                << c.label;
        }
    }
    // Items the directory does not list are tolerated.
    const QString extra = fakeArchiver(dir, QStringLiteral("extra"),
                                       "mkdir \"$last/d\"; printf 12345 > \"$last/d/f\"; printf 1 > \"$last/g\"; "
                                       "echo more > \"$last/unlisted\"");
    EXPECT_TRUE(SafeArchiveService(bytes(extra)).extract(fileUrl(zip), dir.url(QStringLiteral("ok"))).ok());
}

TEST(ArchiveExtraction, ArchiverFailuresKeepTheStartOfItsErrorOutput)
{
    TempDir dir;
    const QString zip = writeZip(dir, QStringLiteral("a.zip"), {file("a")});
    const struct {
        const char* label;
        QByteArray body;
        QString expected;
    } cases[] = {
        {"5000 characters", "head -c 5000 /dev/zero | tr '\\000' e >&2; exit 1",
         QStringLiteral("ZIP operation failed: ") + QString(2000, QLatin1Char('e'))},
        {"controls and overrides", "printf 'bsdtar: bad\\033[31m\\342\\200\\256name\\a\\nsecond line\\n' >&2; exit 2",
         QStringLiteral("ZIP operation failed: bsdtar: bad[31mname second line")},
        {"not UTF-8", "printf 'bad \\377 bytes' >&2; exit 1", QStringLiteral("ZIP operation failed: ")},
        {"killed", "kill -9 $$", QStringLiteral("ZIP operation failed: ")},
    };
    int index = 0;
    for (const auto& c : cases) {
        const QString script = fakeArchiver(dir, QStringLiteral("failing%1").arg(index), c.body);
        const Status status = SafeArchiveService(bytes(script)).extract(
            fileUrl(zip), dir.url(QStringLiteral("staging%1").arg(index++)));
        ASSERT_FALSE(status.ok()) << c.label;
        EXPECT_TRUE(status.error().isFileOperation(Error::FileOperationCase::unavailable)) << c.label;
        EXPECT_EQ(status.error().text(), c.expected) << c.label;
    }
    // Packing reports the same way.
    const QString failing = fakeArchiver(dir, QStringLiteral("failing-pack"), "echo 'cannot pack' >&2; exit 1");
    const Status packed = SafeArchiveService(bytes(failing)).compress(fileUrl(zip), dir.url(QStringLiteral("p.zip")));
    ASSERT_FALSE(packed.ok());
    EXPECT_EQ(packed.error().text(), QStringLiteral("ZIP operation failed: cannot pack"));

    // An archiver that cannot be started: the error of starting it, and the staging folder stays.
    const QString absent = dir.file(QStringLiteral("no-such-archiver"));
    const Status launch = SafeArchiveService(bytes(absent)).extract(fileUrl(zip), dir.url(QStringLiteral("s")));
    ASSERT_FALSE(launch.ok());
    EXPECT_TRUE(launch.error().isPosix(ENOENT));
    EXPECT_EQ(launch.error().path(), absent);
    EXPECT_TRUE(QFileInfo(dir.file(QStringLiteral("s"))).isDir());
    EXPECT_TRUE(runFolderLeftovers().isEmpty());
}

namespace {

// The attribute calls on the archive and on extracted items, answered here: ext4 keeps at most
// one block (4 KiB) per value, so a 16 KiB attribute cannot be stored for real, and a value
// that changes between two reads only happens by chance on a real system.
class QuarantineCalls : public ExtendedAttributes::Calls {
public:
    using ExtendedAttributes::Calls::get;
    using ExtendedAttributes::Calls::set;

    QByteArray archive;
    QList<XattrResult> sizes;  // answers to the archive's size queries and reads, in order
    qsizetype valueSize = 0;
    int failSetAfter = -1;     // fail the set call with this index
    QList<QByteArray> setPaths;

    XattrResult get(const QByteArray& path, const char* name, void* buffer, size_t size) override
    {
        if (path != archive || QByteArray(name) != origin)
            return Calls::get(path, name, buffer, size);
        const XattrResult answer = sizes.isEmpty() ? XattrResult::failure(ENODATA) : sizes.takeFirst();
        if (buffer && answer.ok())
            memset(buffer, 'q', std::min<size_t>(size, static_cast<size_t>(answer.size)));
        return answer;
    }

    XattrResult set(const QByteArray& path, const char* name, const void* value, size_t size, int flags) override
    {
        if (QByteArray(name) != origin)
            return Calls::set(path, name, value, size, flags);
        if (failSetAfter >= 0 && setPaths.size() == failSetAfter)
            return XattrResult::failure(EIO);
        EXPECT_EQ(size, static_cast<size_t>(valueSize));
        setPaths.append(path);
        return XattrResult{0, 0};
    }
};

} // namespace

TEST(ArchiveExtraction, QuarantineAttributeRules)
{
    TempDir dir;
    const QString zip = writeZip(dir, QStringLiteral("a.zip"), {folder("d"), file("d/f", "12345"), file("g", "1")});
    const struct {
        const char* label;
        QList<XattrResult> sizes;
        int failSetAfter;
        std::optional<Error::FileOperationCase> kind;
        QString text;
        int sets;
    } cases[] = {
        {"16 KiB is copied", {{16384, 0}, {16384, 0}}, -1, std::nullopt, {}, 4},
        {"none at all", {XattrResult::failure(ENODATA)}, -1, std::nullopt, {}, 0},
        {"no attribute support", {XattrResult::failure(EOPNOTSUPP)}, -1, std::nullopt, {}, 0},
        {"one byte more", {{16385, 0}}, -1, Error::FileOperationCase::unsupported,
         QStringLiteral("The archive has unusually large quarantine metadata."), 0},
        {"unreadable", {XattrResult::failure(EIO)}, -1, Error::FileOperationCase::unavailable,
         QStringLiteral("The archive's quarantine metadata could not be read. Extracted files remain in staging."), 0},
        {"grew between reads", {{40, 0}, XattrResult::failure(ERANGE)}, -1, Error::FileOperationCase::changed,
         QStringLiteral("The archive's quarantine metadata changed during extraction."), 0},
        {"shrank between reads", {{40, 0}, {38, 0}}, -1, Error::FileOperationCase::changed,
         QStringLiteral("The archive's quarantine metadata changed during extraction."), 0},
        {"an item refuses it", {{40, 0}, {40, 0}}, 2, Error::FileOperationCase::unavailable,
         QStringLiteral("Quarantine protection could not be applied to an extracted item. Extracted files remain in "
                        "staging."),
         2},
    };
    int index = 0;
    for (const auto& c : cases) {
        QuarantineCalls calls;
        calls.archive = bytes(zip);
        calls.sizes = c.sizes;
        calls.valueSize = c.sizes.first().ok() ? c.sizes.first().size : 0;
        calls.failSetAfter = c.failSetAfter;
        const ExtendedAttributes::ScopedCalls scoped(calls);
        const QString staging = dir.file(QStringLiteral("staging%1").arg(index++));
        const Status status = SafeArchiveService().extract(fileUrl(zip), fileUrl(staging));
        if (c.kind) {
            ASSERT_FALSE(status.ok()) << c.label;
            EXPECT_TRUE(status.error().isFileOperation(*c.kind)) << c.label;
            EXPECT_EQ(status.error().text(), c.text) << c.label;
            EXPECT_TRUE(QFileInfo::exists(staging + QStringLiteral("/d/f"))) << c.label;
        } else {
            ASSERT_TRUE(status.ok()) << c.label << ": " << status.error().text().toStdString();
        }
        EXPECT_EQ(calls.setPaths.size(), c.sets) << c.label;
        if (c.sets == 4) {
            // The staging folder first, then every item in it.
            EXPECT_EQ(calls.setPaths.first(), bytes(staging));
            EXPECT_TRUE(calls.setPaths.contains(bytes(staging + QStringLiteral("/d/f"))));
        }
    }
}
