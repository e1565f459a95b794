/*
 * Runs a Python FUSE server as a child process and freezes, resumes or ends it, so tests can see
 * how code copes with a mount that stops answering. The calling thread first enters a private
 * mount namespace; a constructor then starts the server and polls the kernel's mount table until
 * the mount shows up. A server counts as dead when all its threads are stopped, not when it has
 * exited. That state is kept in dead_, which decides the order of the teardown.
 */
#include "support/HangingMount.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <csignal>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

namespace dozi::test {

namespace {

const QString python = QStringLiteral("/usr/bin/python3");

QString script() { return QStringLiteral(DOZI_SOURCE_DIR "/tests/support/hanging_fs.py"); }

bool mounted(const QString& mountPoint)
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    // The spaces on both sides make the path match as a whole field: "/tmp/a" is not found in a
    // line for "/tmp/ab".
    const QByteArray wanted = ' ' + QFile::encodeName(mountPoint) + ' ';
    for (const QByteArray& line : table.readAll().split('\n'))
        if (line.contains(wanted) && line.contains(" - fuse"))
            return true;
    return false;
}

// Whether every thread of the process shows as stopped ("T" in its stat line).
bool allStopped(pid_t pid)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    const QStringList ids = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // No threads listed means the process is gone; without this check the loop below would pass
    // and call it stopped.
    if (ids.isEmpty())
        return false;
    for (const QString& id : ids) {
        QFile stat(tasks.filePath(id + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        // In "42 (python3) T 1" the state is two characters past the parenthesis. The last one is
        // searched for because the name may contain one itself.
        const QByteArray line = stat.readAll();
        // The state follows the command name, which is in parentheses and may hold spaces.
        const qsizetype close = line.lastIndexOf(')');
        if (close < 0 || close + 2 >= line.size() || line.at(close + 2) != 'T')
            return false;
    }
    return true;
}

} // namespace

std::optional<QString> HangingMount::enterPrivateMounts()
{
    // Opened only to see whether it can be; the server opens its own. This check and the import
    // below come before unshare, so when either fails the thread is still in its old namespace.
    const int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fuse < 0)
        return QStringLiteral("no usable /dev/fuse here: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    ::close(fuse);
    QProcess probe;
    probe.start(python, {QStringLiteral("-c"), QStringLiteral("import fusepy")});
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return QStringLiteral("%1 cannot import fusepy (Debian package python3-fusepy)").arg(python);
    if (::unshare(CLONE_NEWNS) != 0)
        return QStringLiteral("cannot make a private mount namespace (unshare needs root here): %1")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    // A new namespace copies the propagation of the old mounts. Where "/" is shared, a mount made
    // here would also appear outside, so the whole tree is made private first.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return QStringLiteral("cannot make the mounts private: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    return std::nullopt;
}

HangingMount::HangingMount(const QString& mountPoint, Options options) : mountPoint_(mountPoint)
{
    QStringList arguments{QStringLiteral("--seconds"), QString::number(options.seconds)};
    // The flag is repeated for each name: two names a and b give "--hang a --hang b".
    for (const QString& name : options.hang)
        arguments << QStringLiteral("--hang") << name;
    for (const QString& error : options.errors)
        arguments << QStringLiteral("--error") << error;
    start(arguments);
}

HangingMount::HangingMount(const QString& mountPoint, Share share) : mountPoint_(mountPoint)
{
    start({QStringLiteral("--backing"), share.backing, QStringLiteral("--stop-after"),
           QString::number(share.stopAfterBytes)});
}

void HangingMount::start(QStringList arguments)
{
    QDir().mkpath(mountPoint_);
    // Prepended in reverse, so the command line reads script, mount point, then the options.
    arguments.prepend(mountPoint_);
    arguments.prepend(script());
    server_ = std::make_unique<QProcess>();
    server_->setProcessChannelMode(QProcess::ForwardedChannels);
    // A session of its own: stopped (die), it is never sent SIGHUP as an orphaned job.
    server_->setChildProcessModifier([] { ::setsid(); });
    server_->start(python, arguments);
    if (!server_->waitForStarted(30000)) {
        error_ = QStringLiteral("the FUSE file system did not start: ") + server_->errorString();
        return;
    }
    // A started process has not mounted anything yet, so the mount table is polled every 20 ms for
    // up to 30 seconds. On failure error_ is set and the process is left to the destructor.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!mounted(mountPoint_)) {
        if (server_->state() == QProcess::NotRunning || std::chrono::steady_clock::now() > deadline) {
            error_ = QStringLiteral("the FUSE file system did not mount at ") + mountPoint_;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Stopping rather than killing is what makes callers hang: the process keeps its FUSE connection
// open, whereas its exit would end the connection and fail the waiting calls.
void HangingMount::die()
{
    if (server_ && server_->state() == QProcess::Running) {
        const pid_t pid = pid_t(server_->processId());
        ::kill(pid, SIGSTOP);
        // Set before the wait, so the destructor kills the server first even if the wait below
        // runs out.
        dead_ = true;
        // The stop lands a little later on a busy machine: until every thread has stopped, a
        // request may still be answered.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!allStopped(pid) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool HangingMount::diedMidWrite(std::chrono::milliseconds limit)
{
    if (!server_ || server_->state() != QProcess::Running)
        return false;
    const pid_t pid = pid_t(server_->processId());
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Sends no signal itself, only watches for the server to stop. The state is looked at before
    // the deadline, so even a zero limit gets one look.
    while (!allStopped(pid)) {
        if (std::chrono::steady_clock::now() > deadline || server_->state() != QProcess::Running)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Recorded as in die(), so that teardown treats a server that stopped by itself the same way.
    dead_ = true;
    return true;
}

void HangingMount::answerAgain()
{
    if (server_ && server_->state() == QProcess::Running)
        ::kill(pid_t(server_->processId()), SIGCONT);
    // With the flag cleared, the destructor goes back to detaching the mount before it kills the
    // server.
    dead_ = false;
}

HangingMount::~HangingMount()
{
    // A dead server goes first: a caller still waiting then fails at once, and the detach
    // asks the server nothing.
    if (dead_ && server_ && server_->state() != QProcess::NotRunning) {
        // SIGKILL also ends a stopped process, so no SIGCONT is needed first.
        server_->kill();
        server_->waitForFinished(30000);
    }
    // Detached first: lookups still waiting in the kernel end with an error once the
    // server is gone.
    ::umount2(QFile::encodeName(mountPoint_).constData(), MNT_DETACH);
    // Reached with a live server; one killed above has normally finished by now and is skipped.
    if (server_ && server_->state() != QProcess::NotRunning) {
        server_->kill();
        server_->waitForFinished(30000);
    }
}

} // namespace dozi::test
