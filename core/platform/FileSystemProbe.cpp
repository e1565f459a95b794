/*
 * Learns whether file systems respond by leaving a blocking statfs to a detached thread and
 * looking only at a shared answered flag. The constructor reduces the paths to distinct mount
 * points and asks about each; the query methods then read the flags or wait on them. Open
 * questions sit in one process-wide map, so several probes can share one, and shared ownership
 * keeps a question alive after the probe that asked is gone.
 */
#include "platform/FileSystemProbe.h"

#include "platform/TrashLocations.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <sys/statfs.h>
#include <system_error>
#include <thread>

namespace dozi {

// One question to one file system, answered once its call returns (with any result: an error
// is an answer too).
struct FileSystemProbe::Question {
    std::mutex mutex;
    std::condition_variable answeredSignal;
    bool answered = false;

    void answer()
    {
        std::lock_guard lock(mutex);
        answered = true;
        answeredSignal.notify_all();
    }
    bool isAnswered()
    {
        std::lock_guard lock(mutex);
        return answered;
    }
    bool waitUntil(std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock lock(mutex);
        return answeredSignal.wait_until(lock, deadline, [this] { return answered; });
    }
};

namespace {

bool holds(const QByteArray& mountPoint, const QByteArray& path)
{
    if (mountPoint == "/")
        return path.startsWith('/');
    // The byte after the prefix must be a slash, so /mnt/a holds /mnt/a/x but not /mnt/ab. A path
    // that has the prefix without being equal to it is longer, so the index exists.
    return path == mountPoint || (path.startsWith(mountPoint) && path.at(mountPoint.size()) == '/');
}

} // namespace

QByteArray FileSystemProbe::mountPointOf(const QByteArray& path)
{
    QByteArray deepest("/");
    for (const QByteArray& point : TrashLocations::mountPoints())
        if (point.size() >= deepest.size() && holds(point, path))
            deepest = point;
    return deepest;
}

std::shared_ptr<FileSystemProbe::Question> FileSystemProbe::ask(const QByteArray& mountPoint)
{
    // The questions still waiting for their answer, by mount point. Never destroyed: a thread
    // still waiting on a file system may end after everything else.
    static std::mutex& pendingMutex = *new std::mutex;
    static auto& pending = *new std::map<QByteArray, std::shared_ptr<Question>>;
    std::lock_guard lock(pendingMutex);
    std::shared_ptr<Question>& waiting = pending[mountPoint];
    if (waiting)
        return waiting;
    auto question = std::make_shared<Question>();
    try {
        std::thread([question, mountPoint] {
            struct statfs status {};
            (void)::statfs(mountPoint.constData(), &status);
            {
                // The entry goes before the answer is announced, so a caller that sees the answer
                // and asks again starts a new statfs.
                std::lock_guard lock(pendingMutex);
                const auto it = pending.find(mountPoint);
                if (it != pending.end() && it->second == question)
                    pending.erase(it);
            }
            question->answer();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to ask with: nothing is known against the file system.
        question->answer();
        // Takes back the empty slot that the lookup by mount point created.
        pending.erase(mountPoint);
        return question;
    }
    // Stored with the mutex still held: a thread whose statfs returns at once cannot look for its
    // entry before it is here.
    waiting = question;
    return question;
}

FileSystemProbe::FileSystemProbe(const QList<QByteArray>& paths)
{
    for (const QByteArray& path : paths) {
        const QByteArray point = mountPointOf(path);
        bool known = false;
        for (const auto& [asked, question] : asked_)
            known = known || asked == point;
        if (!known)
            asked_.emplace_back(point, ask(point));
    }
}

std::optional<QByteArray> FileSystemProbe::unanswered() const
{
    for (const auto& [point, question] : asked_)
        if (!question->isAnswered())
            return point;
    return std::nullopt;
}

std::optional<QByteArray> FileSystemProbe::unansweredAt(std::chrono::steady_clock::time_point deadline) const
{
    // The deadline is one point in time shared by all the waits, so more mount points do not add
    // up to a longer wait.
    for (const auto& [point, question] : asked_)
        question->waitUntil(deadline);
    return unanswered();
}

} // namespace dozi
