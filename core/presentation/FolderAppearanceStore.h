#pragma once

#include "common/Result.h"
#include "presentation/FolderAppearance.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <deque>
#include <memory>
#include <optional>

namespace dozi {

class SQLiteStore;

using FolderAppearanceMap = QHash<QString, FolderAppearance>;

// The appearances the user chose per folder, kept as one record ("folder.appearances") of the
// record store, on the thread that first uses it (the interface's). Every call into the record
// store runs on one serial worker of the store, in call order, so saves never land out of order.
// Each change is made to the record as stored at that moment (another Dozi process may share
// it), and entries this version cannot read are kept in the record as they are.
class FolderAppearanceStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(dozi::FolderAppearanceMap appearances READ appearances NOTIFY appearancesChanged)
    Q_PROPERTY(qint64 revision READ revision NOTIFY revisionChanged)
    Q_PROPERTY(std::optional<QString> readProblem READ readProblem NOTIFY readProblemChanged)

public:
    static const QString recordKey;
    // How often the record is checked for changes made by another process.
    static constexpr int refreshInterval = 2000;

    static FolderAppearanceStore& shared();

    explicit FolderAppearanceStore(QObject* parent = nullptr);
    // Waits for the store calls still queued.
    ~FolderAppearanceStore() override;

    // Attaches the record store and starts the one load; once attached, later calls are ignored.
    // The loaded map replaces the one in memory, then every folder set or removed before the
    // load ended is applied again on top of it and the result saved once: an early change and
    // the stored appearances are both kept.
    void configure(std::shared_ptr<SQLiteStore> store);
    // Stores or (with no appearance) removes the folder's choice, raises `revision` every time
    // and saves this one change into the stored record. Finishes once the save has run, with
    // its failure. While the stored record cannot be read as a whole the change is refused
    // (`damagedRecordText`) and nothing is shown changed: saving it would write over the
    // record. A change found refused when its save runs is taken back the same way.
    QFuture<Status> set(const std::optional<FolderAppearance>& appearance, const QUrl& folder);
    // The stored colour and symbol with the default symbol the name gives, or the standard
    // appearance.
    FolderAppearance appearance(const QUrl& folder) const;

    // The standardised path (no "." or "..", no trailing separator; links not resolved), or
    // for a path that is not valid UTF-8 its byte key (`pathKey`).
    static QString folderKey(const QUrl& folder);
    static bool isStandardPath(QStringView path);

    const FolderAppearanceMap& appearances() const { return appearances_; }
    qint64 revision() const { return revision_; }
    const std::shared_ptr<SQLiteStore>& store() const { return store_; }
    // Set once some stored appearances could not be read (they are kept as they are).
    const std::optional<QString>& readProblem() const { return readProblem_; }
    static QString readProblemText();
    static QString damagedRecordText();
    // Whether the stored record could not be read as a whole when it was last read.
    bool recordDamaged() const { return recordDamaged_; }

    // Finishes once every record-store call asked for so far has run.
    QFuture<void> idle();

Q_SIGNALS:
    void appearancesChanged();
    void revisionChanged();
    void readProblemChanged();
    void changed();

private:
    template <typename F>
    auto onWorker(F work) -> QFuture<std::invoke_result_t<F>>;

    struct Change {
        QString key;
        std::optional<FolderAppearance> appearance;
        std::shared_ptr<QPromise<Status>> done;
    };
    // What a read or a save found: the stored map, whether entries were left aside, and
    // whether the record could not be read at all (or the store failed).
    struct Stored {
        std::optional<FolderAppearanceMap> map;
        bool someUnreadable = false;
        bool failed = false;
        bool unreadable = false;
        bool read = false;  // the record was read (or found absent)
        QString failure;    // the store's message, when it failed
        qint64 revision = -1;
    };
    static Stored read(SQLiteStore& store);
    static Stored apply(SQLiteStore& store, const Change& change);
    void applyLoad(const Stored& loaded);
    void startSave(const Change& change);
    void saved(const Stored& result);
    void refresh();
    void noteProblem(const Stored& stored);
    // Ends the change's future: saved, refused for the damaged record, or failed.
    static void finish(const Change& change, const Stored& result);
    // The stored map with the changes not in it on top; publishes a difference.
    void recompute();
    void raiseRevision();

    std::shared_ptr<SQLiteStore> store_;
    FolderAppearanceMap appearances_;
    // The map as last read from or saved to the record.
    FolderAppearanceMap stored_;
    qint64 revision_ = 0;
    qint64 seenStoreRevision_ = -1;
    bool loadEnded_ = false;
    bool refreshing_ = false;
    // Changes asked for and not yet answered by the worker, in order.
    std::deque<Change> pending_;
    // Changes that could not be saved: they stay on screen until the application quits.
    std::vector<Change> unsaved_;
    std::optional<QString> readProblem_;
    bool recordDamaged_ = false;
    QTimer refreshTimer_;
    QThreadPool worker_;
};

} // namespace dozi
