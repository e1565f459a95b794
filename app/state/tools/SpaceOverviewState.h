#pragma once

#include "common/CancellationFlag.h"
#include "common/Date.h"
#include "common/Result.h"
#include "space/DeveloperCacheLocation.h"
#include "space/SpaceReviewOptions.h"
#include "space/SpaceReviewResult.h"
#include "state/services/TaskHandle.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

namespace dozi {

class AppModel;

// The capacity of the volume that holds a folder, in bytes; 0 and 0 when it cannot be read.
struct VolumeCapacity {
    qint64 total = 0;
    qint64 available = 0;
};

// The overview's blocking work, each on a worker; a test holds any of it.
struct SpaceOverviewWork {
    std::function<QFuture<Result<SpaceReviewResult>>(const QUrl& root, const SpaceReviewOptions& options, Date now,
                                                     CancellationFlag cancellation)>
        scan;
    std::function<QFuture<VolumeCapacity>(const QUrl& root)> readVolume;
    // Reads every ticked item afresh, in order, and fails at the first that changed.
    std::function<QFuture<Status>(const std::vector<SpaceReviewCandidate>& list)> recheck;

    // The review service for this home folder, statvfs and the directory service.
    static SpaceOverviewWork real(const QUrl& home);
};

// The "Space Overview" tab: one folder (or one known developer cache) under review, its
// scan, the ticked candidates, the volume's capacity and the review that hands a trash plan
// to the window. Lives on the main thread; removing it cancels its scan, not its review.
class SpaceOverviewState : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 largeFileBytes = 500'000'000;
    static constexpr int maximumEntries = 100'000;

    SpaceOverviewState(AppModel* app, SpaceOverviewWork work, QObject* parent = nullptr);
    // With the real work for the model's home folder.
    explicit SpaceOverviewState(AppModel* app, QObject* parent = nullptr);
    ~SpaceOverviewState() override;

    const QUrl& root() const { return root_; }
    bool cacheMode() const { return cacheMode_; }
    const std::optional<SpaceReviewResult>& result() const { return result_; }
    const QSet<QString>& selected() const { return selected_; }
    bool scanning() const { return scanning_; }
    bool preparing() const { return preparing_; }
    const std::optional<QString>& error() const { return error_; }
    qint64 volumeTotal() const { return volumeTotal_; }
    qint64 volumeAvailable() const { return volumeAvailable_; }
    const std::optional<SpaceReviewCategory>& category() const { return category_; }
    const std::optional<QString>& hoveredCandidate() const { return hoveredCandidate_; }

    // The result's candidates under the category filter, in result order (kept until the
    // result or the filter changes).
    const std::vector<const SpaceReviewCandidate*>& candidates() const { return candidates_; }
    // Every ticked candidate of the result, whatever the filter, in result order.
    std::vector<SpaceReviewCandidate> selectedCandidates() const;
    // The result's logical bytes (kept with the result).
    qint64 resultBytes() const { return resultBytes_; }
    // The ticked candidates' logical bytes, saturating.
    qint64 selectedBytes() const;
    // "N selected · B logical size", or empty with nothing ticked.
    QString footerText() const;
    // The used share of the volume, 0...1.
    double ringFraction() const { return ringFraction(volumeTotal_, volumeAvailable_); }
    static double ringFraction(qint64 total, qint64 available);

    // The options of a scan of `root`; `downloads` is the user's Downloads folder.
    static SpaceReviewOptions optionsFor(const QUrl& root, bool cacheMode, const std::optional<QUrl>& downloads);
    // The known developer caches of the home folder.
    std::vector<DeveloperCacheLocation> developerCaches() const;
    // Whether anything is at each one's path. Asks the file system: never on the main thread.
    static std::vector<bool> present(const std::vector<DeveloperCacheLocation>& caches);

    void setTicked(const QString& id, bool ticked);
    void setCategory(const std::optional<SpaceReviewCategory>& category);
    void setHoveredCandidate(const std::optional<QString>& id);

    // Switches the scope: cancels the scan, clears the result, ticks, filter and error.
    void choose(const QUrl& url, bool isCache);
    void chooseCurrentFolder();
    void chooseDownloads();
    // Asks for a folder through the window's folder chooser.
    void chooseFolder();
    void scan();
    void stop();
    // Closes the window, except while a review is being prepared.
    void close();
    void readVolume();
    void review();

    static inline const QString chooserTitle = QStringLiteral("Choose a Folder to Review");

Q_SIGNALS:
    // Anything changed.
    void changed();
    // The result or the filter changed: the list is another one.
    void listChanged();
    // One candidate's tick or hover changed.
    void rowChanged(const QString& id);

private:
    void rebuildCandidates();
    void failReview(const QString& message);

    QPointer<AppModel> app_;
    SpaceOverviewWork work_;
    QUrl home_;
    QUrl root_;
    bool cacheMode_ = false;
    std::optional<SpaceReviewResult> result_;
    QSet<QString> selected_;
    bool scanning_ = false;
    bool preparing_ = false;
    std::optional<QString> error_;
    std::optional<TaskHandle> scanTask_;
    qint64 volumeTotal_ = 0;
    qint64 volumeAvailable_ = 0;
    std::optional<SpaceReviewCategory> category_;
    std::optional<QString> hoveredCandidate_;

    std::vector<const SpaceReviewCandidate*> candidates_;
    mutable QHash<QString, int> indexById_;
    qint64 resultBytes_ = 0;
};

} // namespace dozi
