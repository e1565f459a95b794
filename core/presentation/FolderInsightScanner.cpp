#include "presentation/FolderInsightScanner.h"

#include "common/FileUrl.h"
#include "listing/DirectoryService.h"
#include "platform/FileFlags.h"
#include "presentation/FolderScanIssueCount.h"

#include <QPromise>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace dozi {

namespace {

constexpr int folderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// One open folder of the walk: its children lie at `level`.
struct Frame {
    DIR* dir = nullptr;
    QUrl url;
    QString path;
    int level = 1;
    qint64 childCount = 0;

    Frame(DIR* dir, QUrl url, int level) : dir(dir), url(std::move(url)), path(urlPath(this->url)), level(level) {}
    Frame(Frame&& other) noexcept
        : dir(std::exchange(other.dir, nullptr)), url(std::move(other.url)), path(std::move(other.path)),
          level(other.level), childCount(other.childCount)
    {
    }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    ~Frame()
    {
        if (dir)
            ::closedir(dir);
    }
    int fd() const { return ::dirfd(dir); }
};

// The depth-first, pre-order walk of one folder through descriptors: every item is read once
// relative to its parent's descriptor, without following links and without path lookups.
class Walk {
public:
    explicit Walk(const CancellationFlag& cancellation) : cancellation_(cancellation)
    {
        insight_.scannedAt = Date::now();
    }

    Result<FolderInsight> run(DIR* root, const QUrl& url, const FolderInsightScanner::WalkGate& gate)
    {
        stack_.emplace_back(root, url, 1);
        if (gate)
            gate(url);
        qint64 visited = 0;
        for (;;) {
            ++visited;
            const dirent* item = nextItem();
            if (!item)
                break;
            if (cancellation_.isCancelled())
                return Error::cancelled();
            if (visited > FolderInsightScanner::itemBudget) {
                insight_.complete = false;
                break;
            }
            insight_.scannedCount = visited;
            process(item->d_name);
        }
        return finish();
    }

private:
    // The next visible item of the innermost open folder, closing folders that are done.
    const dirent* nextItem()
    {
        while (!stack_.empty()) {
            errno = 0;
            const dirent* item = ::readdir(stack_.back().dir);
            if (!item) {
                if (errno != 0)
                    issues_.add();
                close();
                continue;
            }
            // Hidden names (and "." and "..") are never yielded.
            if (item->d_name[0] == '.')
                continue;
            return item;
        }
        return nullptr;
    }

    void close()
    {
        Frame& frame = stack_.back();
        // Only folders that hold processed items have a count.
        if (frame.childCount > 0)
            insight_.childCounts[frame.path] += frame.childCount;
        stack_.pop_back();
    }

    void process(const char* nameBytes)
    {
        Frame& parent = stack_.back();
        ++parent.childCount;
        const int level = parent.level;
        if (level == 1)
            ++insight_.directCount;

        struct statx status;
        if (::statx(parent.fd(), nameBytes, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_BTIME,
                    &status) != 0) {
            skip();
            return;
        }
        const bool isDirectory = S_ISDIR(status.stx_mode);
        const bool isLink = S_ISLNK(status.stx_mode);
        const QString name = QString::fromUtf8(nameBytes);
        const FileKind kind = FileKind::classify(QStringView(name), isDirectory, false);
        keepForPeek(parent, nameBytes, status, kind);
        ++insight_.counts[kind];

        // Linux has no packages and no downloading items; the tests stay for a platform that has.
        const bool local = !isDataless(status);
        if (isLink || !local) {
            skip();
            return;
        }
        if (!isDirectory) {
            insight_.addBytes(kind, qint64(status.stx_size));
            return;
        }
        if (level > FolderInsightScanner::deepestEnteredLevel) {
            insight_.complete = false;
            return;
        }
        enter(parent, nameBytes, level);
    }

    void skip()
    {
        ++skipped_;
        insight_.skippedCount = skipped_;
        insight_.byteCountComplete = false;
    }

    void keepForPeek(const Frame& parent, const char* nameBytes, const struct statx& status, FileKind kind)
    {
        std::vector<FileEntry>* list = nullptr;
        size_t limit = 0;
        if (parent.level == 1) {
            list = &direct_;
            limit = FolderInsightScanner::peekDirectLimit;
        } else if (parent.level == 2) {
            list = &children_[parent.path];
            limit = FolderInsightScanner::peekChildLimit;
        }
        if (!list || list->size() >= limit)
            return;
        const QUrl url = childUrlFromBytes(parent.url, QByteArray(nameBytes));
        // Tags and writability are no part of an insight: neither is read.
        list->push_back(DirectoryService::makeEntry(url, urlPath(url), {}, urlName(url), status, QStringList(), false,
                                                    kind));
    }

    void enter(const Frame& parent, const char* nameBytes, int level)
    {
        const int fd = ::openat(parent.fd(), nameBytes, folderOpenFlags);
        DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
        if (!dir) {
            if (fd >= 0)
                ::close(fd);
            issues_.add();
            return;
        }
        QUrl url = childUrlFromBytes(parent.url, QByteArray(nameBytes));
        stack_.emplace_back(dir, std::move(url), level + 1);
    }

    FolderInsight finish()
    {
        while (!stack_.empty())
            close();
        const qint64 issues = issues_.count();
        insight_.skippedCount = skipped_ + issues;
        if (issues >= 1) {
            insight_.complete = false;
            insight_.byteCountComplete = false;
        }
        std::sort(direct_.begin(), direct_.end(), DirectoryService::nameOrder);
        insight_.peek.reserve(direct_.size());
        for (FileEntry& entry : direct_) {
            std::vector<FileEntry> children = children_.take(urlPath(entry.url()));
            std::sort(children.begin(), children.end(), DirectoryService::nameOrder);
            insight_.peek.push_back(FolderPeekNode{std::move(entry), std::move(children)});
        }
        return std::move(insight_);
    }

    const CancellationFlag& cancellation_;
    FolderInsight insight_;
    FolderScanIssueCount issues_;
    std::vector<Frame> stack_;
    std::vector<FileEntry> direct_;
    QHash<QString, std::vector<FileEntry>> children_;
    qint64 skipped_ = 0;
};

} // namespace

FolderInsightScanner& FolderInsightScanner::shared()
{
    // Lives for the whole process; never destroyed, so no exit waits for a walk.
    static FolderInsightScanner* scanner = new FolderInsightScanner;
    return *scanner;
}

FolderInsightScanner::FolderInsightScanner()
{
    pool_.setMaxThreadCount(slotCount);
    pool_.setThreadPriority(QThread::LowPriority);
}

void FolderInsightScanner::setWalkGate(WalkGate gate)
{
    std::lock_guard lock(gateMutex_);
    gate_ = std::move(gate);
}

QFuture<Result<FolderInsight>> FolderInsightScanner::scan(const QUrl& url, CancellationFlag cancellation)
{
    auto promise = std::make_shared<QPromise<Result<FolderInsight>>>();
    QFuture<Result<FolderInsight>> future = promise->future();
    promise->start();
    WalkGate gate;
    {
        std::lock_guard lock(gateMutex_);
        gate = gate_;
    }
    // The pool's two threads are the two slots; its queue keeps the waiters in arrival order.
    pool_.start([promise, url, cancellation, gate = std::move(gate)] {
        if (cancellation.isCancelled())
            promise->addResult(Result<FolderInsight>(Error::cancelled()));
        else
            promise->addResult(walk(url, cancellation, gate));
        promise->finish();
    });
    return future;
}

Result<FolderInsight> FolderInsightScanner::read(const QUrl& url, const CancellationFlag& cancellation)
{
    return walk(url, cancellation, {});
}

Result<FolderInsight> FolderInsightScanner::walk(const QUrl& url, const CancellationFlag& cancellation,
                                                 const WalkGate& gate)
{
    Result<FileEntry> root = DirectoryService::entry(url);
    if (!root.ok())
        return root.error();
    if (!root->isDirectory || root->isPackage || root->isSymbolicLink)
        return Error::fileRead(Error::fileReadUnsupportedScheme, DirectoryService::physicalFolderText());
    const int fd = ::open(pathBytes(root->url()).constData(), folderOpenFlags);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        // The POSIX text names the folder, as every item error does.
        return Error::fileRead(Error::fileReadNoPermission, Error::posix(error, urlPath(root->url())).text());
    }
    return Walk(cancellation).run(dir, root->url(), gate);
}

} // namespace dozi
