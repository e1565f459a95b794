#include "space/DuplicateScanner.h"
#include "space/ScanObserver.h"
#include "space/SpaceReviewService.h"

#include "SpaceTestSupport.h"
#include "listing/CreativePinnedDirectory.h"

#include <gtest/gtest.h>

#include <climits>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace dozi;
using dozi::test::TempDir;

namespace {

// Levels of the chain: with names of two bytes its paths run past PATH_MAX.
constexpr int depth = 1800;
static_assert(depth * 3 > PATH_MAX);
// The descriptors the process may hold while it scans: far fewer than the levels.
constexpr rlim_t descriptorLimit = 256;

// The 64 bytes of the file at `level`: two neighbouring levels share them.
QByteArray body(int level) { return QByteArray::number(level / 2).rightJustified(63, '0') + '\n'; }

void writeAt(int folder, const char* name, const QByteArray& contents)
{
    const int fd = ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, contents.constData(), size_t(contents.size())), contents.size());
    ::close(fd);
}

// A chain of `depth` folders "dd" below `top`, made through descriptors, each holding a file
// "f" of body(level); the deepest also holds "large" of `largeBytes` bytes. Removed again
// the same way (the paths are too long for removal by path).
class DeepChain {
public:
    DeepChain(const QString& top, qint64 largeBytes) : top_(top)
    {
        int fd = ::open(test::encoded(top).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        for (int level = 0; level < depth && fd >= 0; ++level) {
            EXPECT_EQ(::mkdirat(fd, "dd", 0755), 0);
            const int below = ::openat(fd, "dd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = below;
            writeAt(fd, "f", body(level));
        }
        if (largeBytes > 0)
            writeAt(fd, "large", QByteArray(largeBytes, 'L'));
        ::close(fd);
    }
    ~DeepChain() { remove(); }

    // The path of the folder at `level` (0: the first "dd").
    QString folder(int level) const
    {
        QString path = top_;
        for (int i = 0; i <= level; ++i)
            path += QStringLiteral("/dd");
        return path;
    }

    // Empties and removes every "dd" below the top, one descriptor open at a time.
    void remove() const
    {
        int fd = ::open(test::encoded(top_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int levels = 0;
        for (int below; fd >= 0 && (below = ::openat(fd, "dd", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) >= 0; ++levels) {
            ::close(fd);
            fd = below;
        }
        for (; fd >= 0 && levels > 0; --levels) {
            ::unlinkat(fd, "f", 0);
            ::unlinkat(fd, "large", 0);
            const int above = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = above;
            ::unlinkat(fd, "dd", AT_REMOVEDIR);
        }
        if (fd >= 0)
            ::close(fd);
    }

private:
    QString top_;
};

// Runs `work` with the process's descriptors limited, as under a low `ulimit -n`.
template <typename Work>
auto withDescriptorLimit(rlim_t limit, Work work)
{
    struct rlimit saved {};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    struct rlimit lowered = saved;
    lowered.rlim_cur = std::min(limit, saved.rlim_cur);
    ::setrlimit(RLIMIT_NOFILE, &lowered);
    auto result = work();
    ::setrlimit(RLIMIT_NOFILE, &saved);
    return result;
}

// Hears the folders as they are listed.
class ListingHook : public ScanObserver {
public:
    std::function<void(const QUrl&)> onListing;
    void listing(const QUrl& folder) override
    {
        if (onListing)
            onListing(folder);
    }
};

} // namespace

// A chain deeper than any path the system takes is scanned whole under a low descriptor
// limit: every pair of equal files is found with its size, and each copy can be verified
// again by its URL.
TEST(DeepTree, DuplicatesAreFoundPastPathMaxWithFewDescriptors)
{
    TempDir dir;
    const DeepChain chain(dir.path(), 0);
    const Result<DuplicateScanResult> result =
        withDescriptorLimit(descriptorLimit, [&] { return DuplicateScanner().scan(dir.url(), false); });
    ASSERT_TRUE(result.ok()) << result.error().text().toStdString();
    EXPECT_TRUE(result->issues.empty()) << result->issues.front().message.toStdString();
    EXPECT_EQ(result->scannedCount, 2 * depth);
    EXPECT_EQ(result->hashedCount, depth);
    ASSERT_EQ(result->groups.size(), std::size_t(depth / 2));
    for (const DuplicateSet& group : result->groups) {
        ASSERT_EQ(group.members.size(), 2u);
        EXPECT_EQ(group.size, 64);
    }
    EXPECT_LE(CreativePinnedDirectory::openCount(), CreativePinnedDirectory::openLimit);

    // The deepest pair: both paths are longer than PATH_MAX.
    std::optional<FileEntry> deepest;
    const DuplicateSet* deepestGroup = nullptr;
    for (const DuplicateSet& group : result->groups)
        for (const DuplicateMember& member : group.members)
            if (!deepest || urlPath(member.url()).size() > urlPath(deepest->url()).size()) {
                deepest = member.entry();
                deepestGroup = &group;
            }
    ASSERT_TRUE(deepest.has_value());
    EXPECT_EQ(urlPath(deepest->url()), chain.folder(depth - 1) + QStringLiteral("/f"));
    EXPECT_GT(pathBytes(deepest->url()).size(), PATH_MAX);
    const Result<bool> same = withDescriptorLimit(
        descriptorLimit, [&] { return DuplicateScanner().verify(*deepest, deepestGroup->digest()); });
    ASSERT_TRUE(same.ok()) << same.error().text().toStdString();
    EXPECT_TRUE(*same);
}

// Space Review walks the same chain with few descriptors and offers the large file at its
// bottom; a folder high up the chain moved away during the walk takes back everything found
// below it, and says so.
TEST(DeepTree, SpaceReviewWalksPastPathMaxAndDropsWhatAMovedFolderHeld)
{
    TempDir dir;
    const QString home = dir.path() + QStringLiteral("/home");
    test::makeDir(home);
    const QString root = dir.path() + QStringLiteral("/review");
    test::makeDir(root);
    const DeepChain chain(root, 5000);
    const SpaceReviewService service(fileUrl(home));
    const SpaceReviewOptions options(1000, 30, false, false, {}, 100000);

    const Result<SpaceReviewResult> whole = withDescriptorLimit(
        descriptorLimit, [&] { return service.scan(fileUrl(root), options, Date::now()); });
    ASSERT_TRUE(whole.ok()) << whole.error().text().toStdString();
    EXPECT_TRUE(whole->issues.empty()) << whole->issues.front().message.toStdString();
    EXPECT_EQ(whole->scannedCount, 2 * depth + 1);
    ASSERT_EQ(whole->candidates.size(), 1u);
    EXPECT_EQ(whole->candidates[0].logicalBytes, 5000);
    EXPECT_EQ(urlPath(whole->candidates[0].entry.url()), chain.folder(depth - 1) + QStringLiteral("/large"));
    EXPECT_LE(CreativePinnedDirectory::openCount(), CreativePinnedDirectory::openLimit);

    // The third folder is renamed once the walk is well below it: nothing under its old path
    // is offered, and the scan names that folder once.
    ListingHook hook;
    bool moved = false;
    hook.onListing = [&](const QUrl& folder) {
        if (!moved && urlPath(folder) == chain.folder(20)) {
            moved = true;
            ASSERT_EQ(::rename(test::encoded(chain.folder(2)).constData(),
                               test::encoded(chain.folder(1) + QStringLiteral("/moved")).constData()),
                      0);
        }
    };
    Result<SpaceReviewResult> changed = Error::cancelled();
    {
        const ScanObserver::Scoped scoped(hook);
        changed = withDescriptorLimit(descriptorLimit,
                                      [&] { return service.scan(fileUrl(root), options, Date::now()); });
    }
    ASSERT_TRUE(moved);
    ASSERT_EQ(::rename(test::encoded(chain.folder(1) + QStringLiteral("/moved")).constData(),
                       test::encoded(chain.folder(2)).constData()),
              0);
    ASSERT_TRUE(changed.ok()) << changed.error().text().toStdString();
    EXPECT_TRUE(changed->candidates.empty());
    ASSERT_EQ(changed->issues.size(), 1u);
    EXPECT_EQ(urlPath(changed->issues[0].url), chain.folder(2));
    EXPECT_EQ(changed->issues[0].message, CreativePinnedDirectory::containingFolderChangedText());
}
