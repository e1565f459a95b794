#pragma once

#include "common/CancellationFlag.h"
#include "common/Result.h"
#include "developer/GitFolderStatus.h"
#include "developer/GitProcessJob.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QUrl>

#include <optional>

namespace dozi {

// Reads, without changing anything and without running anything a repository configures,
// whether a folder lies in a git work tree and, if so, its top folder, branch and number of
// changed entries. Every git invocation of one request shares one deadline. Synchronous and
// without state: callers run it off the main thread, from any number of threads.
class GitStatusService {
public:
    // `gitProgram` is a parameter only so that tests can stand in for git.
    explicit GitStatusService(QByteArray gitProgram = "/usr/bin/git");

    // None when the folder is in no work tree. `timeout` is in seconds; below 0.05 (or not a
    // number) it counts as 0.05.
    Result<std::optional<GitFolderStatus>> status(const QUrl& url, double timeout,
                                                  const CancellationFlag& cancellation = {}) const;

    // The number of entries in a NUL-separated porcelain v1 listing; a rename's or copy's
    // former path is not counted.
    static qint64 changeCount(QByteArrayView bytes);

private:
    Result<ProcessResult> run(const QByteArray& folderPath, QList<QByteArray> arguments,
                              GitProcessJob::Clock::time_point deadline, const CancellationFlag& cancellation) const;

    QByteArray gitProgram_;
};

} // namespace dozi
