#pragma once

#include "common/Result.h"

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <functional>

namespace dozi {

// Runs a program as a child process: no shell, an explicit program and argument list, and
// exactly the environment given (nothing of this process's is inherited). Standard input is
// the null device; standard output is the null device or captured in memory; standard error
// is copied by this process into a log descriptor (so a file-size limit set on the child never
// applies to its messages) or is the null device. The child runs in a process group of its
// own, with signal dispositions and the signal mask reset.
class ChildProcess {
public:
    struct Options {
        QByteArray program;
        QList<QByteArray> arguments;
        // "NAME=value" each: the child's whole environment.
        QList<QByteArray> environment;
        // Standard output captured in reads of 16,384 bytes; output past `captureLimit` bytes
        // stops the child and sets `overflow`. Otherwise standard output is the null device.
        bool captureOutput = false;
        qint64 captureLimit = 1 << 20;
        // Where the child's error output is copied (at most `logLimit` bytes; the rest is read
        // and dropped so the child never blocks on a full pipe); the null device when negative.
        int logFd = -1;
        qint64 logLimit = 1 << 20;
        // RLIMIT_FSIZE in the child; 0 sets none. Writing past it kills the child with SIGXFSZ.
        std::uint64_t fileSizeLimit = 0;
        // Called about every `watchIntervalMs` while the child runs (and while its captured
        // output is still open); returning false stops the child.
        std::function<bool()> watch;
        int watchIntervalMs = 100;
        // A stop sends SIGTERM and at once SIGKILL to the child's process group, or SIGKILL
        // alone.
        bool terminateBeforeKill = false;
        // The child's process group is killed (SIGKILL) when the child ends on its own too,
        // before the child is reaped so the group's id cannot have been reused: nothing it
        // started outlives it.
        bool killGroupAtEnd = false;
    };

    struct Outcome {
        bool exited = false;       // ended by exit(); `exitStatus` holds its status
        int exitStatus = 0;
        int signal = 0;            // the signal that ended it, when not exited
        bool endedByWatch = false; // the watch asked for it to end
        bool overflow = false;     // its output passed the capture limit; it was stopped
        bool drained = false;      // its captured output was read to the end
        QByteArray output;         // what it wrote to standard output, when captured
        bool succeeded() const { return exited && exitStatus == 0 && !endedByWatch && !overflow; }
    };

    // Starts the program and waits for it to end: when captured, until its output is also at
    // end of file. A failure to start it (fork, or exec of the program) is the POSIX error
    // carrying the program's path.
    static Result<Outcome> run(const Options& options);
};

} // namespace dozi
