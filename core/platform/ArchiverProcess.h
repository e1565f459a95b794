#pragma once

#include "common/Result.h"

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <functional>

namespace dozi {

// Runs the system archiver as a child process: no shell, an explicit program and argument
// list, and a fixed environment (PATH=/usr/bin:/bin, LC_ALL=C.UTF-8, nothing else, so no TAR_*
// variable reaches it). Standard input and output are the null device; standard error is
// copied by this process into a log descriptor, so a file-size limit set on the child never
// applies to its messages. Signal dispositions and the signal mask are reset in the child.
class ArchiverProcess {
public:
    struct Options {
        QByteArray program;
        QList<QByteArray> arguments;
        // Where the child's error output is copied (at most `logLimit` bytes; the rest is read
        // and dropped so the child never blocks on a full pipe).
        int logFd = -1;
        qint64 logLimit = 1 << 20;
        // RLIMIT_FSIZE in the child; 0 sets none. Writing past it kills the child with SIGXFSZ.
        std::uint64_t fileSizeLimit = 0;
        // Called about every `watchIntervalMs` while the child runs; returning false ends the
        // child and its process group (SIGKILL).
        std::function<bool()> watch;
        int watchIntervalMs = 100;
    };

    struct Outcome {
        bool exited = false;       // ended by exit(); `exitStatus` holds its status
        int exitStatus = 0;
        int signal = 0;            // the signal that ended it, when not exited
        bool endedByWatch = false; // the watch asked for it to end
        bool succeeded() const { return exited && exitStatus == 0 && !endedByWatch; }
    };

    // Starts the program and waits for it to end. A failure to start it (fork, or exec of the
    // program) is the POSIX error carrying the program's path.
    static Result<Outcome> run(const Options& options);
};

} // namespace dozi
