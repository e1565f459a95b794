#include "platform/ChildProcess.h"

#include "platform/UniqueFd.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <pthread.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace dozi {

namespace {

using Clock = std::chrono::steady_clock;

// Everything the child needs is built before it starts: it runs in this process's memory until
// it execs (as after vfork), so it makes raw system calls only, touching no lock, allocator
// or sanitizer state of the parent's.
struct ChildSetup {
    std::vector<QByteArray> storage;
    std::vector<char*> argv;
    std::vector<char*> envp;
    int descriptorBound = 1024;  // for marking descriptors close-on-exec one by one
    pid_t parent = 0;            // the process that watches the archiver
};

struct ChildStart {
    char* const* argv;
    char* const* envp;
    int nullFd;
    int outputFd;
    int errorFd;
    int reportFd;
    std::uint64_t fileSizeLimit;
    int descriptorBound;
    pid_t parent;  // the process that watches the child
};

// The kernel's own sigaction record (rt_sigaction takes this, not libc's).
struct KernelSigaction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    std::uint64_t mask;
};

constexpr std::size_t childStackSize = 64 * 1024;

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

[[noreturn]] __attribute__((no_sanitize_address)) void failChild(int reportFd)
{
    const int error = errno;
    syscall(SYS_write, reportFd, &error, sizeof error);
    syscall(SYS_exit_group, 127);
    __builtin_unreachable();
}

// `fd` as the child's descriptor `target`, left open across exec.
__attribute__((no_sanitize_address)) bool placeDescriptor(int fd, int target)
{
    if (fd == target)
        return syscall(SYS_fcntl, fd, F_SETFD, 0) == 0;
    return syscall(SYS_dup3, fd, target, 0) == target;
}

__attribute__((no_sanitize_address)) int runChild(void* argument)
{
    const ChildStart& start = *static_cast<const ChildStart*>(argument);
    // Handlers are reset by exec, ignored signals are not: start the program from defaults.
    // Every signal is blocked until then (the parent blocked them all before starting it).
    const KernelSigaction defaults{SIG_DFL, 0, nullptr, 0};
    for (int sig = 1; sig <= 64; ++sig)
        syscall(SYS_rt_sigaction, sig, &defaults, nullptr, sizeof(std::uint64_t));
    const std::uint64_t none = 0;
    syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);

    // Its own process group, so ending it ends anything it started.
    syscall(SYS_setpgid, 0, 0);
    // It never outlives its watcher: the kernel kills it when the parent dies, and a parent
    // that died before this line is noticed by its pid changing.
    if (syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0)
        failChild(start.reportFd);
    if (syscall(SYS_getppid) != start.parent) {
        errno = ESRCH;
        failChild(start.reportFd);
    }
    if (start.fileSizeLimit > 0) {
        struct rlimit limit {};
        limit.rlim_cur = start.fileSizeLimit;
        limit.rlim_max = start.fileSizeLimit;
        if (syscall(SYS_prlimit64, 0, RLIMIT_FSIZE, &limit, nullptr) != 0)
            failChild(start.reportFd);
    }
    if (!placeDescriptor(start.nullFd, 0) || !placeDescriptor(start.outputFd, 1)
        || !placeDescriptor(start.errorFd, 2))
        failChild(start.reportFd);
    // Nothing else of this process reaches the program.
    if (syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = 3; fd < start.descriptorBound; ++fd)
            syscall(SYS_fcntl, fd, F_SETFD, FD_CLOEXEC);
    }
    syscall(SYS_execve, start.argv[0], start.argv, start.envp);
    failChild(start.reportFd);
}

// Starts the child on a stack of its own, sharing this process's memory until it execs or
// ends; this thread waits until then. The child's pid, or -1 with errno set.
pid_t startChild(ChildStart& start)
{
    void* stack = mmap(nullptr, childStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED)
        return -1;
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = clone(runChild, static_cast<char*>(stack) + childStackSize, CLONE_VM | CLONE_VFORK | SIGCHLD,
                            &start);
    const int error = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    munmap(stack, childStackSize);
    errno = error;
    return pid;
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
    setup.parent = getpid();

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

    ChildStart start{setup.argv.data(),
                     setup.envp.data(),
                     nullFd.get(),
                     outputWrite ? outputWrite.get() : nullFd.get(),
                     errorWrite ? errorWrite.get() : nullFd.get(),
                     reportWrite.get(),
                     options.fileSizeLimit,
                     setup.descriptorBound,
                     setup.parent};
    const pid_t pid = startChild(start);
    if (pid < 0)
        return lastPosixError(programPath);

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
