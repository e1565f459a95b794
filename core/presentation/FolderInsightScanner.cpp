#include "presentation/FolderInsightScanner.h"

#include <QCoreApplication>

#include "common/FileUrl.h"
#include "common/PathKey.h"
#include "listing/DirectoryService.h"
#include "listing/NameSort.h"
#include "platform/FileFlags.h"
#include "platform/PseudoFileSystems.h"
#include "presentation/FolderScanIssueCount.h"

#include <QPromise>
#include <QThread>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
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
    // What the folder's children and count are filed under (pathKey).
    QString key;
    // The path as bytes and as text, each ending in "/", for the children's URLs and ids.
    QByteArray childBytesHead;
    QString childTextHead;
    int level = 1;
    qint64 childCount = 0;

    Frame(DIR* dir, QUrl url, int level)
        : dir(dir), url(std::move(url)), path(urlPath(this->url)), key(pathKey(this->url)),
          childBytesHead(pathBytes(this->url)), childTextHead(path), level(level)
    {
        if (!childBytesHead.endsWith('/'))
            childBytesHead += '/';
        if (!childTextHead.endsWith(QLatin1Char('/')))
            childTextHead += QLatin1Char('/');
    }
    Frame(Frame&& other) noexcept
        : dir(std::exchange(other.dir, nullptr)), url(std::move(other.url)), path(std::move(other.path)),
          key(std::move(other.key)), childBytesHead(std::move(other.childBytesHead)), childTextHead(std::move(other.childTextHead)),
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
            insight_.childCounts[frame.key] += frame.childCount;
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
        const FileKind kind = kindOf(nameBytes, isDirectory);
        keepForPeek(parent, nameBytes, status, kind);
        ++kindCounts_[kind.value()];

        // Linux has no packages and no downloading items; the tests stay for a platform that has.
        const bool local = !isDataless(status);
        if (isLink || !local) {
            skip();
            return;
        }
        if (!isDirectory) {
            kindBytes_[kind.value()].add(qint64(status.stx_size));
            return;
        }
        if (level > FolderInsightScanner::deepestEnteredLevel) {
            insight_.complete = false;
            return;
        }
        enter(parent, nameBytes, level, mayBeMountPoint(status));
    }

    // Only a mount point can lead onto another file system; where the kernel does not say,
    // every folder might be one.
    static bool mayBeMountPoint(const struct statx& status)
    {
        return !(status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) || (status.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    }

    void skip()
    {
        ++skipped_;
        insight_.skippedCount = skipped_;
        insight_.byteCountComplete = false;
    }

    // A folder holds few extensions: the last few classified are remembered by their bytes, so
    // most items need neither a text made of their names nor the type lookup.
    FileKind kindOf(const char* nameBytes, bool isDirectory)
    {
        if (isDirectory)
            return FileKind::folder;
        const char* dot = std::strrchr(nameBytes, '.');
        const QByteArrayView extension = dot ? QByteArrayView(dot) : QByteArrayView();
        for (const RecentKind& recent : recentKinds_) {
            if (recent.kind && extension == QByteArrayView(recent.extension))
                return *recent.kind;
        }
        const FileKind kind = FileKind::classify(QStringView(QString::fromUtf8(nameBytes)), false, false);
        RecentKind& slot = recentKinds_[nextRecent_++ % recentKinds_.size()];
        slot.extension = extension.toByteArray();
        slot.kind = kind;
        return kind;
    }

    void keepForPeek(const Frame& parent, const char* nameBytes, const struct statx& status, FileKind kind)
    {
        std::vector<FileEntry>* list = nullptr;
        size_t limit = 0;
        if (parent.level == 1) {
            list = &direct_;
            limit = FolderInsightScanner::peekDirectLimit;
        } else if (parent.level == 2) {
            list = &children_[parent.key];
            limit = FolderInsightScanner::peekChildLimit;
        }
        if (!list || list->size() >= limit)
            return;
        const QUrl url = fileUrlFromBytes(parent.childBytesHead + nameBytes);
        const QString name = displayPath(QByteArray(nameBytes));
        // Tags and writability are no part of an insight: neither is read.
        list->push_back(
            DirectoryService::makeEntry(url, parent.childTextHead, name, name, status, QStringList(), false, kind));
    }

    void enter(const Frame& parent, const char* nameBytes, int level, bool mountPoint)
    {
        const int fd = ::openat(parent.fd(), nameBytes, folderOpenFlags);
        // A process, device or control tree mounted inside is not entered; it counts as skipped.
        if (fd >= 0 && mountPoint && PseudoFileSystems::descriptorOnPseudoFileSystem(fd)) {
            ::close(fd);
            skip();
            return;
        }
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

    // In DirectoryService::nameOrder, through the listing's sort (collation keys made once).
    static QList<FileEntry> sorted(std::vector<FileEntry> entries)
    {
        std::vector<const FileEntry*> pointers;
        pointers.reserve(entries.size());
        for (const FileEntry& entry : entries)
            pointers.push_back(&entry);
        QList<FileEntry> result;
        result.reserve(qsizetype(entries.size()));
        for (const size_t index : NameSort::order(pointers, 1))
            result.push_back(std::move(entries[index]));
        return result;
    }

    FolderInsight finish()
    {
        while (!stack_.empty())
            close();
        for (const FileKind kind : FileKind::allCases()) {
            if (kindCounts_[kind.value()] > 0)
                insight_.counts[kind] = kindCounts_[kind.value()];
            if (kindBytes_[kind.value()].counted)
                insight_.addBytes(kind, kindBytes_[kind.value()].sum);
        }
        const qint64 issues = issues_.count();
        insight_.skippedCount = skipped_ + issues;
        if (issues >= 1) {
            insight_.complete = false;
            insight_.byteCountComplete = false;
        }
        QList<FileEntry> direct = sorted(std::move(direct_));
        insight_.peek.reserve(direct.size());
        for (FileEntry& entry : direct) {
            QList<FileEntry> children = sorted(children_.take(pathKey(entry.url())));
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
    // Per kind, by its value: counted here and copied into the insight's tables at the end.
    struct KindBytes {
        bool counted = false;
        qint64 sum = 0;
        void add(qint64 size)
        {
            counted = true;
            // Sizes never shrink a sum: one that reads negative (past 2^63) counts as the most.
            if (size < 0 || __builtin_add_overflow(sum, size, &sum))
                sum = std::numeric_limits<qint64>::max();
        }
    };
    std::array<qint64, 8> kindCounts_{};
    std::array<KindBytes, 8> kindBytes_{};
    struct RecentKind {
        QByteArray extension;
        std::optional<FileKind> kind;
    };
    std::array<RecentKind, 8> recentKinds_;
    size_t nextRecent_ = 0;
};

} // namespace

FolderInsightScanner& FolderInsightScanner::shared()
{
    // Lives for the whole process; never destroyed. When the application ends, queued walks
    // are dropped and a running one gets a moment to finish, since it would otherwise use
    // what exit tears down.
    static FolderInsightScanner* scanner = [] {
        auto* made = new FolderInsightScanner;
        qAddPostRoutine([] {
            shared().pool_.clear();
            shared().pool_.waitForDone(5000);
        });
        return made;
    }();
    return *scanner;
}

FolderInsightScanner::FolderInsightScanner()
{
    pool_.setMaxThreadCount(slotCount);
    pool_.setThreadPriority(QThread::LowPriority);
}

FolderInsightScanner::~FolderInsightScanner() { pool_.waitForDone(); }

void FolderInsightScanner::setWalkGate(WalkGate gate)
{
    std::lock_guard lock(gateMutex_);
    gate_ = std::move(gate);
}

QFuture<Result<FolderInsight>> FolderInsightScanner::scan(const QUrl& url, CancellationFlag cancellation)
{
    // The answer of a walk: a walk dropped before its turn (cancelled meanwhile, or the pool
    // closed) answers that it was cancelled, as one cancelled at its turn does.
    struct Answer {
        QPromise<Result<FolderInsight>> promise;
        ~Answer()
        {
            if (promise.future().isFinished())
                return;
            promise.addResult(Result<FolderInsight>(Error::cancelled()));
            promise.finish();
        }
    };
    auto answer = std::make_shared<Answer>();
    QFuture<Result<FolderInsight>> future = answer->promise.future();
    answer->promise.start();
    WalkGate gate;
    {
        std::lock_guard lock(gateMutex_);
        gate = gate_;
    }
    // The pool's two threads are the two slots; the lanes keep the waiters in arrival order, and
    // drop the ones cancelled meanwhile.
    lanes_.start(
        url,
        [answer, url, cancellation, gate] {
            answer->promise.addResult(cancellation.isCancelled() ? Result<FolderInsight>(Error::cancelled())
                                                                 : walk(url, cancellation, gate));
            answer->promise.finish();
        },
        cancellation);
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
