#include "platform/ChildProcess.h"

#include "platform/UniqueFd.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace dozi {

namespace {

using Clock = std::chrono::steady_clock;

// Everything the child needs is built before fork: after it only async-signal-safe calls run.
struct ChildSetup {
    std::vector<QByteArray> storage;
    std::vector<char*> argv;
    std::vector<char*> envp;
    int descriptorBound = 1024;  // for marking descriptors close-on-exec one by one
};

void buildChildSetup(const ChildProcess::Options& options, ChildSetup& setup)
{
    setup.storage.push_back(options.program);
    for (const QByteArray& argument : options.arguments)
        setup.storage.push_back(argument);
    const size_t argumentCount = setup.storage.size();
    for (const QByteArray& variable : options.environment)
        setup.storage.push_back(variable);
    for (size_t i = 0; i < argumentCount; ++i)
        setup.argv.push_back(setup.storage[i].data());
    setup.argv.push_back(nullptr);
    for (size_t i = argumentCount; i < setup.storage.size(); ++i)
        setup.envp.push_back(setup.storage[i].data());
    setup.envp.push_back(nullptr);
    const long maximum = sysconf(_SC_OPEN_MAX);
    if (maximum > 0)
        setup.descriptorBound = static_cast<int>(std::min<long>(maximum, 1 << 20));
}

[[noreturn]] void runChild(const ChildSetup& setup, int nullFd, int outputFd, int errorFd, int reportFd,
                           std::uint64_t fileSizeLimit)
{
    // Handlers are reset by exec, ignored signals are not: start the program from defaults.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig)
        sigaction(sig, &defaults, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    // Its own process group, so ending it ends anything it started.
    setpgid(0, 0);
    if (fileSizeLimit > 0) {
        struct rlimit limit {};
        limit.rlim_cur = fileSizeLimit;
        limit.rlim_max = fileSizeLimit;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            const int error = errno;
            (void)!write(reportFd, &error, sizeof error);
            _exit(127);
        }
    }
    if (dup2(nullFd, 0) < 0 || dup2(outputFd, 1) < 0 || dup2(errorFd, 2) < 0) {
        const int error = errno;
        (void)!write(reportFd, &error, sizeof error);
        _exit(127);
    }
    // Nothing else of this process reaches the program.
    if (syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = 3; fd < setup.descriptorBound; ++fd)
            fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    execve(setup.argv[0], setup.argv.data(), setup.envp.data());
    const int error = errno;
    (void)!write(reportFd, &error, sizeof error);
    _exit(127);
}

// Copies what the child wrote to its error pipe into the log, up to the limit; returns false
// at end of file (or a read error).
bool drainInto(int pipeFd, int logFd, qint64 limit, qint64& logged)
{
    char buffer[65536];
    while (true) {
        const ssize_t got = read(pipeFd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        if (got == 0)
            return false;
        qint64 keep = std::min<qint64>(got, std::max<qint64>(0, limit - logged));
        const char* p = buffer;
        while (keep > 0) {
            const ssize_t written = write(logFd, p, static_cast<size_t>(keep));
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                logged = limit;  // a log that cannot be written keeps what it has
                break;
            }
            p += written;
            keep -= written;
            logged += written;
        }
    }
}

// Reads what the child wrote to its output pipe, in reads of 16,384 bytes, into `captured`
// while it stays within `limit`; sets `overflow` (and keeps nothing more) past it. Returns
// false at end of file (or a read error).
bool captureFrom(int pipeFd, qint64 limit, QByteArray& captured, bool& overflow)
{
    char buffer[16384];
    while (true) {
        const ssize_t got = read(pipeFd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        if (got == 0)
            return false;
        if (overflow || captured.size() + got > limit) {
            overflow = true;
            return true;
        }
        captured.append(buffer, got);
    }
}

void stopGroup(pid_t pid, bool terminateFirst)
{
    if (terminateFirst) {
        kill(-pid, SIGTERM);
        kill(pid, SIGTERM);
    }
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
}

// Whether the child has ended, without reaping it (its zombie keeps its process group's id).
bool hasEnded(pid_t pid)
{
    siginfo_t info {};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

void decode(int status, ChildProcess::Outcome& outcome)
{
    if (WIFEXITED(status)) {
        outcome.exited = true;
        outcome.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
    }
}

} // namespace

Result<ChildProcess::Outcome> ChildProcess::run(const Options& options)
{
    const QString programPath = QString::fromUtf8(options.program);
    ChildSetup setup;
    buildChildSetup(options, setup);

    UniqueFd nullFd(open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!nullFd)
        return lastPosixError(QStringLiteral("/dev/null"));
    UniqueFd outputRead;
    UniqueFd outputWrite;
    if (options.captureOutput) {
        int outputPipe[2];
        if (pipe2(outputPipe, O_CLOEXEC) != 0)
            return lastPosixError(programPath);
        outputRead.reset(outputPipe[0]);
        outputWrite.reset(outputPipe[1]);
    }
    UniqueFd errorRead;
    UniqueFd errorWrite;
    if (options.logFd >= 0) {
        int errorPipe[2];
        if (pipe2(errorPipe, O_CLOEXEC) != 0)
            return lastPosixError(programPath);
        errorRead.reset(errorPipe[0]);
        errorWrite.reset(errorPipe[1]);
    }
    int reportPipe[2];
    if (pipe2(reportPipe, O_CLOEXEC) != 0)
        return lastPosixError(programPath);
    UniqueFd reportRead(reportPipe[0]);
    UniqueFd reportWrite(reportPipe[1]);

    const pid_t pid = fork();
    if (pid < 0)
        return lastPosixError(programPath);
    if (pid == 0)
        runChild(setup, nullFd.get(), outputWrite ? outputWrite.get() : nullFd.get(),
                 errorWrite ? errorWrite.get() : nullFd.get(), reportWrite.get(), options.fileSizeLimit);

    outputWrite.reset();
    errorWrite.reset();
    reportWrite.reset();
    // The report pipe closes on a successful exec; before that the child sends its errno.
    int launchError = 0;
    ssize_t reported;
    do {
        reported = read(reportRead.get(), &launchError, sizeof launchError);
    } while (reported < 0 && errno == EINTR);
    if (reported == static_cast<ssize_t>(sizeof launchError)) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return Error::posix(launchError, programPath);
    }

    if (errorRead)
        fcntl(errorRead.get(), F_SETFL, fcntl(errorRead.get(), F_GETFL) | O_NONBLOCK);
    if (outputRead)
        fcntl(outputRead.get(), F_SETFL, fcntl(outputRead.get(), F_GETFL) | O_NONBLOCK);
    // A pidfd lets one poll wait for output and exit together; without one, exit is polled.
    UniqueFd processFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));

    Outcome outcome;
    qint64 logged = 0;
    bool errorOpen = static_cast<bool>(errorRead);
    bool outputOpen = static_cast<bool>(outputRead);
    bool ended = false;
    bool stopped = false;
    const auto interval = std::chrono::milliseconds(std::max(1, options.watchIntervalMs));
    Clock::time_point nextWatch = Clock::now() + interval;

    // Until the child has ended and its captured output is at end of file (a process it left
    // behind may hold that open), or until it is stopped.
    while (!ended || outputOpen) {
        pollfd fds[3];
        nfds_t count = 0;
        if (errorOpen)
            fds[count++] = pollfd{errorRead.get(), POLLIN, 0};
        if (outputOpen)
            fds[count++] = pollfd{outputRead.get(), POLLIN, 0};
        if (processFd && !ended)
            fds[count++] = pollfd{processFd.get(), POLLIN, 0};
        int timeout = -1;
        if (options.watch) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(nextWatch - Clock::now());
            timeout = static_cast<int>(std::max<qint64>(0, left.count()));
        }
        if (!processFd && !ended)
            timeout = timeout < 0 ? 20 : std::min(timeout, 20);
        const int ready = poll(fds, count, timeout);
        if (ready < 0 && errno != EINTR)
            break;
        if (errorOpen)
            errorOpen = drainInto(errorRead.get(), options.logFd, options.logLimit, logged);
        if (outputOpen) {
            outputOpen = captureFrom(outputRead.get(), options.captureLimit, outcome.output, outcome.overflow);
            outcome.drained = !outputOpen;
            if (outcome.overflow) {
                stopped = true;
                break;
            }
        }
        if (!ended)
            ended = hasEnded(pid);
        if (ended && !outputOpen)
            break;
        if (options.watch && Clock::now() >= nextWatch) {
            if (!options.watch()) {
                outcome.endedByWatch = true;
                stopped = true;
                break;
            }
            nextWatch = Clock::now() + interval;
        }
    }
    if (stopped)
        stopGroup(pid, options.terminateBeforeKill);
    else if (options.killGroupAtEnd)
        kill(-pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // What the child wrote just before it ended.
    if (errorOpen)
        drainInto(errorRead.get(), options.logFd, options.logLimit, logged);
    if (outcome.overflow)
        outcome.output.clear();
    decode(status, outcome);
    return outcome;
}

} // namespace dozi
