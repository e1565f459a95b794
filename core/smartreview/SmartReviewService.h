#pragma once

#include "common/CancellationFlag.h"
#include "common/TaskClock.h"
#include "common/Result.h"
#include "listing/CreativePinnedDirectory.h"
#include "model/FileEntry.h"
#include "smartreview/SmartReviewLocation.h"
#include "smartreview/SmartReviewMetadataReader.h"
#include "smartreview/SmartReviewOptions.h"
#include "smartreview/SmartReviewResult.h"
#include "search/ScanIssue.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace dozi {

// The service behind Smart Clean: a bounded scan of a chosen folder and of explicitly listed
// extra locations in nine categories, and a re-proof of the user's choice before it becomes a
// trash plan. It only reads. It keeps its home folder and its hooks and nothing else, so every
// call may come from any thread and calls do not disturb one another.
class SmartReviewService {
public:
    using Indexed = SmartReviewMetadataReader::IndexedLookup;
    using Observed = std::function<void(const QUrl&)>;

    // The Mail download copies section's summary where no download-copy location is known (Linux
    // has no system mail store): what the category reviews here.
    static inline const QString noMailLocationsText =
        QStringLiteral("Reviews listed mail download-copy folders only; none is known here.");

    explicit SmartReviewService(const QUrl& home);
    // With the index lookup, the walk's hook, the clocks and the known locations replaced
    // (unset ones keep their defaults).
    SmartReviewService(const QUrl& home, Indexed indexed, Observed observed, std::shared_ptr<const TaskClock> clock,
                       std::optional<std::vector<SmartReviewLocation>> locations);

    // The known review locations under a home folder, in menu order.
    static std::vector<SmartReviewLocation> locations(const QUrl& home);

    const QUrl& home() const { return home_; }

    // Scans `root` and the extra roots of the options in nine categories. Fails only on
    // cancellation, a refused scan or application root, or a walk that cannot start; every other
    // problem is a section's or the result's issue.
    Result<SmartReviewResult> scan(const QUrl& root, const SmartReviewOptions& options, Date now,
                                   CancellationFlag cancellation = {}) const;

    // Proves the user's choice against the disk as it is now and answers the entries to move to
    // the Trash (read afresh, each once, in result order); any doubt is an error.
    Result<std::vector<FileEntry>> validatedTrashEntries(const SmartReviewResult& result,
                                                         const std::set<QString>& selectedIDs,
                                                         const std::map<QString, QString>& duplicateKeepers,
                                                         CancellationFlag cancellation = {}) const;

protected:
    // One allowance of entries, time and hashed bytes shared by every walk and hash of a run.
    struct Budget {
        TaskClock::Instant deadline;
        int maximum = 0;
        int visited = 0;
        int skipped = 0;
        qint64 hashed = 0;
        bool halted = false;
    };

    // An item a walk saw, or a candidate found again.
    struct Tracked {
        FileEntry entry;
        // The pinned folder at the top of the walk, kept open by the record.
        CreativePinnedDirectory::Ptr anchor;
        QUrl scope;
        // Below `scope`, names joined by "/"; never empty.
        QString path;
        // A dependency folder, a pseudo-file-system folder or an item in an active project.
        bool policyExcluded = false;

        bool eligibleMetadata() const;
        // `path` as the file system's bytes.
        QByteArray pathBytes() const;
    };

    struct Walk {
        std::vector<Tracked> entries;
        std::vector<ScanIssue> issues;
        QStringList excludedPaths;
        bool complete = false;
    };

    struct Hash {
        QString digest;
        qint64 bytes = 0;
    };

    using Sections = std::map<SmartReviewCategory::Value, SmartReviewSection>;

    // The folders that hold hashed items, pinned once for a run and reused by the items hashed
    // after: the items of one folder are rarely hashed in a row, so a bounded number is kept
    // (each holds a descriptor). Every use still checks the folder's chain.
    class HashFolders {
    public:
        CreativePinnedDirectory::Ptr find(const CreativePinnedDirectory::Ptr& anchor, const QByteArray& path);
        void keep(const CreativePinnedDirectory::Ptr& anchor, const QByteArray& path, CreativePinnedDirectory::Ptr folder);

        // Before an item is opened, a check of its folder chain made during this run stands: a
        // folder is checked once for all the items it holds. The closing check, begun after
        // the item was read, is what proves the item's path.
        const quint64 checkedSince = CreativePinnedDirectory::now();

        // The closing check of a hashed item's folder chain, left for later: one check made
        // after many items were read covers the folders they share.
        void defer(const Tracked& item, CreativePinnedDirectory::Ptr folder, quint64 readBy);
        // Whether the item's folder chain still held once it had been read; an item hashed
        // without a deferred check passes.
        Status confirm(const Tracked& item);

    private:
        void settle();

        static constexpr std::size_t most = 256;
        using Key = std::pair<const CreativePinnedDirectory*, QByteArray>;
        struct Kept {
            CreativePinnedDirectory::Ptr folder;
            std::list<Key>::iterator used;
        };
        std::map<Key, Kept> folders_;
        // The kept folders, the one used longest ago first.
        std::list<Key> used_;
        struct Deferred {
            CreativePinnedDirectory::Ptr folder;
            quint64 readBy;
        };
        std::map<const Tracked*, Deferred> deferred_;
        std::map<const Tracked*, Status> settled_;
    };

    static constexpr int depthLimit = 64;
    static constexpr qint64 hashBlockBytes = 65536;

    Result<Walk> walk(const QUrl& root, const SmartReviewOptions& options, Budget& budget,
                      const CancellationFlag& cancellation) const;
    Result<Tracked> tracked(const SmartReviewCandidate& candidate) const;
    // With `folders`, folders pinned for earlier items are reused and the new ones kept; with
    // `since`, a folder a check begun after it confirmed is not checked again.
    static Result<CreativePinnedDirectory::Ptr> parent(const Tracked& item, HashFolders* folders = nullptr,
                                                       quint64 since = 0);
    Status validateScope(const QUrl& url, std::optional<SmartReviewCategory> role) const;

    // With `folders`, the closing check of the folder chain is deferred: the digest stands only
    // once folders->confirm(item) passes.
    Result<Hash> hash(const Tracked& item, Budget& budget, const SmartReviewOptions& options,
                      const CancellationFlag& cancellation, HashFolders* folders = nullptr) const;
    static std::vector<QUrl> unique(const std::vector<QUrl>& urls);
    static qint64 uniqueBytes(const std::vector<FileEntry>& entries);
    static bool screenRecording(const QString& name);
    static bool bundleID(const QString& name);
    static void markIssue(Sections& sections, SmartReviewCategory category, const QUrl& url, const QString& message);

    // Candidates by bytes, larger first, then by id; groups by id as text. Both stable.
    static void sortCandidates(std::vector<SmartReviewCandidate>& candidates);
    static void sortGroups(std::vector<DuplicateGroup>& groups);

    Budget makeBudget(int maximum, double seconds) const;

    struct ScanState;
    // The passes of a scan, in the order they run.
    Status applicationsPass(ScanState& state) const;
    Status rootWalkPass(ScanState& state) const;
    Status fileCategoriesPass(ScanState& state) const;
    Status duplicatesPass(ScanState& state) const;
    Status cachesPass(ScanState& state) const;
    Status mailPass(ScanState& state) const;
    Status leftoversPass(ScanState& state) const;
    // Roots of an extra category that are allowlisted and pass the scope check; the others are
    // marked on the section.
    std::vector<QUrl> acceptedRoots(ScanState& state, const std::vector<QUrl>& roots, SmartReviewCategory category,
                                    const QString& outsideMessage) const;
    // The walk of one root of an extra category, its issues recorded on the scan and the
    // section; none when the root is refused.
    Result<std::optional<Walk>> walkAcceptedRoot(ScanState& state, const QUrl& root, SmartReviewCategory category,
                                                 const QString& outsideMessage) const;
    // Cancellation first, then the deadline: true when the pass must end.
    Result<bool> passEnds(ScanState& state) const;
    bool deadlineReached(const Budget& budget) const { return clock_->monotonicNow() >= budget.deadline; }

    QUrl home_;
    Indexed indexed_;
    Observed observed_;
    std::shared_ptr<const TaskClock> clock_;
    std::vector<SmartReviewLocation> locations_;
};

} // namespace dozi
