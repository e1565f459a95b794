/*
 * Runs short shell scripts through ChildProcess::run and checks how the outcome tells the ways a
 * child can end apart. Each test sets up its own temporary directory, a log descriptor and an
 * Options value, then inspects the outcome and, where the script writes a file, that file's size.
 * The cases cover a file size limit, a watch callback that stops the child, plain exit statuses,
 * and programs that cannot be launched.
 */
#include "ArchiveTestSupport.h"

#include "platform/ChildProcess.h"
#include "platform/UniqueFd.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace dozi;
using namespace dozi::test;

namespace {

// The archiver's environment, as the archive service sets it.
const QList<QByteArray> archiverEnvironment{"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8"};

// A failed lstat gives -1, so a file the child has not created yet counts as smaller than any
// limit and the watch below lets the child go on.
qint64 sizeOf(const QString& path)
{
    struct stat st {};
    return lstat(path.toUtf8().constData(), &st) == 0 ? st.st_size : -1;
}

} // namespace

TEST(ChildProcess, FileSizeLimitEndsTheChild)
{
    TempDir dir;
    const QString out = dir.file(QStringLiteral("out"));
    // With exec, head takes over the shell's process, so the signal ends the process itself. A
    // shell waiting for head would exit normally instead, with a status above 128.
    const QString script =
        fakeArchiver(dir, QStringLiteral("writer"), "exec head -c 100000 /dev/zero > \"$1\"");
    UniqueFd log(open(dir.file(QStringLiteral("log")).toUtf8().constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ChildProcess::Options options;
    options.environment = archiverEnvironment;
    options.program = script.toUtf8();
    options.arguments = {out.toUtf8()};
    options.logFd = log.get();
    // The script tries to write 100000 bytes. Writing stops at byte 1000, and the attempt to go
    // past it raises SIGXFSZ, so the file is left at exactly the limit.
    options.fileSizeLimit = 1000;
    const auto outcome = ChildProcess::run(options);
    ASSERT_TRUE(outcome.ok());
    EXPECT_FALSE(outcome->exited);
    EXPECT_EQ(outcome->signal, SIGXFSZ);
    EXPECT_EQ(sizeOf(out), 1000);
}

TEST(ChildProcess, WatchEndsTheChildAndErrorOutputIsCopiedToTheLog)
{
    TempDir dir;
    const QString out = dir.file(QStringLiteral("growing"));
    // Writes without end until it is stopped.
    const QString script = fakeArchiver(dir, QStringLiteral("endless"),
                                        "echo starting >&2\nexec cat /dev/zero > \"$1\"");
    const QString logPath = dir.file(QStringLiteral("log"));
    UniqueFd log(open(logPath.toUtf8().constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ChildProcess::Options options;
    options.environment = archiverEnvironment;
    options.program = script.toUtf8();
    options.arguments = {out.toUtf8()};
    options.logFd = log.get();
    options.watchIntervalMs = 10;
    int calls = 0;
    // Returning true lets the child go on and false ends it.
    options.watch = [&] {
        ++calls;
        return sizeOf(out) < 4 * 1024 * 1024;
    };
    const auto outcome = ChildProcess::run(options);
    ASSERT_TRUE(outcome.ok());
    EXPECT_TRUE(outcome->endedByWatch);
    EXPECT_FALSE(outcome->succeeded());
    EXPECT_EQ(outcome->signal, SIGKILL);
    // The child keeps writing between two looks at the file, so only a lower bound of 4194304
    // bytes can be checked.
    EXPECT_GE(sizeOf(out), 4 * 1024 * 1024);
    EXPECT_GE(calls, 1);
    EXPECT_EQ(readFile(logPath), QByteArray("starting\n"));
}

TEST(ChildProcess, ExitStatusAndLaunchErrors)
{
    TempDir dir;
    UniqueFd log(open(dir.file(QStringLiteral("log")).toUtf8().constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ChildProcess::Options options;
    options.environment = archiverEnvironment;
    options.logFd = log.get();
    options.program = fakeArchiver(dir, QStringLiteral("three"), "exit 3").toUtf8();
    auto outcome = ChildProcess::run(options);
    ASSERT_TRUE(outcome.ok());
    EXPECT_TRUE(outcome->exited);
    EXPECT_EQ(outcome->exitStatus, 3);

    // Standard input is the null device, never the caller's.
    options.program = fakeArchiver(dir, QStringLiteral("reader"), "test -z \"$(cat)\"").toUtf8();
    // The script exits with 0 only if cat reached the end of input without reading a byte.
    outcome = ChildProcess::run(options);
    ASSERT_TRUE(outcome.ok());
    EXPECT_TRUE(outcome->succeeded());

    writeFile(dir.file(QStringLiteral("plain")), "not a program");
    // Neither a missing path nor a file without an interpreter line can be launched. Both must
    // come back as an error carrying the path, not as an outcome with an exit status.
    for (const QString& program : {dir.file(QStringLiteral("missing")), dir.file(QStringLiteral("plain"))}) {
        options.program = program.toUtf8();
        const auto failed = ChildProcess::run(options);
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error().domain(), Error::Domain::posix);
        EXPECT_EQ(failed.error().path(), program);
    }
}
