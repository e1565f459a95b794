#include "listing/ChildEntryReader.h"
#include "listing/DirectoryService.h"
#include "listing/FileTagMetadata.h"
#include "listing/FolderOutline.h"

#include "common/FileUrl.h"
#include "common/PathKey.h"
#include "support/HangingMount.h"
#include "support/TempDir.h"

#include "QtPrinting.h"

#include <gtest/gtest.h>

#include <future>
#include <map>

#include <QSet>

#include <cstdio>
#include <dirent.h>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace dozi;
using dozi::test::TempDir;

namespace {

const QString changedText = QStringLiteral(
    "A containing folder changed or became a symbolic link. Its contents are unverified.");

void makeFiles(const QString& folder, int count, const char* prefix = "f")
{
    test::makeDir(folder);
    for (int i = 0; i < count; ++i) {
        const QByteArray path = folder.toUtf8() + '/' + prefix + QByteArray::number(i);
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
}

using Step = Result<std::optional<std::vector<FileEntry>>>;

std::vector<size_t> batchSizes(DirectoryBatchStream& stream)
{
    std::vector<size_t> sizes;
    for (;;) {
        Step step = stream.next();
        EXPECT_TRUE(step.ok()) << (step.ok() ? "" : step.error().text().toStdString());
        if (!step.ok() || !step.value())
            return sizes;
        sizes.push_back(step.value()->size());
    }
}

QStringList namesOf(const std::vector<FileEntry>& entries)
{
    QStringList names;
    for (const FileEntry& entry : entries)
        names.append(entry.name);
    return names;
}

std::vector<FileEntry> listAll(const QString& path, bool showHidden)
{
    Result<std::vector<FileEntry>> entries = DirectoryService().entries(fileUrl(path), showHidden);
    EXPECT_TRUE(entries.ok()) << (entries.ok() ? "" : entries.error().text().toStdString());
    return entries.ok() ? entries.value() : std::vector<FileEntry>();
}

FileEntry made(const QString& path, bool isDirectory, bool isPackage = false)
{
    const QUrl url = fileUrl(path);
    return FileEntry(path, url, urlName(url), isDirectory, isPackage, false, 0, std::nullopt, std::nullopt,
                     FileKind::other, FileAvailability::local, {}, true, false);
}

} // namespace

TEST(DirectoryService, BatchesFollowTheBatchSizeAndEnd)
{
    TempDir dir;
    makeFiles(dir.file("thousand"), 1000);
    DirectoryBatchStream stream = DirectoryService().batches(dir.url("thousand"), false, 256);
    EXPECT_EQ(batchSizes(stream), (std::vector<size_t>{256, 256, 256, 232}));
    Step after = stream.next();
    ASSERT_TRUE(after.ok());
    EXPECT_FALSE(after.value().has_value()) << "an ended listing stays ended";

    EXPECT_EQ(listAll(dir.file("thousand"), false).size(), 1000u);

    test::makeDir(dir.file("empty"));
    DirectoryBatchStream empty = DirectoryService().batches(dir.url("empty"), false, 256);
    EXPECT_TRUE(batchSizes(empty).empty());
    EXPECT_TRUE(listAll(dir.file("empty"), false).empty());
}

// A listing whose steps grow doubles each step up to its limit, past the largest batch, and
// lists the same children in the same order as one of fixed steps.
TEST(DirectoryService, GrowingStepsDoubleUpToTheirLimit)
{
    TempDir dir;
    makeFiles(dir.file("many"), 3000);
    const auto listed = [&](int largest, int grownAfter) {
        DirectoryBatchStream stream = DirectoryService().batches(dir.url("many"), false, 256);
        std::vector<size_t> sizes;
        QStringList names;
        for (int step = 0;; ++step) {
            if (step == grownAfter)
                stream.growSteps(largest);
            Step next = stream.next();
            EXPECT_TRUE(next.ok());
            if (!next.ok() || !next.value())
                break;
            sizes.push_back(next.value()->size());
            names += namesOf(*next.value());
        }
        return std::pair{sizes, names};
    };
    const auto [fixedSizes, fixedNames] = listed(256, 0);
    EXPECT_EQ(fixedSizes, (std::vector<size_t>{256, 256, 256, 256, 256, 256, 256, 256, 256, 256, 256, 184}));
    struct Case {
        int largest;
        int grownAfter;
        std::vector<size_t> sizes;
    };
    for (const Case& c : std::vector<Case>{{1024, 0, {256, 512, 1024, 1024, 184}},
                                           {4096, 0, {256, 512, 1024, 1208}},
                                           {4096, 1, {256, 256, 512, 1024, 952}},
                                           {100, 0, fixedSizes}}) {
        const auto [sizes, names] = listed(c.largest, c.grownAfter);
        EXPECT_EQ(sizes, c.sizes) << "up to " << c.largest << " from step " << c.grownAfter;
        EXPECT_EQ(names, fixedNames) << "up to " << c.largest << " from step " << c.grownAfter;
    }
}

// A batch given back is filled again by a later step, emptied first; room too small for the
// step is not used.
TEST(DirectoryService, SpentBatchesAreFilledAgain)
{
    TempDir dir;
    makeFiles(dir.file("many"), 1000);
    DirectoryBatchStream stream = DirectoryService().batches(dir.url("many"), false, 256);
    const std::shared_ptr<BatchRoom> room = stream.room();
    ASSERT_NE(room, nullptr);
    Step first = stream.next();
    ASSERT_TRUE(first.ok() && first.value());
    const QStringList firstNames = namesOf(*first.value());
    const FileEntry* firstRoom = first.value()->data();
    room->giveBack(std::move(*first.value()));

    Step second = stream.next();
    ASSERT_TRUE(second.ok() && second.value());
    EXPECT_EQ(second.value()->data(), firstRoom);
    ASSERT_EQ(second.value()->size(), 256u);
    for (const QString& name : namesOf(*second.value()))
        EXPECT_FALSE(firstNames.contains(name)) << name.toStdString();

    const FileEntry* secondRoom = second.value()->data();
    room->giveBack(std::move(*second.value()));
    stream.growSteps(1024);
    Step third = stream.next();
    ASSERT_TRUE(third.ok() && third.value());
    EXPECT_EQ(third.value()->data(), secondRoom) << "the step of 256 still fits";
    room->giveBack(std::move(*third.value()));
    Step fourth = stream.next();
    ASSERT_TRUE(fourth.ok() && fourth.value());
    EXPECT_EQ(fourth.value()->size(), 232u);
    EXPECT_NE(fourth.value()->data(), secondRoom) << "a step of 512 needs more room";
}

// Large batches are read several children at a time: each batch still holds the children in
// the order the folder gives their names, each described exactly as the single-item reader
// describes it.
TEST(DirectoryService, LargeBatchesKeepTheFolderOrderAndDescribeEachChild)
{
    TempDir dir;
    const QString folder = dir.file("mixed");
    test::makeDir(folder);
    const QByteArray base = folder.toUtf8() + '/';
    for (int i = 0; i < 700; ++i) {
        const QByteArray name = QByteArray::number(i);
        switch (i % 7) {
        case 0: test::makeDir(QString::fromUtf8(base + "dir" + name)); break;
        case 1: ASSERT_EQ(::symlink("missing", base + "link" + name), 0); break;
        case 2: test::writeFile(QString::fromUtf8(base + "photo" + name + ".jpg"), name); break;
        case 3: {
            // Not UTF-8: read like any other child.
            FILE* file = std::fopen(base + "odd\xe9" + name, "w");
            ASSERT_NE(file, nullptr);
            std::fclose(file);
            break;
        }
        case 4:
            test::writeFile(QString::fromUtf8(base + "tagged" + name), "");
            ASSERT_TRUE(FileTagMetadata::setNames(fileUrl(QString::fromUtf8(base + "tagged" + name)),
                                                  {QStringLiteral("Red"), QStringLiteral("Project ") + name})
                            .ok());
            break;
        case 5:
            test::writeFile(QString::fromUtf8(base + "locked" + name + ".pdf"), "");
            ASSERT_EQ(::chmod(base + "locked" + name + ".pdf", 0444), 0);
            break;
        default: test::writeFile(QString::fromUtf8(base + ".hidden" + name), ""); break;
        }
    }
    QList<QByteArray> folderOrder;
    DIR* stream = ::opendir(base.constData());
    ASSERT_NE(stream, nullptr);
    while (const dirent* entry = ::readdir(stream)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            folderOrder.append(QByteArray(entry->d_name));
    }
    ::closedir(stream);

    for (const bool showHidden : {false, true}) {
        QList<QByteArray> expectedOrder;
        for (const QByteArray& name : folderOrder) {
            if (showHidden || !name.startsWith('.'))
                expectedOrder.append(name);
        }
        // Steps of a fixed size, and steps that grow from 7 children past the largest batch.
        for (const auto& [batchSize, largest] : {std::pair{256, 256}, {1024, 1024}, {7, 7}, {7, 4096}}) {
            DirectoryBatchStream listing = DirectoryService().batches(fileUrl(folder), showHidden, batchSize);
            listing.growSteps(largest);
            QList<QByteArray> listedOrder;
            for (;;) {
                Step step = listing.next();
                ASSERT_TRUE(step.ok()) << step.error().text().toStdString();
                if (!step.value())
                    break;
                for (const FileEntry& listed : *step.value()) {
                    const QByteArray name = urlNameBytes(listed.url());
                    listedOrder.append(name);
                    if (name.startsWith("odd")) {
                        EXPECT_EQ(listed.name, displayPath(name));
                    }
                    const Result<FileEntry> single = DirectoryService::entry(listed.url());
                    ASSERT_TRUE(single.ok()) << name.toStdString();
                    EXPECT_EQ(listed, single.value()) << name.toStdString();
                    EXPECT_EQ(listed.tags.isEmpty(), !name.startsWith("tagged")) << name.toStdString();
                }
            }
            EXPECT_EQ(listedOrder, expectedOrder) << "batch size " << batchSize << " up to " << largest;
        }
    }
}

TEST(FolderOutline, ReadsOnlyTheWantedChildrenAndOutlinesTheRest)
{
    TempDir dir;
    const QString folder = dir.file("mixed");
    test::makeDir(folder);
    const QByteArray base = folder.toUtf8() + '/';
    for (int i = 0; i < 300; ++i) {
        const QByteArray name = QByteArray::number(i);
        switch (i % 6) {
        case 0: test::makeDir(QString::fromUtf8(base + "dir" + name)); break;
        case 1: ASSERT_EQ(::symlink("missing", base + (i % 4 == 1 ? "Keep link" : "link") + name), 0); break;
        case 2: {
            // Not UTF-8: read like any other child, by its bytes.
            FILE* file = std::fopen(base + "odd\xe9" + name, "w");
            ASSERT_NE(file, nullptr);
            std::fclose(file);
            break;
        }
        case 3:
            test::writeFile(QString::fromUtf8(base + "keep" + name), "");
            ASSERT_TRUE(FileTagMetadata::setNames(fileUrl(QString::fromUtf8(base + "keep" + name)),
                                                  {QStringLiteral("Red")})
                            .ok());
            break;
        case 4:
            // Names the order ties on (case ignored), one kept and one refused.
            test::writeFile(QString::fromUtf8(base + "Same" + name + ".txt"), "x");
            test::writeFile(QString::fromUtf8(base + "same" + name + ".TXT"), "xy");
            test::writeFile(QString::fromUtf8(base + "SAME" + name + ".keep"), "xyz");
            break;
        default: test::writeFile(QString::fromUtf8(base + (i % 4 ? ".hidden" : ".keep") + name), ""); break;
        }
    }
    // A wanted folder and a wanted link too.
    test::makeDir(QString::fromUtf8(base + "keep folder"));
    const auto wanted = [](const QString& name) { return name.contains(QStringLiteral("keep"), Qt::CaseInsensitive); };
    for (const auto types : {FolderOutline::EntryTypes::reported, FolderOutline::EntryTypes::ignored}) {
        for (const bool showHidden : {false, true}) {
            const Result<std::vector<FileEntry>> whole = DirectoryService().entries(fileUrl(folder), showHidden);
            Result<FolderOutline> outline =
                FolderOutline::read(fileUrl(folder), nullptr, {}, showHidden, {}, wanted, types);
            ASSERT_TRUE(whole.ok() && outline.ok());
            // Read in full or outlined: wanted children, unreadable ones the caller wants, folders.
            std::vector<const FileEntry*> listed;
            for (const FileEntry& entry : whole.value()) {
                if (entry.isDirectory || wanted(entry.name))
                    listed.push_back(&entry);
            }
            const std::vector<FileEntry>& entries = outline->entries();
            ASSERT_EQ(entries.size(), listed.size());
            for (size_t i = 0; i < entries.size(); ++i) {
                const FileEntry& full = *listed[i];
                if (full.isDirectory && !wanted(full.name)) {
                    EXPECT_EQ(entries[i].url(), full.url());
                    EXPECT_EQ(entries[i].name, full.name);
                    EXPECT_TRUE(entries[i].isDirectory && entries[i].id().isEmpty());
                } else {
                    EXPECT_EQ(entries[i], full) << full.name.toStdString();
                }
            }
            // The rest by name and kind alone.
            QSet<QString> kept;
            for (const FileEntry& entry : whole.value()) {
                if (!entry.isDirectory && !wanted(entry.name))
                    kept << urlPath(entry.url()) + (entry.isSymbolicLink ? " link" : "")
                            + (entry.availability == FileAvailability::unavailable ? " unreadable" : "");
            }
            QSet<QString> outlined;
            for (const FileEntry& entry : outline->unreadOutlines())
                outlined << urlPath(entry.url()) + (entry.isSymbolicLink ? " link" : "")
                        + (entry.availability == FileAvailability::unavailable ? " unreadable" : "");
            EXPECT_EQ(outlined, kept);
            EXPECT_EQ(outline->unreadCount(), size_t(kept.size()));
            EXPECT_EQ(outline->unreadCount(FolderOutline::Kind::link), 25u);
            EXPECT_EQ(outline->unreadCount(FolderOutline::Kind::unreadable), 0u);
        }
    }
}

TEST(DirectoryService, ChildUrlsAreThoseOfTheSharedUrlHelpers)
{
    // Every byte a name can hold, in a folder whose own name needs escapes.
    TempDir dir;
    const QString folder = dir.file(QStringLiteral("a %b #c"));
    test::makeDir(folder);
    const QUrl folderUrl = fileUrl(folder);
    QSet<QByteArray> expected;
    for (int byte = 1; byte < 256; ++byte) {
        if (byte == '/')
            continue;
        const QByteArray name = QByteArray("x") + char(byte) + "y";
        FILE* file = std::fopen(folder.toUtf8() + '/' + name, "w");
        ASSERT_NE(file, nullptr) << byte;
        std::fclose(file);
        expected.insert(childUrlFromBytes(folderUrl, name).toEncoded());
    }
    const Result<std::vector<FileEntry>> listed = DirectoryService().entries(folderUrl, true);
    ASSERT_TRUE(listed.ok());
    QSet<QByteArray> made;
    for (const FileEntry& entry : *listed) {
        made.insert(entry.url().toEncoded());
        EXPECT_EQ(entry.url(), childUrlFromBytes(folderUrl, urlNameBytes(entry.url())));
    }
    EXPECT_EQ(made, expected);
}

// A reader's folder URL is the one the shared helper makes of the same path, whatever the
// path's bytes.
TEST(DirectoryService, ReaderFolderUrlsAreThoseOfTheSharedUrlHelpers)
{
    QList<QByteArray> paths = {"/", "/a", "/a/b c", "/a %b #c/?d", "/caf\xe9/x", "/\xef\xbb\xbf" "bom", "/a/100%"};
    QByteArray every("/all");
    for (int byte = 1; byte < 256; ++byte) {
        if (byte != '/')
            every += char(byte);
    }
    paths.append(every);
    for (const QByteArray& path : paths) {
        const QUrl expected = fileUrlFromBytes(path);
        const QUrl made = ChildEntryReader(path).folderUrl();
        EXPECT_EQ(made, expected) << path.toHex().toStdString();
        EXPECT_EQ(made.toEncoded(), expected.toEncoded()) << path.toHex().toStdString();
        EXPECT_EQ(pathBytes(made), path) << path.toHex().toStdString();
    }
}

TEST(DirectoryService, BatchSizeIsClamped)
{
    TempDir dir;
    makeFiles(dir.file("many"), 1030);
    const std::pair<int, size_t> cases[] = {{0, 1}, {-5, 1}, {1, 1}, {1024, 1024}, {5000, 1024}};
    for (const auto& [asked, expected] : cases) {
        DirectoryBatchStream stream = DirectoryService().batches(dir.url("many"), false, asked);
        Step first = stream.next();
        ASSERT_TRUE(first.ok() && first.value());
        EXPECT_EQ(first.value()->size(), expected) << "asked " << asked;
    }
}

TEST(DirectoryService, ChildrenAreDescribedWithoutFollowingLinks)
{
    TempDir dir;
    const QString folder = dir.file("folder");
    test::makeDir(folder + "/sub");
    test::makeDir(folder + "/Tool.app");
    test::writeFile(folder + "/photo.jpg", "12345");
    test::writeFile(folder + "/.hidden", "");
    ASSERT_EQ(symlink("sub", (folder + "/link.jpg").toUtf8().constData()), 0);
    ASSERT_TRUE(FileTagMetadata::setNames(fileUrl(folder + "/photo.jpg"), {"Red", "Work"}).ok());

    EXPECT_EQ(namesOf(listAll(folder, false)), (QStringList{"sub", "Tool.app", "link.jpg", "photo.jpg"}));
    const std::vector<FileEntry> all = listAll(folder, true);
    EXPECT_EQ(namesOf(all), (QStringList{"sub", "Tool.app", ".hidden", "link.jpg", "photo.jpg"}));

    struct stat st {};
    ASSERT_EQ(::lstat((folder + "/photo.jpg").toUtf8().constData(), &st), 0);
    const FileEntry& photo = all[4];
    EXPECT_EQ(photo.id(), QStringLiteral("%1:%2:%3").arg(quint64(st.st_dev)).arg(quint64(st.st_ino)).arg(folder + "/photo.jpg"));
    EXPECT_EQ(photo.resourceIdentity(), QStringLiteral("%1:%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino)));
    EXPECT_EQ(photo.url(), fileUrl(folder + "/photo.jpg"));
    EXPECT_EQ(photo.size, 5);
    EXPECT_EQ(photo.kind, FileKind::image);
    EXPECT_EQ(photo.tags, (QStringList{"Red", "Work"}));
    EXPECT_EQ(photo.availability, FileAvailability::local);
    ASSERT_TRUE(photo.modifiedAt);
    EXPECT_EQ(*photo.modifiedAt, Date::fromUnixTimespec(st.st_mtim.tv_sec, st.st_mtim.tv_nsec));
    EXPECT_TRUE(photo.isWritable);

    const FileEntry& link = all[3];
    EXPECT_TRUE(link.isSymbolicLink);
    EXPECT_FALSE(link.isDirectory);
    EXPECT_EQ(link.size, 3) << "the link's own size";
    EXPECT_EQ(link.kind, FileKind::image) << "kind from the link's name";

    EXPECT_EQ(all[0].kind, FileKind::folder);
    EXPECT_TRUE(all[0].isNavigable());
}

TEST(DirectoryService, LocationMustBeAPhysicalFolder)
{
    TempDir dir;
    test::makeDir(dir.file("folder"));
    test::writeFile(dir.file("file"), "");
    ASSERT_EQ(symlink("folder", dir.file("link").toUtf8().constData()), 0);
    for (const char* name : {"link", "file"}) {
        DirectoryBatchStream stream = DirectoryService().batches(dir.url(name), false, 256);
        Step step = stream.next();
        ASSERT_FALSE(step.ok()) << name;
        EXPECT_EQ(step.error().domain(), Error::Domain::fileRead);
        EXPECT_EQ(step.error().code(), 262);
        EXPECT_EQ(step.error().text(), QStringLiteral("Choose a physical folder to view its contents."));
        Step after = stream.next();
        ASSERT_TRUE(after.ok());
        EXPECT_FALSE(after.value().has_value()) << "an error ends the listing";
    }
    const Result<std::vector<FileEntry>> missing = DirectoryService().entries(dir.url("missing"), false);
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().isPosix(ENOENT));
    EXPECT_EQ(missing.error().path(), dir.file("missing"));
}

TEST(DirectoryService, ChangesWhileListing)
{
    TempDir dir;
    makeFiles(dir.file("folder"), 20);

    // Deleted after their names were read (the directory stream reads names ahead).
    {
        DirectoryBatchStream stream = DirectoryService().batches(dir.url("folder"), false, 1);
        Step first = stream.next();
        ASSERT_TRUE(first.ok() && first.value());
        const QString kept = first.value()->front().name;
        for (int i = 0; i < 20; ++i)
            if (QStringLiteral("f%1").arg(i) != kept)
                ::unlink(dir.file(QStringLiteral("folder/f%1").arg(i)).toUtf8().constData());
        EXPECT_TRUE(batchSizes(stream).empty());
    }

    // Some of the names read together vanish: the later batches hold exactly the others, each
    // entry whole and in its own place.
    {
        makeFiles(dir.file("thinned"), 40);
        DirectoryBatchStream stream = DirectoryService().batches(dir.url("thinned"), false, 4);
        Step first = stream.next();
        ASSERT_TRUE(first.ok() && first.value());
        QStringList listed = namesOf(*first.value());
        QStringList expected = listed;
        for (int i = 0; i < 40; ++i) {
            const QString name = QStringLiteral("f%1").arg(i);
            if (listed.contains(name))
                continue;
            if (i % 3 == 0)
                ::unlink(dir.file("thinned/" + name).toUtf8().constData());
            else
                expected << name;
        }
        for (;;) {
            Step step = stream.next();
            ASSERT_TRUE(step.ok()) << step.error().text().toStdString();
            if (!step.value())
                break;
            for (const FileEntry& entry : *step.value()) {
                EXPECT_EQ(urlName(entry.url()), entry.name);
                EXPECT_EQ(entry.id(), FileEntry::idText(entry.resourceIdentity(), entry.url()));
                listed << entry.name;
            }
        }
        listed.sort();
        expected.sort();
        EXPECT_EQ(listed, expected);
    }

    // The folder moved between batches: the listing ends with the containing-folder text.
    makeFiles(dir.file("moving"), 5);
    DirectoryBatchStream stream = DirectoryService().batches(dir.url("moving"), false, 2);
    Step first = stream.next();
    ASSERT_TRUE(first.ok() && first.value());
    EXPECT_EQ(first.value()->size(), 2u);
    ASSERT_EQ(::rename(dir.file("moving").toUtf8().constData(), dir.file("moved").toUtf8().constData()), 0);
    Step second = stream.next();
    ASSERT_FALSE(second.ok());
    EXPECT_TRUE(second.error().isFileOperation(Error::FileOperationCase::changed));
    EXPECT_EQ(second.error().text(), changedText);
    EXPECT_FALSE(stream.next().value().has_value());
}

TEST(DirectoryService, CancellationEndsTheListing)
{
    TempDir dir;
    makeFiles(dir.file("folder"), 10);
    CancellationFlag cancellation;
    DirectoryBatchStream stream = DirectoryService().batches(dir.url("folder"), false, 4, cancellation);
    ASSERT_TRUE(stream.next().ok());
    cancellation.cancel();
    Step cancelled = stream.next();
    ASSERT_FALSE(cancelled.ok());
    EXPECT_TRUE(cancelled.error().isCancelled());

    const Result<std::vector<FileEntry>> entries = DirectoryService().entries(dir.url("folder"), false, cancellation);
    ASSERT_FALSE(entries.ok());
    EXPECT_TRUE(entries.error().isCancelled());
}

// A name that is not UTF-8 is an item like any other: read in full, shown with its stray
// bytes escaped, addressed and identified by its bytes. Two such names that would repair to
// the same text stay two entries.
TEST(DirectoryService, NameThatIsNotUtf8IsReadByItsBytes)
{
    TempDir dir;
    test::makeDir(dir.file("folder"));
    const QByteArray folder = dir.path().toUtf8() + "/folder/";
    ASSERT_EQ(::mkdir(folder + "caf\xe9-\xff", 0755), 0);
    for (const QByteArray& name : {QByteArray("caf\xe9.txt"), QByteArray("caf\xe8.txt")}) {
        FILE* file = fopen(folder + name, "w");
        ASSERT_NE(file, nullptr);
        fputs("twelve bytes", file);
        fclose(file);
    }

    for (const bool outlined : {false, true}) {
        SCOPED_TRACE(outlined ? "outline" : "listing");
        std::vector<FileEntry> entries;
        if (outlined) {
            Result<FolderOutline> outline = FolderOutline::read(fileUrl(dir.file("folder")), nullptr, {}, false, {},
                                                                [](const QString&) { return true; });
            ASSERT_TRUE(outline.ok());
            entries = outline->entries();
        } else {
            entries = listAll(dir.file("folder"), false);
        }
        ASSERT_EQ(entries.size(), 3u);
        const FileEntry& sub = entries[0];
        EXPECT_TRUE(sub.isDirectory && sub.isNavigable());
        EXPECT_EQ(sub.name, QStringLiteral("caf%E9-%FF"));
        EXPECT_EQ(pathBytes(sub.url()), folder + "caf\xe9-\xff");
        QSet<QString> ids;
        for (const FileEntry& entry : entries) {
            EXPECT_EQ(entry.availability, FileAvailability::local) << entry.name.toStdString();
            EXPECT_TRUE(entry.modifiedAt.has_value());
            EXPECT_TRUE(entry.isWritable);
            EXPECT_TRUE(entry.id().endsWith(pathKey(entry.url()))) << entry.id().toStdString();
            EXPECT_EQ(DirectoryService::entry(entry.url()).value(), entry) << "the single-item reader agrees";
            ids << entry.id();
        }
        EXPECT_EQ(ids.size(), 3) << "ids keep the bytes apart";
        EXPECT_EQ(entries[1].name, QStringLiteral("caf%E8.txt"));
        EXPECT_EQ(entries[2].name, QStringLiteral("caf%E9.txt"));
        for (const FileEntry& file : {entries[1], entries[2]}) {
            EXPECT_EQ(file.size, 12);
            EXPECT_EQ(file.kind, FileKind::classify(QStringView(u"a.txt"), false, false));
        }
        // The folder itself lists.
        EXPECT_EQ(DirectoryService().entries(sub.url(), false).value().size(), 0u);
    }
}

// A name written with a literal "%E9" shows like a name holding the byte 0xE9. As two hard
// links of one file (one identity), they still get two ids, listed or read alone: ids, and the
// thumbnail, Asset Lens and folder-insight keys, file a path by pathKey, which keeps them apart.
TEST(DirectoryService, NamesThatShowAlikeKeepTheirOwnIds)
{
    TempDir dir;
    test::makeDir(dir.file("folder"));
    const QByteArray folder = dir.path().toUtf8() + "/folder/";
    FILE* file = fopen(folder + "caf\xe9.txt", "w");
    ASSERT_NE(file, nullptr);
    fputs("x", file);
    fclose(file);
    ASSERT_EQ(::link(folder + "caf\xe9.txt", folder + "caf%E9.txt"), 0);

    for (const bool outlined : {false, true}) {
        SCOPED_TRACE(outlined ? "outline" : "listing");
        std::vector<FileEntry> entries;
        if (outlined) {
            Result<FolderOutline> outline = FolderOutline::read(fileUrl(dir.file("folder")), nullptr, {}, false, {},
                                                                [](const QString&) { return true; });
            ASSERT_TRUE(outline.ok());
            entries = outline->entries();
        } else {
            entries = listAll(dir.file("folder"), false);
        }
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].name, entries[1].name);
        EXPECT_EQ(entries[0].resourceIdentity(), entries[1].resourceIdentity());
        EXPECT_NE(entries[0].id(), entries[1].id());
        for (const FileEntry& entry : entries)
            EXPECT_EQ(DirectoryService::entry(entry.url()).value().id(), entry.id());
    }
    const QUrl stray = fileUrlFromBytes(folder + "caf\xe9.txt");
    const QUrl literal = fileUrlFromBytes(folder + "caf%E9.txt");
    EXPECT_EQ(urlPath(stray), urlPath(literal));
    EXPECT_NE(pathKey(stray), pathKey(literal));
    EXPECT_EQ(pathKey(literal), urlPath(literal));
    EXPECT_NE(FileEntry::unavailableId(stray), FileEntry::unavailableId(literal));
}

TEST(DirectoryService, NameOrder)
{
    const FileEntry zetaFolder = made("/x/zeta", true);
    const FileEntry alphaFile = made("/x/alpha", false);
    const FileEntry alphaApp = made("/x/Alpha.app", true, true);
    const FileEntry beta = made("/x/beta", false);
    const FileEntry file2 = made("/x/File 2", false);
    const FileEntry file10 = made("/x/File 10", false);
    const FileEntry lower2 = made("/x/file2", false);
    const FileEntry lower10 = made("/x/file10", false);
    const FileEntry sameA = made("/a/same", false);
    const FileEntry sameB = made("/b/same", false);

    const std::pair<const FileEntry*, const FileEntry*> before[] = {
        {&zetaFolder, &alphaFile}, {&zetaFolder, &alphaApp}, {&alphaApp, &beta}, {&alphaFile, &alphaApp},
        {&file2, &file10},         {&lower2, &lower10},      {&alphaFile, &beta}, {&sameA, &sameB},
    };
    for (const auto& [a, b] : before) {
        EXPECT_TRUE(DirectoryService::nameOrder(*a, *b)) << a->name.toStdString() << " < " << b->name.toStdString();
        EXPECT_FALSE(DirectoryService::nameOrder(*b, *a)) << b->name.toStdString() << " < " << a->name.toStdString();
    }
    EXPECT_FALSE(DirectoryService::nameOrder(sameA, sameA));

    TempDir dir;
    test::makeDir(dir.file("folder/Zeta"));
    for (const char* name : {"file10", "file2", "alpha", "Beta"})
        test::writeFile(dir.file(QStringLiteral("folder/") + name), "");
    EXPECT_EQ(namesOf(listAll(dir.file("folder"), false)), (QStringList{"Zeta", "alpha", "Beta", "file2", "file10"}));
}

TEST(DirectoryService, EntryDescribesTheItemItself)
{
    TempDir dir;
    test::writeFile(dir.file("target"), "content");
    ASSERT_EQ(symlink("target", dir.file("photo.jpg").toUtf8().constData()), 0);

    const Result<FileEntry> link = DirectoryService::entry(QUrl::fromLocalFile(dir.path() + "/./photo.jpg"));
    ASSERT_TRUE(link.ok());
    EXPECT_TRUE(link->isSymbolicLink);
    EXPECT_FALSE(link->isDirectory);
    EXPECT_EQ(link->size, 6);
    EXPECT_EQ(link->kind, FileKind::image);
    EXPECT_EQ(link->url(), dir.url("photo.jpg")) << "standardised";
    EXPECT_EQ(link->name, QStringLiteral("photo.jpg"));

    const Result<FileEntry> missing = DirectoryService::entry(dir.url("missing"));
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().isPosix(ENOENT));
    EXPECT_EQ(missing.error().path(), dir.file("missing"));
}

// A link's kind comes from names alone: its own, else its target's name as the link reads;
// nothing where it leads is looked at (a folder, a file elsewhere, nothing, itself, /proc).
// Listed and read alone alike.
TEST(DirectoryService, ALinksKindComesFromItsNames)
{
    TempDir dir;
    test::makeDir(dir.file("folder/Projects"));
    test::writeFile(dir.file("folder/readme.md"), "# notes\n");
    test::writeFile(dir.file("folder/photo.png"), "");
    const QString in = dir.file("folder/");
    const struct {
        const char* link;
        QString target;
        FileKind kind;
    } links[] = {
        {"readme.md link", in + "readme.md", FileKind::document},
        {"Projects link", in + "Projects", FileKind::other},
        {"Projects slash link", in + "Projects/", FileKind::other},
        {"photo.png link", in + "photo.png", FileKind::image},
        {"gone.pdf link", in + "gone.pdf", FileKind::document},
        {"clip.mp4", in + "readme.md", FileKind::video},
        {"notes", QStringLiteral("/srv/share/report.pdf"), FileKind::document},
        {"relative", QStringLiteral("../elsewhere/song.mp3"), FileKind::audio},
        {"loop", in + "loop", FileKind::other},
        {"status", QStringLiteral("/proc/self/status"), FileKind::other},
    };
    std::map<QString, FileKind> expected;
    for (const auto& row : links) {
        ASSERT_EQ(::symlink(row.target.toUtf8().constData(), (in + row.link).toUtf8().constData()), 0);
        expected.emplace(row.link, row.kind);
    }
    size_t seen = 0;
    for (const FileEntry& listed : listAll(dir.file("folder"), true)) {
        const auto found = expected.find(listed.name);
        if (found == expected.end())
            continue;
        ++seen;
        SCOPED_TRACE(listed.name.toStdString());
        EXPECT_TRUE(listed.isSymbolicLink);
        EXPECT_FALSE(listed.isNavigable()) << "a link is no folder of the listing's";
        EXPECT_EQ(listed.kind, found->second);
        EXPECT_EQ(DirectoryService::entry(listed.url())->kind, found->second);
    }
    EXPECT_EQ(seen, expected.size());
}

// The children of a folder holding a mount whose server died, and links into it, are listed
// from names and the mount table: nothing asks the dead mount, which would wait for ever. The
// mount point is a folder whose details the holder asks for itself.
TEST(DirectoryService, ListsBesideADeadMountWithoutAskingIt)
{
    DOZI_ENTER_PRIVATE_MOUNTS_OR_SKIP();
    TempDir dir;
    const QString folder = dir.file("folder");
    test::makeDir(folder);
    test::writeFile(folder + "/keep.txt", "");
    // Goes after the mount: a listing that waits on it ends when the mount goes.
    std::future<Result<std::vector<FileEntry>>> listed;
    test::HangingMount dead(folder + "/nas", test::HangingMount::Options{});
    ASSERT_TRUE(dead.ok()) << dead.error()->toStdString();
    ASSERT_EQ(::symlink((folder + "/nas/share").toUtf8().constData(), (folder + "/nas link").toUtf8().constData()), 0);
    ASSERT_EQ(::symlink((folder + "/nas/share/report.pdf").toUtf8().constData(), (folder + "/notes").toUtf8().constData()),
              0);
    dead.die();
    listed = std::async(std::launch::async, [folder] { return DirectoryService().entries(QUrl::fromLocalFile(folder), false); });
    ASSERT_EQ(listed.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the listing waited on the mount";
    const Result<std::vector<FileEntry>> entries = listed.get();
    ASSERT_TRUE(entries.ok()) << entries.error().text().toStdString();
    ASSERT_EQ(namesOf(entries.value()), (QStringList{"nas", "keep.txt", "nas link", "notes"}));
    const FileEntry& nas = entries->front();
    EXPECT_TRUE(nas.isNavigable());
    EXPECT_EQ(nas.kind, FileKind::folder);
    EXPECT_TRUE(DirectoryService::awaitsDetails(nas));
    EXPECT_EQ(nas.url(), QUrl::fromLocalFile(folder + "/nas"));
    EXPECT_EQ((*entries)[2].kind, FileKind::other);
    EXPECT_EQ((*entries)[3].kind, FileKind::document);
    EXPECT_FALSE(DirectoryService::awaitsDetails((*entries)[1]));
}

TEST(DirectoryService, ChildUrlsAndKindsMatchTheSingleItemReader)
{
    TempDir dir;
    const QStringList names{"a b#c?d", "100%", "x:y@z", QStringLiteral("naïve.JPG"), "[x].jpg", "+&=;.pdf",
                            "noext", ".dotfile", "archive.tar.GZ"};
    test::makeDir(dir.file("folder"));
    for (const QString& name : names)
        test::writeFile(dir.file("folder/") + name, "");
    test::makeDir(dir.file("folder/pics.jpg"));
    for (const FileEntry& listed : listAll(dir.file("folder"), true)) {
        EXPECT_EQ(listed.url(), childUrl(dir.url("folder"), listed.name)) << listed.name.toStdString();
        const Result<FileEntry> single = DirectoryService::entry(listed.url());
        ASSERT_TRUE(single.ok()) << listed.name.toStdString();
        EXPECT_EQ(listed.id(), single->id());
        EXPECT_EQ(listed.kind, single->kind) << listed.name.toStdString();
        EXPECT_EQ(listed.url(), single->url());
    }
}

// A listed entry's texts are made together, along whichever path its folder's and its own name
// take (plain, needing escapes in the URL, holding a "%"): each entry is the one the single-item
// reader makes, and each text is still a string of its own, changed alone and NUL-terminated
// where Qt promises it.
TEST(DirectoryService, ListedTextsStandAlone)
{
    TempDir dir;
    for (const QString& folder : {QStringLiteral("plain"), QStringLiteral("a b"), QStringLiteral("café"),
                                  QStringLiteral("50%")}) {
        test::makeDir(dir.file(folder));
        for (const QString& name : {QStringLiteral("plain-name.txt"), QStringLiteral("with space.txt"),
                                    QStringLiteral("naïve.txt"), QStringLiteral("100%.txt"), QStringLiteral("x:y@z")})
            test::writeFile(dir.file(folder + QLatin1Char('/') + name), "");
        for (FileEntry entry : listAll(dir.file(folder), false)) {
            SCOPED_TRACE((folder + QLatin1Char('/') + entry.name).toStdString());
            EXPECT_EQ(entry, DirectoryService::entry(entry.url()).value());
            const FileEntry before = entry;
            for (const QString* text :
                 {static_cast<const QString*>(&entry.name), &entry.id(), &entry.resourceIdentity()})
                EXPECT_EQ(text->utf16()[text->size()], 0) << text->toStdString();
            const QString path = entry.url().path();
            EXPECT_EQ(path.utf16()[path.size()], 0);

            entry.name.append(QStringLiteral("-renamed"));
            EXPECT_EQ(entry.id(), before.id());
            EXPECT_EQ(entry.resourceIdentity(), before.resourceIdentity());
            EXPECT_EQ(entry.url(), before.url());
            EXPECT_EQ(entry.url(), childUrl(dir.url(folder), before.name));
        }
    }
}
