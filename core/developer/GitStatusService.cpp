#include "developer/GitStatusService.h"

#include "common/FileUrl.h"
#include "developer/DeveloperToolError.h"
#include "listing/DirectoryService.h"

#include <algorithm>
#include <cmath>

namespace dozi {

namespace {

QString statusFailedText() { return QStringLiteral("Git could not read this repository's status."); }

// The platform's newline characters, removed from both ends of the branch text.
bool isNewline(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QString trimmedOfNewlines(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isNewline(text.at(start)))
        ++start;
    while (end > start && isNewline(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// Whether a git boolean value, as `git config --get-regexp` prints it, is false. A key
// without a value is true.
bool isGitFalse(const std::optional<QByteArray>& value)
{
    if (!value)
        return false;
    const QByteArray lower = value->trimmed().toLower();
    if (lower.isEmpty() || lower == "false" || lower == "no" || lower == "off")
        return true;
    bool number = false;
    const qlonglong n = lower.toLongLong(&number);
    return number && n == 0;
}

// Whether the configuration read below names a promisor remote: `extensions.partialClone`
// with any value, or a `remote.<name>.promisor` that is not false. Names come lower-cased
// from git, each entry "name", a line feed and the value (or a bare "name" for a key
// without one) ended by NUL.
bool namesPromisorRemote(const QByteArray& listing)
{
    for (const QByteArray& entry : listing.split('\0')) {
        if (entry.isEmpty())
            continue;
        const qsizetype feed = entry.indexOf('\n');
        const QByteArray name = feed < 0 ? entry : entry.left(feed);
        const std::optional<QByteArray> value =
            feed < 0 ? std::nullopt : std::optional<QByteArray>(entry.mid(feed + 1));
        if (name == "extensions.partialclone")
            return true;
        if (name.endsWith(".promisor") && !isGitFalse(value))
            return true;
    }
    return false;
}

// Whether the configuration read below names a clean or process filter (any value: even an
// empty command is not run on a guess).
bool namesContentFilter(const QByteArray& listing)
{
    for (const QByteArray& entry : listing.split('\0')) {
        const qsizetype feed = entry.indexOf('\n');
        const QByteArray name = feed < 0 ? entry : entry.left(feed);
        if (name.startsWith("filter.") && (name.endsWith(".clean") || name.endsWith(".process")))
            return true;
    }
    return false;
}

GitProcessJob::Clock::time_point deadlineAfter(double timeout)
{
    // Not a number counts as the least; the most is far enough to mean "no time-out" without
    // overflowing the clock.
    const double seconds = std::isnan(timeout) ? 0.05 : std::clamp(timeout, 0.05, 1e9);
    return GitProcessJob::Clock::now()
        + std::chrono::duration_cast<GitProcessJob::Clock::duration>(std::chrono::duration<double>(seconds));
}

} // namespace

GitStatusService::GitStatusService(QByteArray gitProgram) : gitProgram_(std::move(gitProgram)) {}

Result<ProcessResult> GitStatusService::run(const QByteArray& folderPath, QList<QByteArray> arguments,
                                            GitProcessJob::Clock::time_point deadline,
                                            const CancellationFlag& cancellation) const
{
    GitProcessJob job(gitProgram_, folderPath, std::move(arguments));
    return job.run(deadline, cancellation);
}

Result<std::optional<GitFolderStatus>> GitStatusService::status(const QUrl& url, double timeout,
                                                                const CancellationFlag& cancellation) const
{
    if (cancellation.isCancelled())
        return Error::cancelled();
    Result<FileEntry> entry = DirectoryService::entry(url);
    if (!entry.ok())
        return entry.error();
    if (!entry->isDirectory || entry->isPackage || entry->isSymbolicLink
        || entry->availability != FileAvailability::local)
        return DeveloperToolError::invalidLocation();

    const auto deadline = deadlineAfter(timeout);
    const QByteArray folder = pathBytes(entry->url());

    Result<ProcessResult> top = run(folder, {"rev-parse", "--show-toplevel"}, deadline, cancellation);
    if (!top.ok())
        return top.error();
    if (top->status != 0)
        return std::optional<GitFolderStatus>();
    QByteArray topPath = top->output;
    if (topPath.endsWith('\n'))
        topPath.chop(1);
    if (topPath.isEmpty())
        return std::optional<GitFolderStatus>();

    bool isDetached = false;
    Result<ProcessResult> head = run(folder, {"symbolic-ref", "--quiet", "--short", "HEAD"}, deadline, cancellation);
    if (!head.ok())
        return head.error();
    if (head->status != 0) {
        head = run(folder, {"rev-parse", "--short", "HEAD"}, deadline, cancellation);
        if (!head.ok())
            return head.error();
        if (head->status != 0)
            return DeveloperToolError::failed(QStringLiteral("The repository has no readable HEAD."));
        isDetached = true;
    }

    // A configured clean (or process) filter is a command that `git status` would run on the
    // repository's files: a repository from elsewhere must not run it by being opened. A
    // partial clone is asked like any repository: transports are refused on every invocation,
    // so a status that needs a missing blob fails instead of fetching it. One reading of the
    // configuration (which runs nothing) tells both apart.
    Result<ProcessResult> settings =
        run(folder,
            {"config", "-z", "--get-regexp",
             "^(filter\\..*\\.(clean|process)|extensions\\.partialclone|remote\\..*\\.promisor)$"},
            deadline, cancellation);
    if (!settings.ok())
        return settings.error();
    if (settings->status != 0 && settings->status != 1)
        return DeveloperToolError::failed(statusFailedText());
    if (settings->status == 0 && namesContentFilter(settings->output))
        return DeveloperToolError::failed(
            QStringLiteral("This repository uses content filters; Dozi does not run them for the path-bar status."));
    const bool promisor = settings->status == 0 && namesPromisorRemote(settings->output);

    Result<ProcessResult> changes = run(
        folder, {"status", "--porcelain=v1", "-z", "--untracked-files=normal", "--ignore-submodules=all"}, deadline,
        cancellation);
    if (!changes.ok())
        return changes.error();
    if (changes->status != 0 && promisor)
        // A partial clone's status fails when it needs a file git was not allowed to fetch.
        return DeveloperToolError::failed(QStringLiteral(
            "Git would have to fetch missing files for this status; Dozi does not fetch for the path-bar status."));
    if (changes->status != 0)
        return DeveloperToolError::failed(statusFailedText());

    GitFolderStatus status;
    // The top folder as git printed it: invalid UTF-8 becomes the replacement character.
    status.repository = fileUrl(QString::fromUtf8(topPath));
    status.branch = trimmedOfNewlines(QString::fromUtf8(head->output));
    status.changedCount = changeCount(changes->output);
    status.isDetached = isDetached;
    return std::optional<GitFolderStatus>(status);
}

qint64 GitStatusService::changeCount(QByteArrayView bytes)
{
    qint64 count = 0;
    bool formerPath = false;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\0', start);
        if (end < 0)
            end = bytes.size();
        const QByteArrayView piece = bytes.sliced(start, end - start);
        start = end + 1;
        if (piece.isEmpty())
            continue;
        if (formerPath) {
            formerPath = false;
            continue;
        }
        if (piece.size() < 3)
            continue;
        ++count;
        formerPath = piece[0] == 'R' || piece[0] == 'C' || piece[1] == 'R' || piece[1] == 'C';
    }
    return count;
}

} // namespace dozi
