// The writability worked out from statx must be what faccessat says, whoever runs it (CI runs
// this again as an ordinary user), and it must answer for the common case of a listing: the
// user's own items on a local disk.
#include "platform/WriteAccess.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace dozi;
using namespace dozi::test;

namespace {

TEST(WriteAccessTest, AgreesWithTheKernelAndAnswersForOwnItems)
{
    TempDir temp;
    const struct {
        const char* name;
        mode_t mode;
        bool folder;
    } items[] = {
        {"rw", 0644, false},       {"read-only", 0444, false}, {"no-access", 0000, false},
        {"write-only", 0200, false}, {"group-write", 0464, false}, {"folder", 0755, true},
        {"locked-folder", 0555, true},
    };
    for (const auto& item : items) {
        const QByteArray path = temp.file(QString::fromLatin1(item.name)).toUtf8();
        if (item.folder) {
            ASSERT_EQ(::mkdir(path.constData(), 0700), 0);
        } else {
            const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
        ASSERT_EQ(::chmod(path.constData(), item.mode), 0);
    }
    ASSERT_EQ(::symlink("read-only", temp.file(QStringLiteral("link")).toUtf8().constData()), 0);
    ASSERT_EQ(::symlink("missing", temp.file(QStringLiteral("dangling")).toUtf8().constData()), 0);

    const int folder = ::open(temp.path().toUtf8().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    const WriteAccess access(folder);
    int answered = 0;
    for (const char* name : {"rw", "read-only", "no-access", "write-only", "group-write", "folder", "locked-folder",
                             "link", "dangling"}) {
        SCOPED_TRACE(name);
        struct statx item;
        ASSERT_EQ(::statx(folder, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &item), 0);
        const bool kernel = ::faccessat(folder, name, W_OK, 0) == 0;
        const std::optional<bool> known = access.of(item);
        if (known) {
            EXPECT_EQ(*known, kernel);
            ++answered;
        }
        if (S_ISLNK(item.stx_mode)) {
            EXPECT_FALSE(known.has_value()) << "a link's answer is its target's";
        }
    }
    ::close(folder);

    // On the file systems a home folder lives on, the user's own items need no extra call.
    struct statx probe;
    ASSERT_EQ(::statx(AT_FDCWD, temp.path().toUtf8().constData(), 0, STATX_BASIC_STATS, &probe), 0);
    if (probe.stx_attributes_mask & STATX_ATTR_IMMUTABLE) {
        EXPECT_GT(answered, 0);
    }

    // A folder that is not one gives no answers.
    struct statx any;
    ASSERT_EQ(::statx(AT_FDCWD, temp.file(QStringLiteral("rw")).toUtf8().constData(), 0, STATX_BASIC_STATS, &any), 0);
    EXPECT_FALSE(WriteAccess(-1).of(any).has_value());
}

} // namespace
