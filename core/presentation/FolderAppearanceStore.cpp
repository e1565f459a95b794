#include "presentation/FolderAppearanceStore.h"

#include "common/FileUrl.h"
#include "common/PathKey.h"
#include "common/FutureContinuation.h"
#include "common/JsonRecord.h"
#include "storage/EntryRecord.h"
#include "storage/SQLiteStore.h"

#include <QCoreApplication>
#include <QJsonObject>

#include <algorithm>

namespace dozi {

namespace {

EntryRecord<FolderAppearance> appearanceRecord()
{
    return EntryRecord<FolderAppearance>(
        FolderAppearanceStore::recordKey, RecordEntries::Shape::object,
        [](const QJsonValue& value) -> std::optional<FolderAppearance> {
            Result<FolderAppearance> appearance = FolderAppearance::fromJson(value);
            return appearance.ok() ? std::optional<FolderAppearance>(*appearance) : std::nullopt;
        },
        [](const FolderAppearance& appearance) { return encodeDocument(appearance.toJson()); });
}

FolderAppearanceMap toMap(const EntryRecord<FolderAppearance>::Entries& entries)
{
    FolderAppearanceMap map;
    for (const auto& [key, appearance] : entries)
        map.insert(key, appearance);
    return map;
}

void applyChange(FolderAppearanceMap& map, const QString& key, const std::optional<FolderAppearance>& appearance)
{
    if (appearance)
        map.insert(key, *appearance);
    else
        map.remove(key);
}

} // namespace

const QString FolderAppearanceStore::recordKey = QStringLiteral("folder.appearances");

FolderAppearanceStore& FolderAppearanceStore::shared()
{
    // Lives for the whole process; the saves still queued when the application quits are
    // waited for.
    static FolderAppearanceStore* store = [] {
        auto* made = new FolderAppearanceStore;
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, made, [made] { made->worker_.waitForDone(); });
        return made;
    }();
    return *store;
}

FolderAppearanceStore::FolderAppearanceStore(QObject* parent) : QObject(parent)
{
    worker_.setMaxThreadCount(1);
    refreshTimer_.setInterval(refreshInterval);
    connect(&refreshTimer_, &QTimer::timeout, this, &FolderAppearanceStore::refresh);
}

QString FolderAppearanceStore::readProblemText()
{
    return QStringLiteral("Some folder appearances could not be read and were left as they are.");
}

QString FolderAppearanceStore::damagedRecordText()
{
    return QStringLiteral("This change cannot be saved while the stored folder appearances are damaged. They were "
                          "left as they are.");
}

FolderAppearanceStore::~FolderAppearanceStore()
{
    worker_.waitForDone();
    // Nothing saves them any more.
    Stored failed;
    failed.failed = true;
    for (const Change& change : pending_)
        finish(change, failed);
}

template <typename F>
auto FolderAppearanceStore::onWorker(F work) -> QFuture<std::invoke_result_t<F>>
{
    using T = std::invoke_result_t<F>;
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    // One thread: the calls run one at a time, in the order they were asked for.
    worker_.start([promise, work = std::move(work)]() mutable {
        if constexpr (std::is_void_v<T>)
            work();
        else
            promise->addResult(work());
        promise->finish();
    });
    return future;
}

QString FolderAppearanceStore::folderKey(const QUrl& folder)
{
    QString path = urlPath(folder);
    // A stray byte shows as "%XX", as a literal "%" does: such a path is keyed by its bytes,
    // so two different folders never share an entry.
    if (path.contains(QLatin1Char('%'))) {
        const QUrl standard = standardized(folder);
        if (!isValidUtf8(pathBytes(standard)))
            return pathKey(standard);
    }
    // Most URLs come standardised already; only the others take the round trip.
    return isStandardPath(path) ? path : urlPath(standardized(folder));
}

bool FolderAppearanceStore::isStandardPath(QStringView path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    if (path.size() == 1)
        return true;
    // Every component is non-empty and neither "." nor "..".
    qsizetype start = 1;
    for (qsizetype i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != QLatin1Char('/'))
            continue;
        const qsizetype length = i - start;
        if (length == 0)
            return false;
        if (length <= 2 && path[start] == QLatin1Char('.') && (length == 1 || path[start + 1] == QLatin1Char('.')))
            return false;
        start = i + 1;
    }
    return true;
}

FolderAppearanceStore::Stored FolderAppearanceStore::read(SQLiteStore& store)
{
    Stored stored;
    // Taken before the read: a change committed meanwhile is read again by the next refresh.
    Result<qint64> revision = store.revision();
    stored.revision = revision.ok() ? *revision : -1;
    Result<ReadEntries<FolderAppearance>> read = appearanceRecord().load(store);
    if (!read.ok()) {
        stored.failed = true;
        stored.unreadable = read.error().isUnreadableRecord();
        stored.failure = read.error().text();
        return stored;
    }
    stored.read = true;
    stored.someUnreadable = read->someUnreadable;
    if (read->present)
        stored.map = toMap(read->entries);
    return stored;
}

FolderAppearanceStore::Stored FolderAppearanceStore::apply(SQLiteStore& store, const Change& change)
{
    Stored stored;
    Result<ReadEntries<FolderAppearance>> saved =
        appearanceRecord().update(store, [&](EntryRecord<FolderAppearance>::Entries& entries) {
            auto found = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == change.key; });
            if (found != entries.end()) {
                if (change.appearance)
                    replaceKeepingUnknown(found->second, *change.appearance);
                else
                    entries.erase(found);
            } else if (change.appearance) {
                entries.emplace_back(change.key, *change.appearance);
            }
        });
    if (!saved.ok()) {
        stored.failed = true;
        stored.unreadable = saved.error().isUnreadableRecord();
        stored.failure = saved.error().text();
        return stored;
    }
    stored.read = true;
    stored.map = toMap(saved->entries);
    stored.someUnreadable = saved->someUnreadable;
    return stored;
}

void FolderAppearanceStore::configure(std::shared_ptr<SQLiteStore> store)
{
    if (store_ || !store)
        return;
    store_ = std::move(store);
    QFuture<Stored> load = onWorker([store = store_] { return read(*store); });
    continueOn(this, load, [this](const QFuture<Stored>& done) {
        Stored failed;
        failed.failed = true;
        applyLoad(done.resultCount() > 0 ? done.result() : failed);
    });
}

void FolderAppearanceStore::applyLoad(const Stored& loaded)
{
    loadEnded_ = true;
    seenStoreRevision_ = loaded.revision;
    noteProblem(loaded);
    refreshTimer_.start();
    if (loaded.failed) {
        // Saving early changes would write over the stored appearances. Over a damaged record
        // they are taken back (a restart shows none of them); after another failure they stay
        // in memory.
        for (const Change& change : pending_) {
            finish(change, loaded);
            if (!loaded.unreadable)
                unsaved_.push_back(change);
        }
        pending_.clear();
        recompute();
        return;
    }
    if (loaded.map) {
        // A load that found a record counts as a change even when nothing differs.
        stored_ = *loaded.map;
        FolderAppearanceMap combined = stored_;
        for (const Change& change : pending_)
            applyChange(combined, change.key, change.appearance);
        appearances_ = std::move(combined);
        Q_EMIT appearancesChanged();
        raiseRevision();
    }
    // Changes made before the load ended are saved now, each into the stored record.
    const std::deque<Change> early = pending_;
    pending_.clear();
    for (const Change& change : early) {
        pending_.push_back(change);
        startSave(change);
    }
}

QFuture<Status> FolderAppearanceStore::set(const std::optional<FolderAppearance>& appearance, const QUrl& folder)
{
    if (recordDamaged_)
        return QtFuture::makeReadyFuture(Status(Error::persistence(damagedRecordText())));
    const QString key = folderKey(folder);
    applyChange(appearances_, key, appearance);
    Q_EMIT appearancesChanged();
    raiseRevision();
    const Change change{key, appearance, std::make_shared<QPromise<Status>>()};
    change.done->start();
    QFuture<Status> done = change.done->future();
    if (!loadEnded_ || !store_) {
        // Saved once the load has ended; without a record store, kept in memory only until
        // one is attached.
        pending_.push_back(change);
        return done;
    }
    pending_.push_back(change);
    startSave(change);
    return done;
}

void FolderAppearanceStore::startSave(const Change& change)
{
    QFuture<Stored> save = onWorker([store = store_, change] { return apply(*store, change); });
    continueOn(this, save, [this](const QFuture<Stored>& done) {
        Stored failed;
        failed.failed = true;
        saved(done.resultCount() > 0 ? done.result() : failed);
    });
}

void FolderAppearanceStore::saved(const Stored& result)
{
    // The worker answers in the order the changes were asked for.
    if (!pending_.empty()) {
        finish(pending_.front(), result);
        // A change refused by the damaged record is taken back; after another failure it
        // stays on screen.
        if (result.failed && !result.unreadable)
            unsaved_.push_back(pending_.front());
        pending_.pop_front();
    }
    noteProblem(result);
    if (result.map)
        stored_ = *result.map;
    recompute();
}

void FolderAppearanceStore::refresh()
{
    // While changes are on their way the next answer brings the record anyway.
    if (!store_ || !loadEnded_ || refreshing_ || !pending_.empty())
        return;
    refreshing_ = true;
    const qint64 seen = seenStoreRevision_;
    QFuture<Stored> check = onWorker([store = store_, seen]() -> Stored {
        Result<qint64> revision = store->revision();
        if (revision.ok() && *revision == seen) {
            Stored unchanged;
            unchanged.revision = seen;
            return unchanged;
        }
        return read(*store);
    });
    continueOn(this, check, [this](const QFuture<Stored>& done) {
        refreshing_ = false;
        if (done.resultCount() == 0)
            return;
        const Stored found = done.result();
        if (found.revision >= 0)
            seenStoreRevision_ = found.revision;
        noteProblem(found);
        if (found.failed || !pending_.empty())
            return;
        if (found.map)
            stored_ = *found.map;
        recompute();
    });
}

void FolderAppearanceStore::finish(const Change& change, const Stored& result)
{
    if (!change.done)
        return;
    if (!result.failed)
        change.done->addResult(Status());
    else if (result.unreadable)
        change.done->addResult(Status(Error::persistence(damagedRecordText())));
    else
        change.done->addResult(
            Status(Error::persistence(QStringLiteral("The folder appearance couldn’t be saved: ") + result.failure)));
    change.done->finish();
}

void FolderAppearanceStore::noteProblem(const Stored& stored)
{
    if (stored.unreadable)
        recordDamaged_ = true;
    else if (stored.read)
        recordDamaged_ = false;
    if (readProblem_ || !(stored.unreadable || stored.someUnreadable))
        return;
    readProblem_ = readProblemText();
    Q_EMIT readProblemChanged();
}

void FolderAppearanceStore::recompute()
{
    FolderAppearanceMap combined = stored_;
    for (const Change& change : unsaved_)
        applyChange(combined, change.key, change.appearance);
    for (const Change& change : pending_)
        applyChange(combined, change.key, change.appearance);
    if (combined == appearances_)
        return;
    appearances_ = std::move(combined);
    Q_EMIT appearancesChanged();
    raiseRevision();
}

void FolderAppearanceStore::raiseRevision()
{
    ++revision_;
    Q_EMIT revisionChanged();
    Q_EMIT changed();
}

FolderAppearance FolderAppearanceStore::appearance(const QUrl& folder) const
{
    // Runs for every folder icon drawn: one path, one classification of its last component and
    // one lookup.
    const QString key = folderKey(folder);
    const QStringView name = QStringView(key).mid(key.lastIndexOf(QLatin1Char('/')) + 1);
    FolderAppearance standard = FolderAppearance::standardForName(name);
    if (appearances_.isEmpty())
        return standard;
    const auto stored = appearances_.constFind(key);
    if (stored == appearances_.constEnd())
        return standard;
    FolderAppearance result = *stored;
    result.defaultSymbol = standard.defaultSymbol;
    return result;
}

QFuture<void> FolderAppearanceStore::idle()
{
    return onWorker([] {});
}

} // namespace dozi
