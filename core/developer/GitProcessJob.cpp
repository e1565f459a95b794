#include "developer/GitProcessJob.h"

#include "developer/DeveloperToolError.h"
#include "platform/ChildProcess.h"

#include <QDir>
#include <QFile>

namespace dozi {

GitProcessJob::GitProcessJob(QByteArray gitProgram, QByteArray folderPath, QList<QByteArray> arguments)
    : program_(std::move(gitProgram)), folderPath_(std::move(folderPath)), arguments_(std::move(arguments))
{
}

QList<QByteArray> GitProcessJob::fixedArguments()
{
    // No optional locks, no file-system monitor (a repository's core.fsmonitor names a
    // program git would run), no untracked cache, no hooks (such as post-index-change), and no
    // transport: a fetch (a partial clone's lazy fetch of a missing blob) would run the
    // repository's configured upload-pack command.
    return {"--no-optional-locks", "-c", "core.fsmonitor=false", "-c", "core.untrackedCache=false",
            "-c", "core.hooksPath=/dev/null", "-c", "protocol.allow=never"};
}

QList<QByteArray> GitProcessJob::environment()
{
    // GIT_ALLOW_PROTOCOL set to nothing allows no transport whatever a repository's own
    // protocol.<name>.allow says (the "-c" default above yields to those); git versions that
    // know GIT_NO_LAZY_FETCH do not even try a partial clone's lazy fetch.
    return {"PATH=/usr/bin:/bin",
            "HOME=" + QFile::encodeName(QDir::homePath()),
            "GIT_OPTIONAL_LOCKS=0",
            "GIT_TERMINAL_PROMPT=0",
            "GIT_CONFIG_SYSTEM=/dev/null",
            "GIT_CONFIG_GLOBAL=/dev/null",
            "LC_ALL=C",
            "GIT_ALLOW_PROTOCOL=",
            "GIT_NO_LAZY_FETCH=1"};
}

Result<ProcessResult> GitProcessJob::run(Clock::time_point deadline, const CancellationFlag& cancellation)
{
    if (cancellation.isCancelled())
        return Error::cancelled();
    if (Clock::now() >= deadline)
        return DeveloperToolError::timedOut();

    ChildProcess::Options options;
    options.program = program_;
    options.arguments = fixedArguments() << "-C" << folderPath_;
    options.arguments.append(arguments_);
    options.environment = environment();
    options.captureOutput = true;
    options.captureLimit = limit;
    // Cancellation and the deadline are checked at least every 20 ms; the runner wakes at
    // once when git ends or writes.
    bool timedOut = false;
    options.watchIntervalMs = 20;
    options.watch = [&] {
        if (cancellation.isCancelled())
            return false;
        timedOut = Clock::now() >= deadline;
        return !timedOut;
    };
    options.terminateBeforeKill = true;
    options.killGroupAtEnd = true;

    Result<ChildProcess::Outcome> outcome = ChildProcess::run(options);
    if (!outcome.ok())
        return outcome.error();
    captured_ = std::move(outcome->output);
    overflow_ = outcome->overflow;
    drained_ = outcome->drained;
    cancelled_ = outcome->endedByWatch || outcome->overflow;
    if (cancellation.isCancelled())
        return Error::cancelled();
    if (timedOut)
        return DeveloperToolError::timedOut();
    if (overflow_)
        return DeveloperToolError::tooMuchOutput();
    const int status = outcome->exited ? outcome->exitStatus : 128 + outcome->signal;
    return ProcessResult{status, captured_};
}

} // namespace dozi
