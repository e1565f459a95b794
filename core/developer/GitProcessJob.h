#pragma once

#include "common/CancellationFlag.h"
#include "common/Result.h"

#include <QByteArray>
#include <QList>

#include <chrono>

namespace dozi {

// The outcome of one git invocation that ran to its end: its exit status (128 plus the
// signal's number when a signal ended it) and what it wrote to standard output.
struct ProcessResult {
    int status = 0;
    QByteArray output;
};

// One git child process with its output buffer: git runs with a fixed argument prefix, the
// asked folder after "-C", a fixed environment and nothing inherited, standard input and
// error the null device. Its process group is killed however the run ends, before git is reaped, so
// nothing it started survives it.
class GitProcessJob {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr qint64 limit = 1048576;

    // Prepares, without starting, `gitProgram` run in `folderPath` with `arguments`.
    GitProcessJob(QByteArray gitProgram, QByteArray folderPath, QList<QByteArray> arguments);

    // Runs git until it has exited and its output is read to the end. The deadline gives
    // DeveloperToolError::timedOut, output past `limit` tooMuchOutput, the flag the
    // cancellation error; git failing to start is the runner's POSIX error naming the program.
    Result<ProcessResult> run(Clock::time_point deadline, const CancellationFlag& cancellation);

    const QByteArray& captured() const { return captured_; }
    bool cancelled() const { return cancelled_; }
    bool overflow() const { return overflow_; }
    bool drained() const { return drained_; }

    // What every invocation starts with, before the asked folder and the job's arguments.
    static QList<QByteArray> fixedArguments();
    // The whole environment git gets.
    static QList<QByteArray> environment();

private:
    QByteArray program_;
    QByteArray folderPath_;
    QList<QByteArray> arguments_;
    QByteArray captured_;
    bool cancelled_ = false;
    bool overflow_ = false;
    bool drained_ = false;
};

} // namespace dozi
