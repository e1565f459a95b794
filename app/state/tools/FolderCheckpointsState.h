#pragma once

#include "common/Result.h"
#include "creative/CheckpointComparison.h"
#include "creative/CheckpointLimits.h"
#include "creative/FolderCheckpoint.h"
#include "creative/FolderCheckpointService.h"
#include "state/services/TaskHandle.h"

#include <QFuture>
#include <QObject>
#include <QStringList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace dozi {

class AppModel;
class SQLiteStore;

// The Folder Checkpoints tool: one folder, its saved checkpoints, the one picked for
// comparison and the last comparison. Captures and comparisons run one at a time; every
// late result is tested against the task's flag, the generation (renewed to disown work),
// the folder and the selection before it touches anything.
class FolderCheckpointsState : public QObject {
    Q_OBJECT

public:
    // The service calls, each run off the main thread (tests hold them to release later).
    struct Calls {
        std::function<QFuture<Result<std::vector<FolderCheckpoint>>>(const QUrl& folder)> list;
        std::function<QFuture<Result<FolderCheckpoint>>(const QUrl& folder, const QString& name,
                                                         const CheckpointLimits& limits,
                                                         const CancellationFlag& cancellation)>
            capture;
        std::function<QFuture<Result<CheckpointComparison>>(const FolderCheckpoint& checkpoint,
                                                             const CancellationFlag& cancellation)>
            compare;
        // Checkpoint records of the folder that cannot be read, and their removal (optional).
        std::function<QFuture<Result<std::vector<DamagedCheckpoint>>>(const QUrl& folder)> damaged;
        std::function<QFuture<Status>(const QString& key)> removeDamaged;
    };

    // What happened since a piece of work started, as its completion sees it.
    enum class Work { load, capture, compare };
    struct Witness {
        bool cancelled = false;
        bool generationRenewed = false;
        bool folderChanged = false;
        bool selectionChanged = false;
    };
    // Whether a completion may touch the state: cancelled or disowned work never writes
    // (a failed listing tests only the generation), a result for another folder is dropped,
    // and so is a comparison of a checkpoint no longer picked.
    static bool applies(Work work, bool succeeded, const Witness& witness);

    // A service over the store, called on Qt's pool.
    static Calls onWorker(std::shared_ptr<SQLiteStore> store);
    // 5000 entries, 32 MiB per file, 512 MiB in all, 20 seconds.
    static CheckpointLimits captureLimits();

    // Over the window's store; the folder is the active pane's location now.
    explicit FolderCheckpointsState(AppModel* app, QObject* parent = nullptr);
    FolderCheckpointsState(AppModel* app, Calls calls, QObject* parent = nullptr);
    // Disowns running work, as the tool's disappearance does.
    ~FolderCheckpointsState() override;

    const QUrl& root() const { return root_; }
    const QString& name() const { return name_; }
    const std::vector<FolderCheckpoint>& checkpoints() const { return checkpoints_; }
    // Keys of the folder's checkpoint records that cannot be read; they are left as they are.
    const QStringList& damagedKeys() const { return damagedKeys_; }
    static QString damagedText(qsizetype count);
    // The confirmation's text: every record that removing would remove, by name.
    QString removalText() const;
    // Removes the records that cannot be read (on the user's word), then lists again.
    void removeDamaged();
    const std::optional<QUuid>& selectedID() const { return selectedID_; }
    const std::optional<CheckpointComparison>& comparison() const { return comparison_; }
    bool working() const { return working_; }
    const std::optional<QString>& error() const { return error_; }
    const QUuid& generation() const { return generation_; }
    // The checkpoint whose id is selected, when the list holds it.
    const FolderCheckpoint* selectedCheckpoint() const;

    bool canChoose() const { return !working_; }
    bool canCapture() const;
    bool canCompare() const { return !working_ && selectedID_.has_value(); }

    void setName(const QString& name);
    // A change of the selection drops the comparison shown.
    void setSelectedID(const std::optional<QUuid>& id);

    // The first listing of the folder, when the tool is first shown.
    void appear();
    // "Choose Folder…": another folder through the context's folder chooser.
    void choose();
    // Puts the folder in place of the current one, as a confirmed choice does.
    void chooseFolder(const QUrl& folder);
    void capture();
    void compare();
    void stop();
    void done();
    // The tool goes away: running work is cancelled and disowned.
    void disappear();

    // Texts of the tool's parts.
    static qint64 filesRecorded(const FolderCheckpoint& checkpoint);
    static QString recordedLine(const FolderCheckpoint& checkpoint);
    static qint64 count(const CheckpointComparison& comparison, CheckpointChangeKind kind);
    static QString summaryLine(const CheckpointComparison& comparison);
    // "<title>: <n> exclusions or limits"; nothing without omissions.
    static std::optional<QString> omissionTitle(const FolderCheckpoint& checkpoint, const QString& title);
    // The raw value with its first letter in upper case ("Added").
    static QString kindTitle(CheckpointChangeKind kind);

Q_SIGNALS:
    void changed();
    void checkpointsChanged();
    void comparisonChanged();

private:
    void load(const TaskHandle& task, std::function<void()> then);
    void loadDamaged(const TaskHandle& task);
    void restartLoad();
    bool stillOwned(const TaskHandle& task, const QUuid& generation) const;
    Witness witness(const TaskHandle& task, const QUuid& generation, const QUrl& folder,
                    const std::optional<QUuid>& selection) const;
    void setWorking(bool working);
    void setError(const std::optional<QString>& error);
    void setComparison(std::optional<CheckpointComparison> comparison);
    void renewGeneration() { generation_ = QUuid::createUuid(); }

    QPointer<AppModel> app_;
    Calls calls_;
    QUrl root_;
    QString name_ = QStringLiteral("Before handoff");
    std::vector<FolderCheckpoint> checkpoints_;
    QStringList damagedKeys_;
    QStringList damagedLabels_;
    std::optional<QUuid> selectedID_;
    std::optional<CheckpointComparison> comparison_;
    bool working_ = false;
    std::optional<QString> error_;
    std::optional<TaskHandle> task_;
    QUuid generation_ = QUuid::createUuid();
    // The listing keyed by the folder: cancelled when the folder changes or the tool goes away.
    TaskHandle loadTask_;
};

} // namespace dozi
