#pragma once

#include "common/CancellationFlag.h"
#include "common/Result.h"
#include "creative/CheckpointComparison.h"
#include "creative/FolderCheckpoint.h"
#include "creative/ResourceForkReader.h"

#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace dozi {

class CreativeLocalFile;
class SQLiteStore;

// A checkpoint record that cannot be read, named by what of it still can be: its name and
// folder where they read, else its id. A record whose folder cannot be read shows in every
// folder's list of damaged records.
struct DamagedCheckpoint {
    QString key;
    QString label;

    bool operator==(const DamagedCheckpoint&) const = default;
};

// Captures, lists, removes and compares folder checkpoints. A capture walks one folder by
// descriptor without following links, hashes every regular file it may read within its
// budgets, records what it could not check as omissions, and saves one record.
//
// Calls are synchronous (callers run them off the main thread); the service holds only its
// store and its fixed settings, so calls take no lock and may run side by side.
class FolderCheckpointService {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Lets tests act at fixed points of a walk.
    class Observer {
    public:
        virtual ~Observer() = default;
        // After the root's entry was read, before the root is pinned.
        virtual void rootEntryRead(const QUrl& root) { (void)root; }
        // After each chunk of a file's data was read; `total` is the file's count so far.
        virtual void chunkRead(const QUrl& file, qint64 total) { (void)file; (void)total; }
    };

    // What a walk takes from its surroundings; the defaults are the steady clock, the
    // platform's fork reader and no observer.
    struct Environment {
        Clock clock;
        std::shared_ptr<const ResourceForkReader> forkReader;
        Observer* observer = nullptr;
    };

    explicit FolderCheckpointService(SQLiteStore& store);
    FolderCheckpointService(SQLiteStore& store, Environment environment);

    Result<FolderCheckpoint> capture(const QUrl& folder, const QString& name, const CheckpointLimits& limits,
                                     const CancellationFlag& cancellation = {}) const;
    // The folder's saved checkpoints, newest first. A record that cannot be read is left out
    // (and left as it is).
    Result<std::vector<FolderCheckpoint>> list(const QUrl& folder) const;
    // The keys of checkpoint records that cannot be read and belong to the folder, or to no
    // folder this version can tell.
    Result<QStringList> damagedKeys(const QUrl& folder) const;
    // The same records, each with what of it can still be read, to be named before removal.
    Result<std::vector<DamagedCheckpoint>> damagedRecords(const QUrl& folder) const;
    // Removes a checkpoint record that cannot be read, keeping its bytes aside
    // (DamagedRecord); a readable one stays.
    Status removeDamaged(const QString& key) const;
    Status remove(const QUuid& id) const;
    // Rescans the checkpoint's folder with its own limits (never saved) and compares.
    Result<CheckpointComparison> compare(const FolderCheckpoint& checkpoint,
                                         const CancellationFlag& cancellation = {}) const;

    // How `current` differs from `earlier`, path by path. Never fails.
    static CheckpointComparison compare(const FolderCheckpoint& earlier, const FolderCheckpoint& current);

    static QString budgetReachedText();
    static QString excludedKindText();
    static QString excludedFolderText();
    static QString depthLimitText();
    static QString rootRefusedText();
    static QString rootChangedText();
    static QString newerFormatText();
    static QString overBudgetText();
    static QString timeBudgetFileText();
    static QString timeBudgetForkText();
    static QString truncatedText();
    static QString grewText();
    static QString forkChangedText();
    static QString fileChangedText();

    static constexpr int mostOpenFolders = 128;
    static constexpr qint64 readChunk = 1024 * 1024;

private:
    struct Digest {
        QString text;
        qint64 bytes = 0;
    };
    using TimePoint = std::chrono::steady_clock::time_point;

    static bool covers(const QString& path, const std::vector<CheckpointOmission>& omissions);

    Result<FolderCheckpoint> manifest(const QUrl& folder, const QString& name, const CheckpointLimits& limits,
                                      const CancellationFlag& cancellation) const;
    Result<Digest> hash(const CreativeLocalFile& file, qint64 maximumBytes, qint64& remainingBudget,
                        TimePoint deadline, const CancellationFlag& cancellation) const;
    TimePoint now() const;

    SQLiteStore& store_;
    Environment environment_;
};

} // namespace dozi
