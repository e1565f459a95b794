/*
 * Runs GitStatusService::status against folders on disk and checks the branch, top folder and
 * change count it returns, or the error it gives. Helpers build repositories and scripts in a
 * temporary folder per test. Logs written by a wrapper show which commands ran and with what
 * environment, and marker files show whether a program named by the repository was started. The
 * tests on deadlines, output limits and cancellation record process ids and use /proc to check
 * that nothing is left running. They therefore need Linux and an installed git.
 */
#include "common/FileUrl.h"
#include "developer/DeveloperToolError.h"
#include "developer/GitStatusService.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <unistd.h>

using namespace dozi;

// The real /usr/bin/git on repositories made here, and shell scripts standing in for git
// where git cannot be made to fail. Repositories live in the system's temporary folder: the
// build tree lies inside the project's own clone, where every folder is in a work tree.

namespace {

QString text(const Error& error) { return error.text(); }

// The ASSERTs end this helper, not the test that called it: a failure is recorded and the caller
// goes on.
void writeText(const QString& path, const QByteArray& contents, bool executable = false)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(contents);
    // Closed before it can be run, because Linux refuses to execute a file that is still open for
    // writing.
    file.close();
    if (executable) {
        ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                        | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    }
}

// A file that cannot be opened reads as empty. The /proc checks rely on this when a process ends
// between being listed and being read, and recordedPid relies on it while it waits for its file.
QByteArray readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A script standing in for git; `body` follows "#!/bin/sh".
QString script(const QTemporaryDir& dir, const QString& name, const QByteArray& body)
{
    const QString path = dir.filePath(name);
    writeText(path, "#!/bin/sh\n" + body + "\n", true);
    return path;
}

// Runs the real git for a fixture, without the user's or the system's configuration.
QByteArray git(const QString& folder, const QStringList& arguments, const QStringList& extraEnvironment = {})
{
    // The environment is replaced, not extended, so settings from the developer's shell cannot
    // change the fixture. With the global and system configuration switched off, the name and
    // address needed for a commit have to come from the -c options, as does the branch name "main"
    // that the tests expect.
    QProcess process;
    QStringList environment{"PATH=/usr/bin:/bin", "HOME=" + QDir::homePath(), "GIT_CONFIG_GLOBAL=/dev/null",
                            "GIT_CONFIG_SYSTEM=/dev/null", "LC_ALL=C"};
    process.setEnvironment(environment + extraEnvironment);
    process.setWorkingDirectory(folder);
    process.start("/usr/bin/git", QStringList{"-c", "user.name=Dozi Test", "-c", "user.email=test@example.invalid",
                                              "-c", "init.defaultBranch=main"}
                                      + arguments);
    process.waitForFinished(20000);
    // A failure is recorded but does not stop the helper, which still returns whatever git
    // printed.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << arguments.join(' ').toStdString() << ": "
                                     << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

// A repository with one committed file, a.txt.
QString makeRepository(const QTemporaryDir& dir, const QString& name = QStringLiteral("repo"))
{
    // The commit gives HEAD something to point at, which the detached-HEAD test needs. The content
    // "one\n" is four bytes long, and a later test replaces it with "two\n" of the same size.
    const QString repo = dir.filePath(name);
    QDir().mkpath(repo);
    git(repo, {"init", "-q"});
    writeText(repo + "/a.txt", "one\n");
    git(repo, {"add", "a.txt"});
    git(repo, {"commit", "-q", "-m", "first"});
    return repo;
}

// Whether some process of the group is still alive (zombies waiting for a parent do not count).
bool groupAlive(pid_t group)
{
    // Signal 0 delivers nothing and just asks whether the group exists; ESRCH means it has no
    // process left. A zombie still counts for kill, so any other answer needs the closer look in
    // /proc below.
    if (::kill(-group, 0) != 0 && errno == ESRCH)
        return false;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool number = false;
        entry.toInt(&number);
        if (!number)
            continue;
        const QByteArray stat = readText("/proc/" + entry + "/stat");
        // The program name stands in parentheses and may itself contain spaces or a closing
        // parenthesis, so the fields are counted from the last one.
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0)
            continue;
        // After ") " come the state, the parent and the process group. From "42 (a b) S 1 40 ..."
        // the fields start "S", "1", "40", so index 0 is the state and index 2 the group.
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() > 2 && fields[2].toInt() == group && fields[0] != "Z")
            return true;
    }
    return false;
}

// Waits a little for the group to end (the kill is sent before the run returns; the kernel
// may take a moment to finish the processes off).
bool groupEnds(pid_t group)
{
    // No group recorded: the script was stopped before its first line ran (a 50 ms deadline
    // on a loaded machine), so nothing of it can be left. (0 would test our own group.)
    if (group <= 0)
        return true;
    // At most 100 rounds of 20 ms, about two seconds, before the group counts as left running.
    for (int i = 0; i < 100; ++i) {
        if (!groupAlive(group))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

pid_t recordedPid(const QString& path)
{
    // Waits up to a second for content, not for the file: the shell creates the file before echo
    // writes the number into it.
    for (int i = 0; i < 100 && readText(path).trimmed().isEmpty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Text that never arrived converts to 0, the value groupEnds takes to mean that no group was
    // recorded.
    return pid_t(readText(path).trimmed().toInt());
}

bool processAlive(pid_t pid)
{
    // Same reading of the stat line as in groupAlive, for a single process. A missing process and
    // a zombie both give false, and the size is checked before the state letter is read.
    const QByteArray stat = readText("/proc/" + QString::number(pid) + "/stat");
    const qsizetype close = stat.lastIndexOf(')');
    return close >= 0 && stat.size() > close + 2 && stat.at(close + 2) != 'Z';
}

} // namespace

TEST(GitStatusService, ReadsBranchTopFolderAndChangesOfARealRepository)
{
    QTemporaryDir dir;
    const QString repo = makeRepository(dir);
    QDir().mkpath(repo + "/sub/deeper");
    // git reports the top folder with symbolic links resolved, so the expected path is resolved
    // too; otherwise a temporary folder reached through a link would not match.
    const QUrl top = fileUrl(QFileInfo(repo).canonicalFilePath());
    const GitStatusService service;

    auto clean = service.status(fileUrl(repo), 3);
    ASSERT_TRUE(clean.ok()) << text(clean.error()).toStdString();
    ASSERT_TRUE(clean->has_value());
    EXPECT_EQ(**clean, (GitFolderStatus{top, "main", 0, false}));

    writeText(repo + "/a.txt", "two\n");
    writeText(repo + "/new.txt", "new\n");
    // The rename is staged while the new text is not, so git lists one entry with both changes,
    // followed by the former path a.txt. With the untracked new.txt that makes 2. The empty
    // sub/deeper folders do not appear, as git does not track folders.
    git(repo, {"mv", "a.txt", "moved.txt"});
    auto changed = service.status(fileUrl(repo + "/sub/deeper"), 3);
    ASSERT_TRUE(changed.ok() && changed->has_value());
    EXPECT_EQ((*changed)->repository, top); // a subfolder reports the top folder
    EXPECT_EQ((*changed)->changedCount, 2); // the rename (its former path not counted), new.txt

    // With HEAD detached there is no branch name to read, so the branch field holds the short
    // revision.
    git(repo, {"checkout", "-q", "--detach"});
    // Asked of git instead of cut to a fixed length, since git chooses how many digits a short
    // revision needs.
    const QString shortRevision = QString::fromUtf8(git(repo, {"rev-parse", "--short", "HEAD"})).trimmed();
    auto detached = service.status(fileUrl(repo), 3);
    ASSERT_TRUE(detached.ok() && detached->has_value());
    EXPECT_EQ((*detached)->branch, shortRevision);
    EXPECT_TRUE((*detached)->isDetached);
}

TEST(GitStatusService, OutsideAWorkTreeAndBadLocationsRunLittleOrNoGit)
{
    QTemporaryDir dir;
    const QString log = dir.filePath("log");
    // Adds one line per invocation to the log, then becomes the real git through exec, so answers
    // and exit codes are unchanged.
    const QString wrapper = script(dir, "git", "printf '%s\\n' \"$*\" >> '" + log.toUtf8() + "'\nexec /usr/bin/git \"$@\"");
    QDir().mkpath(dir.filePath("plain"));
    writeText(dir.filePath("file"), "x");
    // The link leads to an existing folder, so its refusal below comes from its being a link and
    // not from a missing target.
    ASSERT_EQ(::symlink("plain", QFile::encodeName(dir.filePath("link")).constData()), 0);
    const GitStatusService service(QFile::encodeName(wrapper));

    auto outside = service.status(fileUrl(dir.filePath("plain")), 3);
    ASSERT_TRUE(outside.ok()) << text(outside.error()).toStdString();
    // Being outside a work tree is an ordinary answer, a result without a value, not an error.
    EXPECT_FALSE(outside->has_value());
    const QList<QByteArray> lines = readText(log).trimmed().split('\n');
    // One line means that one command ran: once git finds no top folder, the branch, configuration
    // and status are not asked for.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith("rev-parse --show-toplevel")) << lines[0].toStdString();

    // Cleared so that the check after the bad locations sees only what they caused.
    QFile::remove(log);
    for (const char* bad : {"file", "link"}) {
        auto refused = service.status(fileUrl(dir.filePath(bad)), 3);
        ASSERT_FALSE(refused.ok()) << bad;
        EXPECT_TRUE(DeveloperToolError::is(refused.error(), DeveloperToolError::Case::invalidLocation));
        EXPECT_EQ(refused.error().text(), "Choose a readable local folder.");
    }
    auto missing = service.status(fileUrl(dir.filePath("missing")), 3);
    ASSERT_FALSE(missing.ok());
    // A missing folder and a missing git both give ENOENT. The path in the error tells them apart:
    // the folder here, the program further down.
    EXPECT_TRUE(missing.error().isPosix(ENOENT));
    EXPECT_EQ(missing.error().path(), dir.filePath("missing"));
    EXPECT_FALSE(QFile::exists(log)); // git never ran

    auto noGit = GitStatusService("/nonexistent/git").status(fileUrl(dir.filePath("plain")), 3);
    ASSERT_FALSE(noGit.ok());
    EXPECT_TRUE(noGit.error().isPosix(ENOENT));
    EXPECT_EQ(noGit.error().path(), "/nonexistent/git");
}

TEST(GitStatusService, EveryInvocationGetsTheFixedPrefixAndEnvironment)
{
    QTemporaryDir dir;
    const QString repo = makeRepository(dir);
    const QString log = dir.filePath("log");
    // Brackets around each argument show where one ends and the next begins, which a plain join
    // would hide. /proc/$$/environ holds the environment as the process received it, before the
    // shell adds variables of its own. Sorting makes the order predictable.
    const QString wrapper = script(dir, "git",
                                   "{ printf 'ARGS'; printf ' [%s]' \"$@\"; echo; tr '\\000' '\\n' < /proc/$$/environ | "
                                   "sort; } >> '" + log.toUtf8() + "'\nexec /usr/bin/git \"$@\"");
    auto status = GitStatusService(QFile::encodeName(wrapper)).status(fileUrl(repo), 3);
    ASSERT_TRUE(status.ok() && status->has_value());

    const QByteArray prefix = "ARGS [--no-optional-locks] [-c] [core.fsmonitor=false] [-c] [core.untrackedCache=false] "
                              "[-c] [core.hooksPath=/dev/null] [-c] [protocol.allow=never] [-C] [" + QFile::encodeName(repo) + "] ";
    // Written in sorted order to match the script's output. The comparison below is exact, so a
    // variable added to the service's environment must be added here too.
    QList<QByteArray> environment{"GIT_ALLOW_PROTOCOL=", "GIT_CONFIG_GLOBAL=/dev/null", "GIT_CONFIG_SYSTEM=/dev/null",
                                  "GIT_NO_LAZY_FETCH=1", "GIT_OPTIONAL_LOCKS=0", "GIT_TERMINAL_PROMPT=0",
                                  "HOME=" + QFile::encodeName(QDir::homePath()), "LC_ALL=C", "PATH=/usr/bin:/bin"};
    const QList<QByteArray> lines = readText(log).trimmed().split('\n');
    QList<QByteArray> commands;
    const qsizetype block = environment.size() + 1;
    for (qsizetype i = 0; i < lines.size(); i += block) {
        ASSERT_TRUE(lines[i].startsWith(prefix)) << lines[i].toStdString();
        commands << lines[i].mid(prefix.size());
        EXPECT_EQ(lines.mid(i + 1, environment.size()), environment);
    }
    // The order matters: the configuration is searched for filters and promisor remotes before
    // status runs. HEAD is on a branch here, so rev-parse --short is not needed.
    EXPECT_EQ(commands, (QList<QByteArray>{"[rev-parse] [--show-toplevel]", "[symbolic-ref] [--quiet] [--short] [HEAD]",
                                           "[config] [-z] [--get-regexp] [^(filter\\..*\\.(clean|process)|"
                                           "extensions\\.partialclone|remote\\..*\\.promisor)$]",
                                           "[status] [--porcelain=v1] [-z] [--untracked-files=normal] "
                                           "[--ignore-submodules=all]"}));
}

TEST(GitStatusService, RunsNoCommandTheRepositoryConfigures)
{
    QTemporaryDir dir;
    // Content filters: a plain `git status` runs them on a modified file (shown on a copy).
    for (const char* key : {"filter.mark.clean", "filter.mark.process"}) {
        const QString repo = makeRepository(dir, QString::fromLatin1(key));
        writeText(repo + "/.gitattributes", "*.txt filter=mark\n");
        git(repo, {"add", ".gitattributes"});
        git(repo, {"commit", "-q", "-m", "attributes"});
        // Set after the last commit, so none of the fixture's own git commands can leave the
        // marker. The cat passes the contents on, as a working filter would.
        git(repo, {"config", key, "touch filter-ran; cat"});
        // The same size: git must read the contents, through the filter, to compare them.
        writeText(repo + "/a.txt", "two\n");
        // The plain git works on a copy because its marker would otherwise lie in the repository
        // that is checked after the service has run.
        const QString copy = repo + "-copy";
        ASSERT_EQ(QProcess::execute("/bin/cp", {"-a", repo, copy}), 0);
        QProcess plain;
        plain.setWorkingDirectory(copy);
        plain.setEnvironment({"PATH=/usr/bin:/bin", "GIT_CONFIG_GLOBAL=/dev/null", "GIT_CONFIG_SYSTEM=/dev/null"});
        plain.start("/usr/bin/git", {"status", "--porcelain"});
        plain.waitForFinished(20000);
        // Proves that the fixture really triggers the filter. Without this, the missing marker
        // after the service's run would mean nothing.
        EXPECT_TRUE(QFile::exists(copy + "/filter-ran")) << key;

        auto refused = GitStatusService().status(fileUrl(repo), 3);
        ASSERT_FALSE(refused.ok()) << key;
        EXPECT_TRUE(DeveloperToolError::is(refused.error(), DeveloperToolError::Case::failed));
        EXPECT_EQ(refused.error().text(),
                  "This repository uses content filters; Dozi does not run them for the path-bar status.");
        // The service must refuse on reading the configuration, before a status could start the
        // filter.
        EXPECT_FALSE(QFile::exists(repo + "/filter-ran")) << key;
    }

    // Hooks, in the repository's hooks folder and in one its configuration names, and a
    // file-system monitor program.
    const QString repo = makeRepository(dir);
    const QString markers = dir.filePath("markers");
    QDir().mkpath(markers);
    QDir().mkpath(repo + "/configured-hooks");
    for (const char* hook :
         {"applypatch-msg", "pre-applypatch", "post-applypatch", "pre-commit", "pre-merge-commit",
          "prepare-commit-msg", "commit-msg", "post-commit", "pre-rebase", "post-checkout", "post-merge", "pre-push",
          "pre-receive", "update", "proc-receive", "post-receive", "post-update", "reference-transaction",
          "push-to-checkout", "pre-auto-gc", "post-rewrite", "sendemail-validate", "fsmonitor-watchman",
          "post-index-change"}) {
        // Each hook leaves a file with its own name, so a failure tells which one ran.
        const QByteArray body = "#!/bin/sh\ntouch '" + QFile::encodeName(markers) + "/" + hook + "'\n";
        writeText(repo + "/.git/hooks/" + hook, body, true);
        writeText(repo + "/configured-hooks/" + hook, body, true);
    }
    writeText(dir.filePath("monitor"), "#!/bin/sh\ntouch '" + QFile::encodeName(markers) + "/monitor'\n", true);
    // Configured after the fixture's commit, so making the repository cannot run these programs.
    // The service's -c options have to win over both settings.
    git(repo, {"config", "core.hooksPath", repo + "/configured-hooks"});
    git(repo, {"config", "core.fsmonitor", dir.filePath("monitor")});
    writeText(repo + "/a.txt", "changed\n");
    auto status = GitStatusService().status(fileUrl(repo), 3);
    ASSERT_TRUE(status.ok()) << text(status.error()).toStdString();
    ASSERT_TRUE(status->has_value());
    // The hooks folder holds 24 untracked files but counts once, because --untracked-files=normal
    // lists an untracked folder as a single entry.
    EXPECT_EQ((*status)->changedCount, 2); // a.txt and the untracked hooks folder
    // Comparing with an empty list, instead of testing for emptiness, prints the names of the
    // programs that ran.
    EXPECT_EQ(QDir(markers).entryList(QDir::Files), QStringList());
}

// A partial clone made self-contained: its promisor remote's URL leads nowhere and its
// upload-pack command leaves a marker. A plain `git status` needs the missing blob of a.txt
// (to compare line endings under core.autocrlf) and runs that command to fetch it.
QString makeLazyFetchingClone(const QTemporaryDir& dir, const QString& marker)
{
    const QString server = dir.filePath("server");
    QDir().mkpath(server);
    git(server, {"init", "-q"});
    writeText(server + "/a.txt", "one\r\ntwo\r\n");
    git(server, {"add", "a.txt"});
    git(server, {"commit", "-q", "-m", "first"});
    // Without this the server side ignores the clone's --filter and sends the file contents,
    // leaving nothing to fetch later.
    git(server, {"config", "uploadpack.allowFilter", "true"});
    const QString clone = dir.filePath("clone");
    git(dir.path(), {"clone", "-q", "--filter=blob:none", "--no-checkout", "file://" + server, clone});
    // Fills the index from HEAD's tree, which was cloned, without needing the contents of the
    // files.
    git(clone, {"read-tree", "HEAD"});
    writeText(clone + "/a.txt", "one\r\ntwo\r\n");
    git(clone, {"config", "core.autocrlf", "true"});
    // The last steps follow the clone, which needed a working server and upload-pack command. From
    // here a fetch leaves the marker and then finds no repository.
    git(clone, {"config", "remote.origin.uploadpack", "touch '" + marker + "'; git-upload-pack"});
    git(clone, {"config", "remote.origin.url", "file:///nonexistent"});
    // Overrides a "-c protocol.allow=never" given on the command line.
    git(clone, {"config", "protocol.file.allow", "always"});
    QDir(server).removeRecursively();
    return clone;
}

TEST(GitStatusService, APartialCloneShowsItsStatusUnlessItWouldFetch)
{
    QTemporaryDir dir;
    const QString marker = dir.filePath("MARKER");

    // Every file of the work tree came with the clone: git needs nothing more for the status.
    const QString server = dir.filePath("complete-server");
    QDir().mkpath(server);
    git(server, {"init", "-q"});
    writeText(server + "/a.txt", "one\n");
    QDir().mkpath(server + "/docs");
    writeText(server + "/docs/b.txt", "two\n");
    git(server, {"add", "."});
    git(server, {"commit", "-q", "-m", "first"});
    // The second commit leaves the first version of a.txt out of the clone: with blob:none just
    // the contents being checked out are fetched. So the clone does lack an object, though not one
    // that status needs.
    writeText(server + "/a.txt", "one, again\n");
    git(server, {"commit", "-q", "-am", "second"});
    git(server, {"config", "uploadpack.allowFilter", "true"});
    const QString complete = dir.filePath("complete");
    git(dir.path(), {"clone", "-q", "--filter=blob:none", "file://" + server, complete});
    git(complete, {"config", "remote.origin.uploadpack", "touch '" + marker + "'; git-upload-pack"});
    git(complete, {"config", "protocol.file.allow", "always"});
    // Confirms that git recorded a promisor remote. Otherwise the test would be about an ordinary
    // clone.
    ASSERT_FALSE(git(complete, {"config", "--get", "remote.origin.promisor"}).trimmed().isEmpty());

    const QUrl top = fileUrl(QFileInfo(complete).canonicalFilePath());
    auto clean = GitStatusService().status(fileUrl(complete + "/docs"), 5);
    ASSERT_TRUE(clean.ok()) << text(clean.error()).toStdString();
    ASSERT_TRUE(clean->has_value());
    EXPECT_EQ(**clean, (GitFolderStatus{top, "main", 0, false}));
    writeText(complete + "/a.txt", "changed\n");
    writeText(complete + "/new.txt", "new\n");
    auto changed = GitStatusService().status(fileUrl(complete), 5);
    ASSERT_TRUE(changed.ok() && changed->has_value()) << text(changed.error()).toStdString();
    // a.txt, changed, and new.txt, untracked. The object the index names for a.txt is present, so
    // the comparison needs no fetch.
    EXPECT_EQ((*changed)->changedCount, 2);
    EXPECT_FALSE(QFile::exists(marker));

    // A status that needs a missing file: a plain `git status` (on a copy) fetches it by
    // running the repository's upload-pack command; Dozi's shows the status unavailable.
    const QString clone = makeLazyFetchingClone(dir, marker);
    const QString copy = clone + "-copy";
    ASSERT_EQ(QProcess::execute("/bin/cp", {"-a", clone, copy}), 0);
    QProcess plain;
    plain.setWorkingDirectory(copy);
    plain.setEnvironment({"PATH=/usr/bin:/bin", "GIT_CONFIG_GLOBAL=/dev/null", "GIT_CONFIG_SYSTEM=/dev/null"});
    plain.start("/usr/bin/git", {"status", "--porcelain"});
    plain.waitForFinished(20000);
    ASSERT_TRUE(QFile::exists(marker)) << "the fixture no longer makes git fetch";
    // Both copies name the same absolute marker path, so the file left by the plain run must go
    // before the service is tried.
    QFile::remove(marker);

    auto refused = GitStatusService().status(fileUrl(clone), 5);
    ASSERT_FALSE(refused.ok());
    // The service lets git run status here and names the fetch once that has failed, unlike
    // content filters, for which it refuses beforehand.
    EXPECT_TRUE(DeveloperToolError::is(refused.error(), DeveloperToolError::Case::failed));
    EXPECT_EQ(refused.error().text(),
              "Git would have to fetch missing files for this status; Dozi does not fetch for the path-bar status.");
    EXPECT_FALSE(QFile::exists(marker));
}

TEST(GitStatusService, AnswersOfGitGiveThePartsTexts)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("folder"));
    // Each case answers one invocation; the others succeed with nothing to say.
    struct Case {
        // Also the file name of the case's script, so names must be unique and free of slashes.
        const char* name;
        QByteArray answers;
        const char* expected; // the error text, or empty for a result
    };
    // A branch of a shell case statement tested against the joined arguments. The leading star
    // absorbs the fixed options that come first, and the escaped space keeps the pattern one word.
    const QByteArray top = "*rev-parse\\ --show-toplevel) echo /work/tree; exit 0;;\n";
    // The exit status of the config search decides: 1 means no matching key, which is normal,
    // while 3 is a failure. Its pattern argument contains the word promisor, so both *config* and
    // *promisor* match that one command, and the shell takes the first branch that fits. A key
    // without a value counts as set, while false, 0 and an empty value do not.
    const Case cases[] = {
        {"no-head", top + "*symbolic-ref*) exit 1;;\n*rev-parse\\ --short*) exit 128;;\n",
         "The repository has no readable HEAD."},
        {"probe-fails", top + "*symbolic-ref*) echo main; exit 0;;\n*config*) exit 3;;\n",
         "Git could not read this repository's status."},
        {"status-fails", top + "*symbolic-ref*) echo main; exit 0;;\n*config*) exit 1;;\n*status*) exit 128;;\n",
         "Git could not read this repository's status."},
        {"filters", top + "*symbolic-ref*) echo main; exit 0;;\n*config*) printf 'filter.x.clean\\ncat\\000'; exit 0;;\n",
         "This repository uses content filters; Dozi does not run them for the path-bar status."},
        {"filter-bare", top + "*symbolic-ref*) echo main; exit 0;;\n*config*) printf 'filter.x.process\\000'; exit 0;;\n",
         "This repository uses content filters; Dozi does not run them for the path-bar status."},
        // One reading answers both probes; a filter is named first whatever the order.
        {"promisor-and-filter", top + "*symbolic-ref*) echo main; exit 0;;\n*config*) printf 'remote.a.promisor\\ntrue"
                                      "\\000filter.x.clean\\ncat\\000'; exit 0;;\n",
         "This repository uses content filters; Dozi does not run them for the path-bar status."},
        // A partial clone is asked like any repository; its failed status names the fetch it needed.
        {"promisor", top + "*symbolic-ref*) echo main; exit 0;;\n*promisor*) printf 'remote.a.promisor\\n1\\000'; exit 0;;\n"
                           "*status*) exit 128;;\n",
         "Git would have to fetch missing files for this status; Dozi does not fetch for the path-bar status."},
        {"promisor-bare", top + "*symbolic-ref*) echo main; exit 0;;\n*promisor*) printf 'remote.a.promisor\\000'; exit 0;;\n"
                                "*status*) exit 128;;\n",
         "Git would have to fetch missing files for this status; Dozi does not fetch for the path-bar status."},
        {"partial-clone", top + "*symbolic-ref*) echo main; exit 0;;\n*promisor*) printf 'extensions.partialclone\\nx\\000';"
                                " exit 0;;\n*status*) exit 128;;\n",
         "Git would have to fetch missing files for this status; Dozi does not fetch for the path-bar status."},
        {"promisor-probe-fails", top + "*symbolic-ref*) echo main; exit 0;;\n*promisor*) exit 3;;\n*config*) exit 1;;\n",
         "Git could not read this repository's status."},
        {"promisor-reads", top + "*symbolic-ref*) exit 1;;\n*rev-parse\\ --short*) printf 'abc1234\\n\\n'; exit 0;;\n"
                                 "*promisor*) printf 'remote.a.promisor\\ntrue\\000'; exit 0;;\n"
                                 "*status*) printf ' M a\\000?? b\\000'; exit 0;;\n", ""},
        {"empty-top", "*rev-parse\\ --show-toplevel) echo; exit 0;;\n", ""},
        {"detached", top + "*symbolic-ref*) exit 1;;\n*rev-parse\\ --short*) printf 'abc1234\\n\\n'; exit 0;;\n"
                           "*config*) exit 1;;\n*status*) printf ' M a\\000?? b\\000'; exit 0;;\n", ""},
        // Promisor flags that are false: not a promisor remote, a failed status says nothing of fetching.
        {"promisor-false", top + "*symbolic-ref*) echo main; exit 0;;\n"
                                 "*promisor*) printf 'remote.a.promisor\\nfalse\\000remote.b.promisor\\n0\\000"
                                 "remote.c.promisor\\n\\000'; exit 0;;\n*status*) exit 128;;\n",
         "Git could not read this repository's status."},
    };
    for (const Case& c : cases) {
        // Commands that no branch matches fall through to exit 0 without output.
        const QString fake = script(dir, c.name, "case \"$*\" in\n" + c.answers + "esac\nexit 0");
        auto status = GitStatusService(QFile::encodeName(fake)).status(fileUrl(dir.filePath("folder")), 3);
        if (*c.expected) {
            ASSERT_FALSE(status.ok()) << c.name;
            EXPECT_EQ(status.error().text(), c.expected) << c.name;
            continue;
        }
        ASSERT_TRUE(status.ok()) << c.name << ": " << text(status.error()).toStdString();
        // A blank top folder is treated like a folder outside a work tree: success without a
        // value.
        if (QByteArray(c.name) == "empty-top") {
            EXPECT_FALSE(status->has_value());
            continue;
        }
        ASSERT_TRUE(status->has_value());
        // Reached by the two cases that answer in full. Both print the revision with two line
        // ends, which must be trimmed off, and two listing entries for the count.
        EXPECT_EQ(**status, (GitFolderStatus{fileUrl("/work/tree"), "abc1234", 2, true}));
    }
}

TEST(GitStatusService, StopsAtTheDeadlineOverflowAndCancellationLeavingNothingRunning)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("folder"));
    const QUrl folder = fileUrl(dir.filePath("folder"));
    // The script writes down its own process id, which the checks use as the number of its process
    // group.
    const QByteArray group = "echo $$ > '" + QFile::encodeName(dir.filePath("group")) + "'\n";
    auto recordedGroup = [&] { return recordedPid(dir.filePath("group")); };

    const QString sleeper = script(dir, "sleeper", group + "sleep 30");
    // Timeouts that are zero, negative or NaN must still give a short deadline of 0.05 seconds
    // instead of none at all or an immediate answer.
    for (const double timeout : {0.3, 0.0, -1.0, std::nan("")}) {
        // A number left from the previous round would make groupEnds look at a group that has
        // already ended.
        QFile::remove(dir.filePath("group"));
        QElapsedTimer timer;
        timer.start();
        auto status = GitStatusService(QFile::encodeName(sleeper)).status(folder, timeout);
        const double elapsed = double(timer.nsecsElapsed()) / 1e9;
        ASSERT_FALSE(status.ok());
        EXPECT_TRUE(DeveloperToolError::is(status.error(), DeveloperToolError::Case::timedOut));
        // NaN is handled apart because std::max(NaN, 0.05) returns its first argument, NaN, and
        // comparisons with that would fail. The other values give 0.3, 0.05 and 0.05.
        const double allowed = std::isnan(timeout) ? 0.05 : std::max(timeout, 0.05);
        EXPECT_GE(elapsed, allowed) << timeout;
        // The script sleeps for 30 seconds, so returning within 0.2 seconds of the deadline shows
        // that the service stopped it and did not wait for it.
        EXPECT_LT(elapsed, allowed + 0.2) << timeout;
        EXPECT_TRUE(groupEnds(recordedGroup())) << timeout;
    }

    QFile::remove(dir.filePath("group"));
    // Writes 2 MiB and ends by itself, so the error must come from the amount of output, well
    // before the deadline of 3 seconds.
    const QString flood = script(dir, "flood", group + "head -c 2097152 /dev/zero");
    auto flooded = GitStatusService(QFile::encodeName(flood)).status(folder, 3);
    ASSERT_FALSE(flooded.ok());
    EXPECT_TRUE(DeveloperToolError::is(flooded.error(), DeveloperToolError::Case::tooMuchOutput));
    EXPECT_TRUE(groupEnds(recordedGroup()));

    // A process git leaves behind holding its output: never at end of file, so the deadline
    // ends the request, and the leftover is killed with git's group.
    QFile::remove(dir.filePath("group"));
    // The background sleep inherits the script's output, which stays open after the script has
    // ended with success. A service that waited for the exit alone would answer too early.
    const QString leaver = script(dir, "leaver",
                                  group + "sleep 30 &\necho $! > '" + QFile::encodeName(dir.filePath("left")) + "'\nexit 0");
    auto left = GitStatusService(QFile::encodeName(leaver)).status(folder, 0.3);
    ASSERT_FALSE(left.ok());
    EXPECT_TRUE(DeveloperToolError::is(left.error(), DeveloperToolError::Case::timedOut));
    EXPECT_TRUE(groupEnds(recordedGroup()));
    // Checked after groupEnds has waited, since a killed process may need a moment to disappear.
    EXPECT_FALSE(processAlive(recordedPid(dir.filePath("left"))));

    QFile::remove(dir.filePath("group"));
    CancellationFlag cancellation;
    // The thread holds a copy of the flag, so the test depends on copies sharing one state:
    // cancelling the copy must be seen by the service.
    std::thread canceller([cancellation] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        cancellation.cancel();
    });
    QElapsedTimer timer;
    timer.start();
    auto cancelled = GitStatusService(QFile::encodeName(sleeper)).status(folder, 10, cancellation);
    // Joined before the first ASSERT, because leaving the test with a thread that is still
    // joinable would terminate the program.
    canceller.join();
    ASSERT_FALSE(cancelled.ok());
    EXPECT_TRUE(cancelled.error().isCancelled());
    // The deadline is 10 seconds and the script sleeps for 30, so an answer within one second can
    // only come from the cancellation at about 150 ms.
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_TRUE(groupEnds(recordedGroup()));
}
