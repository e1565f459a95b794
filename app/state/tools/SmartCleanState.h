#pragma once

#include "common/CancellationFlag.h"
#include "common/Date.h"
#include "common/Result.h"
#include "smartreview/SmartReviewLocation.h"
#include "smartreview/SmartReviewOptions.h"
#include "smartreview/SmartReviewResult.h"
#include "smartreview/FinderTrashController.h"
#include "state/services/TaskHandle.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace dozi {

class AppModel;
class FinderTrashController;
class SmartReviewService;
struct Workspace;

// The Smart Clean sheet's blocking work, each on a worker of the sheet's own; a test holds
// any of it.
struct SmartCleanWork {
    std::function<QFuture<Result<SmartReviewResult>>(const QUrl& root, const SmartReviewOptions& options, Date now,
                                                     CancellationFlag cancellation)>
        scan;
    std::function<QFuture<Result<std::vector<FileEntry>>>(const SmartReviewResult& result,
                                                          const std::set<QString>& selected,
                                                          const std::map<QString, QString>& keepers)>
        validate;

    static SmartCleanWork real(std::shared_ptr<const SmartReviewService> service);
};

// The Smart Clean sheet without its widgets: the scope, the last result, the candidates
// chosen for the Trash and the copy kept of each duplicate group, with every rule between
// them; the scan; the hand-over of a revalidated trash plan to the operation review; and the
// Empty Trash hand-off started from the sheet. Main thread only.
class SmartCleanState : public QObject {
    Q_OBJECT

public:
    using Category = SmartReviewCategory;
    using Location = std::pair<SmartReviewCategory, QUrl>;

    // The scan's fixed limits.
    static constexpr qint64 largeFileBytes = 500'000'000;
    static constexpr int maxEntries = 20'000;
    static constexpr double maxDuration = 15;
    static constexpr qint64 maxHashBytes = 1'073'741'824;
    static constexpr qint64 maxHashFileBytes = 268'435'456;

    SmartCleanState(AppModel* app, FinderTrashController* finderTrash, const QUrl& home, SmartCleanWork work,
                    QObject* parent = nullptr);
    // The real service for the user's home folder.
    SmartCleanState(AppModel* app, FinderTrashController* finderTrash, QObject* parent = nullptr);
    ~SmartCleanState() override;

    AppModel* app() const { return app_.data(); }
    FinderTrashController* finderTrash() const { return finderTrash_.data(); }
    const QUrl& home() const { return home_; }

    const QUrl& root() const { return root_; }
    const std::optional<SmartReviewResult>& result() const { return result_; }
    SmartReviewCategory category() const { return category_; }
    const std::set<QString>& selected() const { return selected_; }
    const std::map<QString, QString>& keepers() const { return keepers_; }
    bool scanning() const { return scanning_; }
    bool preparing() const { return preparing_; }
    const std::optional<QString>& error() const { return error_; }
    bool includeDuplicates() const { return includeDuplicates_; }
    bool downloads() const { return downloads_; }
    const std::vector<QUrl>& applicationRoots() const { return applicationRoots_; }
    const std::vector<QUrl>& developerCacheRoots() const { return developerCacheRoots_; }
    const std::vector<QUrl>& mailRoots() const { return mailRoots_; }
    const std::vector<QUrl>& leftoverRoots() const { return leftoverRoots_; }
    bool scopeExpanded() const { return scopeExpanded_; }

    // Derived values.
    const SmartReviewSection* section() const;
    std::vector<SmartReviewCandidate> chosen() const;
    int chosenFileCount() const;
    QString configurationID() const;
    std::vector<Location> additionalLocations() const;
    // "N files selected · SIZE logical size" (or "… measured; some sizes unavailable").
    QString selectionSummary() const;
    // The options a scan started now would take.
    SmartReviewOptions options() const;

    // Rules as pure functions.
    static qint64 uniqueBytes(const std::vector<SmartReviewCandidate>& candidates);
    // Whether `folder` is `downloads`, the user's Downloads folder (none: nothing is).
    static bool isDownloadsFolder(const QUrl& folder, const std::optional<QUrl>& downloads);
    static std::vector<QUrl> activeProjectRoots(const std::vector<Workspace>& workspaces);
    // Appends unless an equal URL is there, or removes every equal one.
    static void toggle(const QUrl& url, std::vector<QUrl>& list, bool enabled);
    // Whether choosing the category's card opens the included locations.
    static bool opensScope(SmartReviewCategory category);
    static QString availabilityLabel(SmartReviewAvailability availability);
    static QString proofLabel(SmartReviewProof proof);
    static QString emptySectionText(SmartReviewAvailability availability);
    // Whether the sheet may close now (with the controller's flags).
    static bool closeBlocked(bool preparing, bool isWorking, bool awaitingCompletion, bool isCompleting);
    bool closeBlocked() const;

    // Duplicate groups and keepers.
    const DuplicateGroup* duplicateGroup(const SmartReviewCandidate& candidate) const;
    std::vector<SmartReviewCandidate> members(const DuplicateGroup& group) const;
    // The group's keeper; empty when none is chosen.
    QString keeper(const QString& groupID) const;
    // The group panel's permission for one member.
    bool groupAllows(const DuplicateGroup& group, const SmartReviewCandidate& member) const;
    bool toggleEnabled(const SmartReviewCandidate& candidate, bool canSelect) const;
    QString keeperStatus(const SmartReviewCandidate& candidate) const;

    // User actions.
    void setSelected(const QString& candidateID, bool on);
    void chooseKeeper(const QString& groupID, const QString& entryID);
    void setCategory(SmartReviewCategory category);
    // A card: focuses its category, opening the scope for the five that need a location.
    void chooseCard(SmartReviewCategory category);
    void setScopeExpanded(bool expanded);
    void setIncludeDuplicates(bool on);
    void setDownloads(bool on);
    void setRoot(const QUrl& folder);
    bool containsLocation(const QUrl& url, SmartReviewCategory category) const;
    void setLocation(const QUrl& url, SmartReviewCategory category, bool enabled);
    // Appends each folder not yet included (three categories take folders this way).
    void addLocations(const std::vector<QUrl>& urls, SmartReviewCategory category);
    void removeLocation(const QUrl& url);

    void scan();
    void stopScan();
    void review();
    // Closes the sheet unless the close rule holds; cancels the scan and the Empty Trash request.
    void close();
    // Cancels the running tasks (the sheet is going away).
    void cancelTasks();

    // The Trash panel.
    void restoreFinderHandoff();
    void emptyTrash();
    void openTrash();
    void acknowledgeFinished();

Q_SIGNALS:
    // Any published value changed.
    void changed();
    // The result changed (another list of candidates).
    void resultChanged();
    // Chosen candidates or keepers changed.
    void selectionChanged();

private:
    std::optional<QUrl> downloadsLocation() const;
    std::vector<QUrl>* list(SmartReviewCategory category);
    const std::vector<QUrl>* list(SmartReviewCategory category) const;
    // Runs a change of the scope: a new configuration empties the review state.
    template <typename F>
    void changeScope(F change);
    void dropReview();

    QPointer<AppModel> app_;
    QPointer<FinderTrashController> finderTrash_;
    QUrl home_;
    SmartCleanWork work_;

    QUrl root_;
    std::optional<SmartReviewResult> result_;
    SmartReviewCategory category_ = SmartReviewCategory::duplicates;
    std::set<QString> selected_;
    std::map<QString, QString> keepers_;
    bool scanning_ = false;
    bool preparing_ = false;
    std::optional<TaskHandle> scanTask_;
    std::optional<TaskHandle> trashTask_;
    std::optional<TaskHandle> restoreTask_;
    std::optional<QString> error_;
    bool includeDuplicates_ = true;
    bool downloads_ = false;
    std::vector<QUrl> applicationRoots_;
    std::vector<QUrl> developerCacheRoots_;
    std::vector<QUrl> mailRoots_;
    std::vector<QUrl> leftoverRoots_;
    bool scopeExpanded_ = false;
    // Each scan's number: only the newest one's end changes the state.
    quint64 scanGeneration_ = 0;
};

} // namespace dozi
