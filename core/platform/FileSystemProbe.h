#pragma once

#include <QByteArray>
#include <QList>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace dozi {

// Asks whether the file systems some paths lie on still answer, without waiting on them: each
// mount point is asked (statfs) on a thread of its own while the caller goes on. A mount point
// whose question is still unanswered is not asked again until it answers, so a file system that
// stopped answering holds one thread at most, however often it is asked about.
class FileSystemProbe {
public:
    // The mount point holding the absolute `path` as written, links not followed: the deepest
    // one in this process's mount table ("/" when the table cannot be read). Reads the table
    // only, never the file system.
    static QByteArray mountPointOf(const QByteArray& path);

    // Starts asking about the mount points holding `paths` (each once).
    explicit FileSystemProbe(const QList<QByteArray>& paths);

    // The first of those mount points, in the order of `paths`, that has not answered yet.
    std::optional<QByteArray> unanswered() const;
    // The same, after waiting until every one has answered or `deadline` has passed.
    std::optional<QByteArray> unansweredAt(std::chrono::steady_clock::time_point deadline) const;

private:
    struct Question;
    static std::shared_ptr<Question> ask(const QByteArray& mountPoint);

    std::vector<std::pair<QByteArray, std::shared_ptr<Question>>> asked_;
};

} // namespace dozi
