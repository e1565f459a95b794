#pragma once

#include "presentation/FolderAppearance.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QThreadPool>
#include <QUrl>

#include <memory>
#include <optional>

namespace dozi {

class SQLiteStore;

using FolderAppearanceMap = QHash<QString, FolderAppearance>;

// The appearances the user chose per folder, kept as one record ("folder.appearances") of the
// record store, on the thread that first uses it (the interface's). Every call into the record
// store runs on one serial worker of the store, in call order, so saves never land out of order.
class FolderAppearanceStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(dozi::FolderAppearanceMap appearances READ appearances NOTIFY appearancesChanged)
    Q_PROPERTY(qint64 revision READ revision NOTIFY revisionChanged)

public:
    static const QString recordKey;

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
    // and saves the whole map.
    void set(const std::optional<FolderAppearance>& appearance, const QUrl& folder);
    // The stored colour and symbol with the default symbol the name gives, or the standard
    // appearance.
    FolderAppearance appearance(const QUrl& folder) const;

    // The standardised path (no "." or "..", no trailing separator; links not resolved).
    static QString folderKey(const QUrl& folder);
    static bool isStandardPath(QStringView path);

    const FolderAppearanceMap& appearances() const { return appearances_; }
    qint64 revision() const { return revision_; }
    const std::shared_ptr<SQLiteStore>& store() const { return store_; }

    // Finishes once every record-store call asked for so far has run.
    QFuture<void> idle();

Q_SIGNALS:
    void appearancesChanged();
    void revisionChanged();
    void changed();

private:
    template <typename F>
    auto onWorker(F work) -> QFuture<std::invoke_result_t<F>>;

    // What the load found: the stored map, none stored, or a record that could not be read.
    struct Loaded {
        std::optional<FolderAppearanceMap> map;
        bool failed = false;
    };
    void applyLoad(const Loaded& loaded);
    void save();
    void raiseRevision();

    std::shared_ptr<SQLiteStore> store_;
    FolderAppearanceMap appearances_;
    qint64 revision_ = 0;
    bool loadEnded_ = false;
    // Folders set or removed before the load ended, to re-apply over the loaded map.
    QHash<QString, std::optional<FolderAppearance>> changedBeforeLoad_;
    QThreadPool worker_;
};

} // namespace dozi
